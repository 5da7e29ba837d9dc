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

int Handshake()
{
    CommandPacket packet = buildCommand(0, protocol::Handshake);
    if (sendCommand(packet) != kLinkDone) return kLinkNotSent;
    std::array<uint8_t, 8> answer{};
    if (ReceiveFeatureStream(answer, nullptr) != answer.size()) return kLinkNoAnswer;
    if (answer[7] != protocol::kCortexM3Family) return kLinkNoCortexM3;
    if (protocol::readLe(answer, 0, 4) != protocol::kMainFirmwareVersion) return kLinkMainVersion;
    if ((answer[4] | answer[5] << 8) != protocol::kSubFirmwareVersion) return kLinkSubVersion;
    return kLinkDone;
}

int TargetAttach(int bodyIndex)
{
    const BodyRecord* body = findBody(bodyIndex);
    if (!body) return kLinkAttachFailed;  // no part selected: nothing to attach
    CommandPacket packet = buildAttach(0, *body);
    if (sendCommand(packet) != kLinkDone) return kLinkNotSent;
    const StatusReply reply = awaitStatus(packet, kReplyTimeoutMs);
    if (reply.result != kLinkDone) return reply.result;
    switch (reply.status) {
    case protocol::kStatusDone: return kLinkDone;
    case protocol::kAttachFailed: return kLinkAttachFailed;
    case protocol::kAttachNoTarget: return kLinkTargetNoResponse;
    case protocol::kAttachIdFailure: return kLinkAttachIdFailure;
    case protocol::kAttachLocked: return kLinkTargetLocked;
    default: return kLinkUnexpectedStatus;
    }
}

int TargetRelease()
{
    CommandPacket packet = buildCommand(0, protocol::TargetRelease);
    if (sendCommand(packet) != kLinkDone) return kLinkNotSent;
    const StatusReply reply = awaitStatus(packet, kReplyTimeoutMs);
    if (reply.result != kLinkDone) return reply.result;
    if (reply.status == protocol::kStatusDone) return kLinkDone;
    if (reply.status == protocol::kAttachNoTarget) return kLinkTargetNoResponse;
    return kLinkUnexpectedStatus;
}

int ConnectWriter(int bodyIndex, bool attach)
{
    if (!OpenWriter(protocol::kWriterProductId)) return kLinkNoWriter;
    int handshake = Handshake();
    // No retry limit: the loop goes on as long as the operator agrees and the updates succeed.
    while (handshake != kLinkDone) {
        if (handshake == kLinkNotSent || handshake == kLinkNoAnswer) return handshake;
        const bool subMcu = handshake == kLinkSubVersion;
        const char* question = handshake == kLinkMainVersion ? kAskMainUpdate
                               : subMcu                      ? kAskSubUpdate
                                                             : kAskCortexM3Update;
        if (!askOperator(question)) return kLinkUpdateDeclined;
        if ((subMcu ? UpdateSubFirmware() : UpdateMainFirmware()) != kLinkDone) return kLinkUpdateFailed;
        clock().sleepMs(kRestartWaitMs);
        if (!OpenWriter(protocol::kWriterProductId)) return kLinkNoWriter;
        handshake = Handshake();
    }
    if (!attach) return kLinkDone;
    const int attached = TargetAttach(bodyIndex);
    switch (attached) {
    case kLinkDone:
    case kLinkAttachIdFailure:
    case kLinkTargetLocked:
    case kLinkTargetNoResponse: return attached;
    default: return kLinkAttachFailed;
    }
}

int EndCall(bool release)
{
    int result = kLinkDone;
    if (release && TargetRelease() != kLinkDone) result = kLinkReleaseFailed;
    CloseWriter();
    return result;
}

}  // namespace burnix
