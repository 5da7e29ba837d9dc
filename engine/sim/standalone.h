#pragma once
// Stand-alone production on the simulated writer: what the writer's firmware does when the operator
// presses its start key with a downloaded off-line project and a target on the socket. One call is
// one production cycle on the writer state's target.
//
// The cycle checks the stored project (info block and image), attaches the project's part, runs the
// project's Auto steps in the Auto order (whole-chip erase, erase, blank check, program, verify, write
// options), writes the serial number when the project enables it, and counts the cycle. Only a
// passed cycle is counted and steps the serial number, so a failed part never uses up a number.
//
// - The image is programmed from the start of flash: the stored image address is where the image
//   lies in the writer's store, not a target address.
// - Serial number: 16 bytes at the serial address, the 12 bytes of the serial string as stored
//   (0xFF-padded) followed by the 32-bit number little-endian. It is written after the program step
//   (whether or not the project programs), and verify compares the image with these bytes laid over
//   it. The number of the first cycle is the serial number's start value; after every passed cycle the
//   writer keeps the number to use next in the block's current number (stepped by one with auto
//   increment, the same number otherwise).
// - Counter: the block's current counter counts the passed cycles. A max counter of 0 means no limit;
//   otherwise a cycle is refused once the current counter has reached the max counter. A counter at
//   65535 is refused in any case (it cannot count further).
// Both kept fields lie outside the block's checksum, so the block stays valid as they change.
#include "sim/simulator.h"

#include <cstdint>
#include <optional>

namespace burnix::sim {

enum class CycleOutcome : uint8_t {
    Pass,
    NoProject,         // the store holds no off-line project
    BadProject,        // the stored block or image is damaged or does not fit the part
    WriterNotReady,    // the writer runs its loader
    CounterExhausted,  // the max counter is reached
    NoTarget,          // nothing on the socket
    WrongTarget,       // the target is not the project's part (attach reports an ID failure)
    TargetLocked,      // the target is locked and the project has no whole-chip erase
    StepFailed,        // an Auto step failed: failedStep says which
};

struct CycleResult {
    CycleOutcome outcome = CycleOutcome::NoProject;
    uint8_t failedStep = 0;                // the BurnixAutoStep bit of the step that failed
    uint16_t counter = 0;                  // the current counter after the cycle
    std::optional<uint32_t> serialNumber;  // the number written into this target, if any
};

// Runs one production cycle on `state` (its target and its off-line store).
CycleResult runStandAloneCycle(WriterState& state);

// A short English description of an outcome, for messages.
const char* describe(CycleOutcome outcome);

}  // namespace burnix::sim
