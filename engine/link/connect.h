#pragma once
// The handshake with its firmware checks, target attach and release, and the connect sequence that
// opens every device call (offering a firmware update when the writer's firmware is not current).
#include "link/link_status.h"

#include <cstdint>

namespace burnix {

// Done, NotSent, NoAnswer, or what the answer lacks, checked in this order: NoCortexM3 (the family),
// MainVersion, SubVersion.
LinkStatus handshake();
// Done, NotSent, NoAnswer, TagMismatch, UnexpectedStatus, or the attach outcome: AttachFailed,
// AttachIdFailure, TargetLocked, TargetNoResponse.
LinkStatus attachTarget(int bodyIndex);
// Done, NotSent, NoAnswer, TagMismatch, UnexpectedStatus or TargetNoResponse.
LinkStatus releaseTarget();
// Opens the writer, checks its firmware (asking to update it when needed) and, with attach true,
// attaches the part's target. Done (the writer is then open), NoWriter, WriterBusy, NotSent, NoAnswer,
// UpdateDeclined, UpdateFailed, or the attach outcome, any attach failure without a name of its own
// being AttachFailed.
LinkStatus ConnectWriter(int bodyIndex, bool attach);
// Releases the target when it was attached, then closes the writer. ReleaseFailed when the release
// was not acknowledged, else Done.
LinkStatus EndCall(bool release);

// The questions the connect sequence asks the operator.
inline constexpr const char* kAskMainUpdate = "Unmatched FW version, Do you want to update ?";
inline constexpr const char* kAskSubUpdate = "Unmatched sub MCU FW version, Do you want to update ?";
inline constexpr const char* kAskCortexM3Update = "FW is not support CM3, Do you want to update ?";

}  // namespace burnix
