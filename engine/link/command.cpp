/*
 * Builds command packets, sends them with an optional data phase, and reads their tagged status
 * replies. A packet is built with any tag. sendCommand replaces that tag with nextTag() before
 * sending, so awaitStatus must get the same packet object after the send. Only then does it
 * compare the reply with the tag actually sent.
 */
#include "link/command.h"

#include "link/transport.h"
#include "platform/random.h"

namespace burnix {

// Layout: byte 0 lead, byte 1 tag, bytes 2..3 command high byte first, then address, length and
// checksum little-endian at bytes 4, 8 and 12.
CommandPacket buildCommand(uint8_t tag, protocol::Command command, uint32_t address, uint32_t length, uint16_t checksum)
{
    CommandPacket packet;
    packet.bytes[0] = protocol::kCommandLead;
    packet.bytes[1] = tag;
    packet.bytes[2] = static_cast<uint8_t>(command >> 8);
    packet.bytes[3] = static_cast<uint8_t>(command & 0xFF);
    protocol::writeLe(packet.bytes, 4, address, 4);
    protocol::writeLe(packet.bytes, 8, length, 4);
    protocol::writeLe(packet.bytes, 12, checksum, 2);
    return packet;
}

CommandPacket buildAttach(uint8_t tag, const BodyRecord& body)
{
    // The chip ID rides in the address field; bytes 12..15 then carry the attach parameters where
    // the checksum sits, and byte 16 the layout.
    CommandPacket packet = buildCommand(tag, protocol::TargetAttach, body.chipId);
    packet.size = protocol::kAttachCommandSize;
    for (size_t i = 0; i < 4; ++i) packet.bytes[12 + i] = body.attachParams[i];
    packet.bytes[16] = static_cast<uint8_t>(body.optionLayout);
    return packet;
}

LinkStatus sendCommand(CommandPacket& packet)
{
    packet.bytes[1] = nextTag();
    const auto bytes = packet.view();
    // A stream that sends fewer bytes than the packet holds counts as NotSent.
    return SendFeatureStream(bytes, nullptr, protocol::kCommandChunk) == bytes.size() ? LinkStatus::Done
                                                                                      : LinkStatus::NotSent;
}

StatusReply parseStatusReply(std::span<const uint8_t> reply, uint8_t tag)
{
    // A reply shorter than the minimum report counts as NoAnswer; the status is little-endian at
    // bytes 3..4.
    if (reply.size() < protocol::kMinInputReportSize) return {LinkStatus::NoAnswer, 0};
    if (reply[1] != tag) return {LinkStatus::TagMismatch, 0};
    return {LinkStatus::Done, static_cast<uint16_t>(protocol::readLe(reply, 3, 2))};
}

StatusReply awaitStatus(const CommandPacket& packet, uint32_t timeoutMs)
{
    const auto reply = ReadStatusReply(timeoutMs);
    if (!reply) return {LinkStatus::NoAnswer, 0};
    return parseStatusReply(*reply, packet.tag());
}

LinkStatus sendCommandWithData(CommandPacket& packet, std::span<const uint8_t> data, int16_t* progress,
                               ProgressShare share)
{
    // The data phase starts only after the command went out whole; any short data count also gives
    // NotSent.
    if (sendCommand(packet) != LinkStatus::Done) return LinkStatus::NotSent;
    return SendFeatureStream(data, progress, protocol::kCommandChunk, share) == data.size() ? LinkStatus::Done
                                                                                            : LinkStatus::NotSent;
}

}  // namespace burnix
