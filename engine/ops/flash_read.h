#pragma once
// Reading from the start of the target's flash, shared by verify, blank check and dump.
#include <burnix/engine.h>

#include <cstdint>
#include <span>

namespace burnix {

// Sends the read-flash command for destination.size() bytes and receives them. 101, 103 or 104.
uint16_t readFlash(std::span<uint8_t> destination, int16_t* progress);

// Stores and returns 102 for a record that cannot be used at all (no record, no image buffer).
uint16_t refuseRecord(JobRecord* record);

}  // namespace burnix
