#pragma once
// The handshake with its firmware checks, target attach and release, and the connect sequence that
// opens every device call (offering a firmware update when the writer's firmware is not current).
// All return internal status codes (LinkStatus).
#include <cstdint>

namespace burnix {

// 0, 3, 4, 5 (main version), 6 (sub-MCU version) or 7 (no Cortex-M3 support), checked in that order
// after the answer arrived: family first, then main, then sub-MCU.
int Handshake();
// 0, 3, 4, 10, 12, 13, 14, 17 or 19.
int TargetAttach(int bodyIndex);
// 0, 3, 4, 13, 14 or 19.
int TargetRelease();
// Opens the writer, checks its firmware (asking to update it when needed) and, with attach true,
// attaches the part's target. 0, 1, 3, 4, 8, 9, 10, 12, 17 or 19. On 0 the writer is open.
int ConnectWriter(int bodyIndex, bool attach);
// Releases the target when it was attached, then closes the writer. 11 when the release was not
// acknowledged, else 0.
int EndCall(bool release);

// The questions the connect sequence asks the operator.
inline constexpr const char* kAskMainUpdate = "Unmatched FW version, Do you want to update ?";
inline constexpr const char* kAskSubUpdate = "Unmatched sub MCU FW version, Do you want to update ?";
inline constexpr const char* kAskCortexM3Update = "FW is not support CM3, Do you want to update ?";

}  // namespace burnix
