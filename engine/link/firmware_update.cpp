/*
 * Moves the writer's two processors onto firmware images stored as FwCode resources. The main MCU
 * is sent into its loader and found again under the loader's product ID. The loader then gets a
 * header with length and checksum, the image in 64-byte reports, a checksum query whose answer
 * must match, and a start packet. The sub-MCU is reached through tunnel packets of the running
 * main firmware, and each payload but the last is followed by a 3-byte answer that must equal the
 * expected bytes. Both paths return at the first step that fails.
 */
#include "link/firmware_update.h"

#include "common/byte_sum.h"
#include "link/command.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/host_hooks.h"
#include "platform/random.h"
#include "resources/resources.h"

#include <algorithm>
#include <array>
#include <vector>

namespace burnix {
namespace {

constexpr uint32_t kMainImageId = 3000;
constexpr uint32_t kSubImageId = 3009;
constexpr uint32_t kStartWaitMs = 1000;

// ---- main MCU ---------------------------------------------------------------------------------

bool sendLoaderPacket(const std::array<uint8_t, protocol::kLoaderChunk>& packet)
{
    // True only when the whole 64-byte packet went out as one loader report.
    return SendFeatureStream(packet, nullptr, protocol::kLoaderChunk) == packet.size();
}

std::array<uint8_t, protocol::kLoaderChunk> loaderPacket(uint8_t kind)
{
    std::array<uint8_t, protocol::kLoaderChunk> packet{};
    packet[0] = kind;
    return packet;
}

LinkStatus failUpdate(LinkStatus status)
{
    // Shows the operator message, then passes the status through unchanged.
    showOperatorError(kUpdateErrorMessage);
    return status;
}

bool findLoader()
{
    // A pause comes only between tries: 31 tries and 30 pauses of 1000 ms, so about 30 s pass
    // before NoWriter.
    for (int attempt = 0; attempt < kLoaderSearchAttempts; ++attempt) {
        if (attempt > 0) clock().sleepMs(kLoaderSearchIntervalMs);
        if (OpenWriter(protocol::kLoaderProductId)) return true;
    }
    return false;
}

// ---- sub-MCU tunnel ---------------------------------------------------------------------------

std::array<uint8_t, protocol::kCommandChunk> tunnelPacket(protocol::Command command, uint32_t count)
{
    std::array<uint8_t, protocol::kCommandChunk> packet{};
    packet[0] = protocol::kCommandLead;
    packet[1] = nextTag();
    // The command code goes big-endian into bytes 2..3, so TunnelToSub 0x0306 gives 03 06. The
    // count goes little-endian into bytes 8..11.
    packet[2] = static_cast<uint8_t>(command >> 8);
    packet[3] = static_cast<uint8_t>(command & 0xFF);
    protocol::writeLe(packet, 8, count, 4);
    packet[12] = 1;
    return packet;
}

bool sendTunnelPacket(const std::array<uint8_t, protocol::kCommandChunk>& packet)
{
    return SendFeatureStream(packet, nullptr, protocol::kCommandChunk) == packet.size();
}

// Passes a payload to the sub-MCU. Done or NotSent.
LinkStatus passToSub(std::span<const uint8_t> payload)
{
    auto packet = tunnelPacket(protocol::TunnelToSub, static_cast<uint32_t>(payload.size()));
    // Sub-MCU pieces stay within kSubDataPiece, and 16 + 112 fills the 128-byte packet exactly.
    std::copy(payload.begin(), payload.end(), packet.begin() + protocol::kTunnelPayloadOffset);
    return sendTunnelPacket(packet) ? LinkStatus::Done : LinkStatus::NotSent;
}

// Asks for the sub-MCU's 3-byte answer and compares it. Done, NotSent, NoAnswer or UpdateFailed.
LinkStatus expectSubAnswer(const uint8_t (&expected)[3])
{
    if (!sendTunnelPacket(tunnelPacket(protocol::ReadSubAnswer, 3))) return LinkStatus::NotSent;
    std::array<uint8_t, 3> answer{};
    // One get-feature report carries the answer, and only its first three data bytes are kept.
    if (ReceiveFeatureStream(answer, nullptr) != answer.size()) return LinkStatus::NoAnswer;
    return std::equal(answer.begin(), answer.end(), expected) ? LinkStatus::Done : LinkStatus::UpdateFailed;
}

}  // namespace

LinkStatus UpdateMainFirmware()
{
    // The enter-update command is a 64-byte packet in one command report.
    std::array<uint8_t, protocol::kLoaderChunk> enter{};
    enter[0] = protocol::kCommandLead;
    enter[1] = nextTag();
    enter[2] = static_cast<uint8_t>(protocol::EnterUpdate >> 8);
    enter[3] = static_cast<uint8_t>(protocol::EnterUpdate & 0xFF);
    enter[4] = protocol::kEnterMainUpdate[0];
    enter[5] = protocol::kEnterMainUpdate[1];
    if (SendFeatureStream(enter, nullptr, protocol::kCommandChunk) != enter.size()) return LinkStatus::NotSent;

    // The writer restarts into its loader, which enumerates under a product ID of its own.
    if (!findLoader()) return LinkStatus::NoWriter;

    const auto image = findResource(ResourceType::FwCode, kMainImageId);
    if (!image) return LinkStatus::FirmwareMissing;
    const uint32_t length = static_cast<uint32_t>(image->size());
    const uint16_t checksum = byteSum(*image);

    auto header = loaderPacket(protocol::kLoaderHeader);
    // Loader fields are big-endian, unlike writeLe: a 0x012345-byte image gives 01 23 45 in bytes
    // 4..6, and the checksum follows high byte first in 7..8.
    header[4] = static_cast<uint8_t>(length >> 16);
    header[5] = static_cast<uint8_t>(length >> 8);
    header[6] = static_cast<uint8_t>(length);
    header[7] = static_cast<uint8_t>(checksum >> 8);
    header[8] = static_cast<uint8_t>(checksum);
    if (!sendLoaderPacket(header)) return failUpdate(LinkStatus::NotSent);

    // The loader erases its flash first: 30 ms for every 512 bytes begun.
    clock().sleepMs((length / 512 + 1) * 30);

    // Anything short of the full length counts as not sent.
    if (SendFeatureStream(*image, nullptr, protocol::kLoaderChunk) != length) return failUpdate(LinkStatus::NotSent);
    if (!sendLoaderPacket(loaderPacket(protocol::kLoaderChecksumQuery))) return failUpdate(LinkStatus::NotSent);
    std::array<uint8_t, 2> answer{};
    if (ReceiveFeatureStream(answer, nullptr) != answer.size()) return failUpdate(LinkStatus::NoAnswer);
    if ((answer[0] << 8 | answer[1]) != checksum) return failUpdate(LinkStatus::FirmwareChecksum);

    // A failed start packet returns without the operator message.
    if (!sendLoaderPacket(loaderPacket(protocol::kLoaderStart))) return LinkStatus::NotSent;
    clock().sleepMs(kStartWaitMs);
    return LinkStatus::Done;
}

LinkStatus UpdateSubFirmware()
{
    auto enter = tunnelPacket(protocol::EnterUpdate, 0);
    enter[4] = protocol::kEnterSubUpdate[0];
    enter[5] = protocol::kEnterSubUpdate[1];
    // Unlike the other tunnel packets, the enter command carries a count of 0 and clears byte 12.
    enter[12] = 0;
    if (!sendTunnelPacket(enter)) return LinkStatus::NotSent;
    // The sub-MCU must first answer kSubReady; any other outcome of the read is returned as it is.
    if (const auto ready = expectSubAnswer(protocol::kSubReady); ready != LinkStatus::Done) return ready;

    const auto image = findResource(ResourceType::FwCode, kSubImageId);
    if (!image) return LinkStatus::FirmwareMissing;
    const uint32_t length = static_cast<uint32_t>(image->size());
    const uint16_t checksum = byteSum(*image);

    // The begin payload counts 15 bytes; the two after the checksum stay 0.
    std::array<uint8_t, 15> begin{0x5A, 0xA5, 0x80, 0x00, 0x00, 0x00, 0x00};
    // The length goes big-endian into bytes 7..10, so 0x00012345 gives 00 01 23 45.
    for (int i = 0; i < 4; ++i) begin[7 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    begin[11] = static_cast<uint8_t>(checksum >> 8);
    begin[12] = static_cast<uint8_t>(checksum);
    if (passToSub(begin) != LinkStatus::Done) return LinkStatus::NotSent;
    if (const auto begun = expectSubAnswer(protocol::kSubAccepted); begun != LinkStatus::Done) return begun;

    // Each piece must be acknowledged with kSubAccepted before the next is sent; a 250-byte image
    // goes as 112, 112 and 26.
    for (size_t offset = 0; offset < length; offset += protocol::kSubDataPiece) {
        const auto piece = image->subspan(offset, std::min<size_t>(protocol::kSubDataPiece, length - offset));
        if (passToSub(piece) != LinkStatus::Done) return LinkStatus::NotSent;
        if (const auto taken = expectSubAnswer(protocol::kSubAccepted); taken != LinkStatus::Done) return taken;
    }

    const std::array<uint8_t, 3> end{0x5A, 0xA5, 0x88};
    // No answer is read for the end payload, so Done means only that it was sent.
    if (passToSub(end) != LinkStatus::Done) return LinkStatus::NotSent;
    return LinkStatus::Done;
}

}  // namespace burnix
