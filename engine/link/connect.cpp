/*
 * Runs the steps that open and close a device call. ConnectWriter opens the writer, checks its
 * firmware through the handshake and, when asked, attaches the part's target. On a family or
 * version mismatch it asks the operator, updates the firmware, waits, reopens and repeats the
 * handshake. EndCall must follow a successful connect: it releases the target when asked and
 * always closes the writer.
 */
#include "link/connect.h"

#include "catalogue/body_table.h"
#include "link/command.h"
#include "link/firmware_update.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/host_hooks.h"

#include <array>

namespace burnix {
namespace {

// The wait before the writer, restarted by an update, is looked for again.
constexpr uint32_t kRestartWaitMs = 2000;

}  // namespace

LinkStatus handshake()
{
    CommandPacket packet = buildCommand(0, protocol::Handshake);
    if (sendCommand(packet) != LinkStatus::Done) return LinkStatus::NotSent;
    std::array<uint8_t, 8> answer{};
    if (ReceiveFeatureStream(answer, nullptr) != answer.size()) return LinkStatus::NoAnswer;
    // The versions are recorded before any check, so a writer with mismatched firmware still has
    // them noted.
    noteWriterFirmware(
        {static_cast<uint32_t>(protocol::readLe(answer, 0, 4)), static_cast<uint16_t>(protocol::readLe(answer, 4, 2))});
    // The family is checked first, so a writer failing both family and version checks gets the CM3
    // question.
    if (answer[7] != protocol::kCortexM3Family) return LinkStatus::NoCortexM3;
    if (protocol::readLe(answer, 0, 4) != protocol::kMainFirmwareVersion) return LinkStatus::MainVersion;
    if (protocol::readLe(answer, 4, 2) != protocol::kSubFirmwareVersion) return LinkStatus::SubVersion;
    return LinkStatus::Done;
}

LinkStatus attachTarget(int bodyIndex)
{
    const BodyRecord* body = findBody(bodyIndex);
    // Nothing is sent when the part index is unknown.
    if (!body) return LinkStatus::AttachFailed;  // no part selected: nothing to attach
    CommandPacket packet = buildAttach(0, *body);
    if (sendCommand(packet) != LinkStatus::Done) return LinkStatus::NotSent;
    const StatusReply reply = awaitStatus(packet, kReplyTimeoutMs);
    if (reply.result != LinkStatus::Done) return reply.result;
    // Any status without a case here gives UnexpectedStatus.
    switch (reply.status) {
    case protocol::kStatusDone: return LinkStatus::Done;
    case protocol::kAttachFailed: return LinkStatus::AttachFailed;
    case protocol::kAttachNoTarget: return LinkStatus::TargetNoResponse;
    case protocol::kAttachIdFailure: return LinkStatus::AttachIdFailure;
    case protocol::kAttachLocked: return LinkStatus::TargetLocked;
    default: return LinkStatus::UnexpectedStatus;
    }
}

LinkStatus releaseTarget()
{
    CommandPacket packet = buildCommand(0, protocol::TargetRelease);
    if (sendCommand(packet) != LinkStatus::Done) return LinkStatus::NotSent;
    const StatusReply reply = awaitStatus(packet, kReplyTimeoutMs);
    if (reply.result != LinkStatus::Done) return reply.result;
    if (reply.status == protocol::kStatusDone) return LinkStatus::Done;
    if (reply.status == protocol::kAttachNoTarget) return LinkStatus::TargetNoResponse;
    return LinkStatus::UnexpectedStatus;
}

namespace {

LinkStatus openFailure()
{
    // Only an open that failed because the writer was held gives WriterBusy; every other failure
    // gives NoWriter.
    return lastOpenFailure() == OpenFailure::Busy ? LinkStatus::WriterBusy : LinkStatus::NoWriter;
}

}  // namespace

LinkStatus ConnectWriter(int bodyIndex, bool attach)
{
    if (!OpenWriter(protocol::kWriterProductId)) return openFailure();
    LinkStatus firmware = handshake();
    // No retry limit: the loop goes on as long as the operator agrees and the updates succeed.
    while (firmware != LinkStatus::Done) {
        // Link failures end the loop without a question; only firmware mismatches lead to an
        // update offer.
        if (firmware == LinkStatus::NotSent || firmware == LinkStatus::NoAnswer) return firmware;
        const bool subMcu = firmware == LinkStatus::SubVersion;
        const char* question = firmware == LinkStatus::MainVersion ? kAskMainUpdate
                               : subMcu                            ? kAskSubUpdate
                                                                   : kAskCortexM3Update;
        if (!askOperator(question)) return LinkStatus::UpdateDeclined;
        // A sub-version mismatch updates the sub firmware; both main and family mismatches update
        // the main firmware.
        if ((subMcu ? UpdateSubFirmware() : UpdateMainFirmware()) != LinkStatus::Done) return LinkStatus::UpdateFailed;
        // The update restarts the writer, so it is reopened after the wait before a new handshake.
        clock().sleepMs(kRestartWaitMs);
        if (!OpenWriter(protocol::kWriterProductId)) return openFailure();
        firmware = handshake();
    }
    if (!attach) return LinkStatus::Done;
    const LinkStatus attached = attachTarget(bodyIndex);
    // NotSent, NoAnswer, TagMismatch and UnexpectedStatus all become AttachFailed here.
    switch (attached) {
    case LinkStatus::Done:
    case LinkStatus::AttachIdFailure:
    case LinkStatus::TargetLocked:
    case LinkStatus::TargetNoResponse: return attached;
    default: return LinkStatus::AttachFailed;
    }
}

LinkStatus EndCall(bool release)
{
    LinkStatus result = LinkStatus::Done;
    // A failed release still closes the writer.
    if (release && releaseTarget() != LinkStatus::Done) result = LinkStatus::ReleaseFailed;
    CloseWriter();
    return result;
}

}  // namespace burnix
