#pragma once
// Exchanges with the target shared by several operations: reading from the start of its flash
// (verify, blank check, dump) and writing its option words (write options, whole-chip erase).
#include <burnix/engine.h>

#include <cstdint>
#include <span>

namespace burnix {

// Sends the read-flash command for destination.size() bytes and receives them. 101, 103 or 104.
uint16_t readFlash(std::span<uint8_t> destination, int16_t* progress);

// Writes the option words (little-endian, word 0 first) and waits for the writer's answer.
// 101, 102 (no answer or a wrong tag), 103 or 112 (the writer found the checksum wrong).
uint16_t writeOptionWords(std::span<const uint32_t> words);

}  // namespace burnix
