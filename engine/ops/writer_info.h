#pragma once
// The writer a thread's last device call used, as GetLastCallWriter reports it.
#include <cstdint>

namespace burnix {

// Clears the thread's entry at the start of a device call.
void forgetCallWriter();
// Fills the thread's entry from the writer the call opened, with the checked chip ID (0: none).
void noteCallWriter(uint32_t chipId);

}  // namespace burnix
