#pragma once
// Every wait, sleep and tick count of the engine goes through this clock, so tests can swap in a
// virtual one: a 31-second time-out then costs no real time and its length can be asserted.
#include <atomic>
#include <cstdint>

namespace burnix {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t nowMs() = 0;  // monotonic milliseconds
    virtual void sleepMs(uint64_t ms) = 0;
    // Finer grain for pacing long runs against absolute deadlines, so sleep overshoots never add up.
    virtual uint64_t nowUs() = 0;
    virtual void sleepUntilUs(uint64_t deadlineUs) = 0;
};

// The clock in use: the system clock unless a test installed another.
Clock& clock();
// Installs a clock for the process (nullptr restores the system clock). Not owned.
void setClock(Clock* replacement);

// A clock that only moves when somebody sleeps on it or advances it.
class VirtualClock final : public Clock {
public:
    uint64_t nowMs() override { return nowUs_.load() / 1000; }
    void sleepMs(uint64_t ms) override { nowUs_ += ms * 1000; }
    uint64_t nowUs() override { return nowUs_.load(); }
    void sleepUntilUs(uint64_t deadlineUs) override
    {
        uint64_t now = nowUs_.load();
        while (now < deadlineUs && !nowUs_.compare_exchange_weak(now, deadlineUs)) {}
    }
    void advance(uint64_t ms) { nowUs_ += ms * 1000; }

private:
    std::atomic<uint64_t> nowUs_{1'000'000'000};
};

// Installs a virtual clock for the lifetime of the scope.
class ScopedVirtualClock {
public:
    ScopedVirtualClock() { setClock(&clock_); }
    ~ScopedVirtualClock() { setClock(nullptr); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock& operator*() { return clock_; }
    VirtualClock* operator->() { return &clock_; }

private:
    VirtualClock clock_;
};

}  // namespace burnix
