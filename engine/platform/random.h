#pragma once
// The library's pseudo-random generator: command tags and the project file's keys. Each thread has
// its own, seeded apart from every other thread's; seedRandom sets the calling thread's only.
#include <cstdint>

namespace burnix {

void seedRandom(uint32_t seed);
// The next value 0..32767 (the classic rand() range, so the low byte varies).
uint32_t nextRandom();
// A fresh command tag: the low 8 bits of the next value.
inline uint8_t nextTag() { return static_cast<uint8_t>(nextRandom() & 0xFF); }

}  // namespace burnix
