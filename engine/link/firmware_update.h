#pragma once
// Brings the writer's two processors up to date with the images compiled into the library. Called
// only from the connect sequence, which re-opens the writer and repeats the handshake afterwards.
// Both return internal status codes (LinkStatus).

namespace burnix {

// Main MCU through the writer's loader: 0, 1 (loader not found), 3, 4, 15 (checksum differs),
// 16 (image missing). A failure once the loader is talking shows the operator the error message.
int UpdateMainFirmware();
// Sub-MCU through the tunnel of the running main firmware: 0, 3, 4, 9 (wrong answer), 16.
int UpdateSubFirmware();

inline constexpr const char* kUpdateErrorMessage =
    "Update FW has a serious error,\n Please remove HW immediately !";

inline constexpr int kLoaderSearchAttempts = 31;
inline constexpr unsigned kLoaderSearchIntervalMs = 1000;

}  // namespace burnix
