#pragma once
// Brings the writer's two processors up to date with the images compiled into the library. Called
// only from the connect sequence, which re-opens the writer and repeats the handshake afterwards.
#include "link/link_status.h"

namespace burnix {

// Main MCU through the writer's loader: Done, NoWriter (no loader found), NotSent, NoAnswer,
// FirmwareChecksum (the loader's sum differs) or FirmwareMissing. A failure once the loader is
// talking shows the operator the error message.
LinkStatus UpdateMainFirmware();
// Sub-MCU through the tunnel of the running main firmware: Done, NotSent, NoAnswer, UpdateFailed
// (a wrong answer) or FirmwareMissing.
LinkStatus UpdateSubFirmware();

inline constexpr const char* kUpdateErrorMessage = "Update FW has a serious error,\n Please remove HW immediately !";

inline constexpr int kLoaderSearchAttempts = 31;
inline constexpr unsigned kLoaderSearchIntervalMs = 1000;

}  // namespace burnix
