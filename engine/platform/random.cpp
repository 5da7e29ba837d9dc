#include "platform/random.h"

#include <chrono>

namespace burnix {
namespace {

// A linear congruential generator with the well-known constants of the C library's rand():
// deterministic for a given seed, which the project file's keys rely on.
uint32_t state = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());

}  // namespace

void seedRandom(uint32_t seed) { state = seed; }

uint32_t nextRandom()
{
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFF;
}

}  // namespace burnix
