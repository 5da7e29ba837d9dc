/*
 * Sends the read-flash command and receives the requested bytes from the start of the flash, and
 * turns away a record that cannot be used at all.
 */
#include "ops/flash_read.h"

#include "link/command.h"
#include "link/transport.h"
#include "ops/call_frame.h"

namespace burnix {

uint16_t readFlash(std::span<uint8_t> destination, int16_t* progress)
{
    CommandPacket packet = buildCommand(0, protocol::ReadFlash, 0, static_cast<uint32_t>(destination.size()));
    if (sendCommand(packet) != kLinkDone) return BURNIX_WRITE_ERROR;
    if (ReceiveFeatureStream(destination, progress) != destination.size()) return BURNIX_READ_ERROR;
    return BURNIX_PASS;
}

// Stores BURNIX_FAIL through the status word only when there is a record to store it in; returns
// BURNIX_FAIL either way.
uint16_t refuseRecord(JobRecord* record)
{
    if (record) storeStatus(*record, BURNIX_FAIL);
    return BURNIX_FAIL;
}

}  // namespace burnix
