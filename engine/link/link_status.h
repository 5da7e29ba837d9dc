#pragma once
// How an exchange with the writer ended, as the link layer tells the exports. Only the device call
// frame turns it into a result code.
#include <cstdint>

namespace burnix {

enum class LinkStatus : uint8_t {
    Done,
    NoWriter,          // no writer (during a main-firmware update: no loader) was found
    NotSent,           // a command or data report could not be sent
    NoAnswer,          // an answer or a status reply did not come in time
    MainVersion,       // the handshake found another main firmware
    SubVersion,        // the handshake found another sub-MCU firmware
    NoCortexM3,        // the firmware does not support the Cortex-M3 family
    UpdateDeclined,    // the operator said No to a firmware update
    UpdateFailed,      // a firmware update went wrong (or the sub-MCU answered otherwise)
    AttachFailed,      // the target attach failed for any other reason
    ReleaseFailed,     // the target release was not acknowledged
    AttachIdFailure,   // the attached target has another chip ID
    TagMismatch,       // a status reply echoed another tag
    UnexpectedStatus,  // a status reply with a value the command does not define
    FirmwareChecksum,  // the loader summed the main firmware otherwise
    FirmwareMissing,   // the library holds no such firmware image
    TargetLocked,      // the target attach found the target locked
    TargetNoResponse,  // no target answered the attach
    WriterBusy,        // another caller holds the writer; nothing was sent
};

}  // namespace burnix
