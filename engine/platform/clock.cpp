/*
 * Supplies the process-wide clock: a steady_clock-backed system clock by default, atomically
 * swapped for a test's clock, so each call to clock() sees whichever clock was installed last.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace burnix {
namespace {

class SystemClock final : public Clock {
public:
    uint64_t nowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepMs(uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint64_t nowUs() override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void sleepUntilUs(uint64_t deadlineUs) override
    {
        // Treats the microsecond count as a steady_clock time point, so deadlines must come from
        // nowUs of this same clock.
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(deadlineUs)));
    }
};

SystemClock systemClock;
std::atomic<Clock*> current{&systemClock};

}  // namespace

Clock& clock() { return *current.load(); }

void setClock(Clock* replacement) { current.store(replacement ? replacement : &systemClock); }

}  // namespace burnix
