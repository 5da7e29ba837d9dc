#include "platform/random.h"

#include <atomic>
#include <chrono>

namespace burnix {
namespace {

// Where a thread's generator starts: the clock mixed with a number no other thread of this process
// gets, so that threads started within one tick of each other still draw different tags.
uint32_t freshSeed()
{
    static std::atomic<uint64_t> threadsSeeded{0};
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
                 0x9E3779B97F4A7C15u * (threadsSeeded.fetch_add(1, std::memory_order_relaxed) + 1);
    // splitmix64's finisher: every input bit reaches every output bit.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    return static_cast<uint32_t>(x ^ (x >> 32));
}

// A linear congruential generator with the well-known constants of the C library's rand():
// deterministic for a given seed, which the project file's keys rely on. One per thread, so that
// threads driving several writers never share (or disturb) a sequence.
thread_local uint32_t state = freshSeed();

}  // namespace

void seedRandom(uint32_t seed) { state = seed; }

uint32_t nextRandom()
{
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
}

}  // namespace burnix
