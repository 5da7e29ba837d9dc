// Check ID, page erase and whole-chip erase: the operations on the target chip as a whole.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "link/command.h"
#include "link/connect.h"
#include "link/transport.h"
#include "ops/call_frame.h"
#include "ops/target_io.h"
#include "platform/call_detail.h"

#include <array>
#include <cstdio>

namespace burnix {
namespace {

uint16_t checkId(CallContext& call)
{
    const BodyRecord& body = *findBody(call.record.bodyIndex);
    CommandPacket packet = buildCommand(0, protocol::ReadChipId, 0, 4);
    if (sendCommand(packet) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    std::array<uint8_t, 4> id{};
    if (ReceiveFeatureStream(id, nullptr) != id.size()) return BURNIX_READ_ERROR;
    const uint32_t chipId = protocol::readLe(id, 0, 4);
    if (chipId == body.chipId) return BURNIX_PASS;
    char text[96];
    std::snprintf(text, sizeof text, "chip ID read %08X, the %s's is %08X", chipId, body.partName, body.chipId);
    setCallDetail(text);
    return BURNIX_FAIL;
}

uint16_t erasePages(CallContext& call)
{
    const uint32_t pages = erasePageCount(*findBody(call.record.bodyIndex));
    CommandPacket packet = buildCommand(0, protocol::ErasePages, 0, pages);
    if (sendCommand(packet) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    const StatusReply reply = awaitStatus(packet, eraseTimeoutMs(pages));
    if (reply.result == LinkStatus::NoAnswer) return BURNIX_ERASE_TIMEOUT;
    if (reply.result != LinkStatus::Done) return BURNIX_FAIL;
    return reply.status == protocol::kStatusDone ? BURNIX_PASS : BURNIX_FAIL;
}

// Works on a locked target too: the erase unlocks it. Then the target is attached again and gets
// the part's default option words.
uint16_t wholeChipErase(CallContext& call)
{
    const int bodyIndex = call.record.bodyIndex;
    CommandPacket erase = buildCommand(0, protocol::EraseWholeChip);
    if (sendCommand(erase) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    if (awaitStatus(erase, kReplyTimeoutMs).result != LinkStatus::Done) return BURNIX_FAIL;  // status not examined

    // From here on the writer is closed before the code, with a release only where it says so.
    if (releaseTarget() != LinkStatus::Done) {
        call.end(false);
        return BURNIX_RELEASE_FAILED;
    }
    switch (attachTarget(bodyIndex)) {
    case LinkStatus::Done: break;
    case LinkStatus::AttachIdFailure: call.end(false); return BURNIX_ATTACH_ID_FAILURE;
    case LinkStatus::TargetLocked:
        call.end(true);
        setCallDetail("the chip still reads locked after the whole-chip erase");
        return BURNIX_TARGET_LOCKED;
    default: call.end(false); return BURNIX_ATTACH_FAILED;
    }

    return writeOptionWords(defaultOptionWords(bodyIndex));
}

}  // namespace
}  // namespace burnix

extern "C" BURNIX_API uint16_t CheckID(JobRecord* record)
{
    return burnix::deviceExport(record, true, burnix::checkId);
}

extern "C" BURNIX_API uint16_t Erase(JobRecord* record)
{
    return burnix::deviceExport(record, true, burnix::erasePages);
}

extern "C" BURNIX_API uint16_t WholeChipErase(JobRecord* record)
{
    return burnix::deviceExport(record, true, burnix::wholeChipErase, /*proceedWhenLocked=*/true);
}
