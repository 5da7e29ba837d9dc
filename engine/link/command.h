#pragma once
// Command packets: 16 bytes (17 for target attach) in one set-feature report, answered by a status
// reply that echoes the packet's tag. Building a packet is pure; sending and reading go through the
// transport.
#include "catalogue/body_table.h"
#include "link/link_status.h"
#include "link/protocol.h"
#include "link/transport.h"

#include <array>
#include <cstdint>
#include <span>

namespace burnix {

struct CommandPacket {
    std::array<uint8_t, protocol::kAttachCommandSize> bytes{};
    size_t size = protocol::kCommandSize;

    uint8_t tag() const { return bytes[1]; }
    std::span<const uint8_t> view() const { return {bytes.data(), size}; }
};

// A command packet with the given tag; address, length and checksum little-endian.
CommandPacket buildCommand(uint8_t tag, protocol::Command command, uint32_t address = 0, uint32_t length = 0,
                           uint16_t checksum = 0);
// The 17-byte target attach packet of a part.
CommandPacket buildAttach(uint8_t tag, const BodyRecord& body);

// Sends a packet with a fresh tag (stored in the packet). Done or NotSent.
LinkStatus sendCommand(CommandPacket& packet);

struct StatusReply {
    LinkStatus result = LinkStatus::NoAnswer;  // Done, NoAnswer (time-out) or TagMismatch
    uint16_t status = 0;                       // valid when result is Done
};
// Reads the status reply to `packet` within timeoutMs and checks its tag echo.
StatusReply awaitStatus(const CommandPacket& packet, uint32_t timeoutMs);
// Sorts a raw reply (report ID at byte 0) for a command with this tag.
StatusReply parseStatusReply(std::span<const uint8_t> reply, uint8_t tag);

// Sends a command and then its data phase in 128-byte reports. Done or NotSent.
LinkStatus sendCommandWithData(CommandPacket& packet, std::span<const uint8_t> data, int16_t* progress,
                               ProgressShare share = {});

// Time-outs of the status replies.
inline constexpr uint32_t kReplyTimeoutMs = 1000;
constexpr uint32_t eraseTimeoutMs(uint32_t pages) { return pages * 30 + 1000; }
constexpr uint32_t dataTimeoutMs(uint32_t bytes) { return bytes / 52 + 5000; }

}  // namespace burnix
