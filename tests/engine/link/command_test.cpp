/*
 * Checks the byte layout of command and attach packets, how a status reply is matched against the
 * tag its command was sent with, and how reply time-outs grow with the amount of work.
 */
#include "link/command.h"

#include <gtest/gtest.h>

#include <vector>

namespace burnix {
namespace {

std::vector<uint8_t> bytes(const CommandPacket& packet) { return {packet.view().begin(), packet.view().end()}; }

TEST(CommandPacket, LayoutIsLittleEndian)
{
    // The packet is the 0x55 lead, the tag and the two command bytes, then fields written low byte
    // first: 0x11223344 as 44 33 22 11, 0x00020000 as 00 00 02 00 and 0xBEEF as EF BE. Two zero
    // bytes end it.
    EXPECT_EQ(bytes(buildCommand(0x9C, protocol::ProgramFlash, 0x11223344, 0x00020000, 0xBEEF)),
              (std::vector<uint8_t>{0x55, 0x9C, 0x05, 0x01, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x02, 0x00, 0xEF, 0xBE,
                                    0x00, 0x00}));
    EXPECT_EQ(bytes(buildCommand(0x01, protocol::Handshake)),
              (std::vector<uint8_t>{0x55, 0x01, 0x04, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CommandPacket, AttachCarriesThePart)
{
    EXPECT_EQ(
        bytes(buildAttach(0x77, *findBody(0))),
        (std::vector<uint8_t>{0x55, 0x77, 0x07, 0x01, 0x16, 0x80, 0x29, 0x30, 0, 0, 0, 0, 0x19, 0x8C, 0x00, 0x01, 13}));
    // A Tk60 attach packet has the same 17 bytes, but carries 14 in its last byte and zeros in
    // bytes 4 to 7.
    const CommandPacket tk60 = buildAttach(0x77, *findBody(4));
    EXPECT_EQ(tk60.size, 17u);
    EXPECT_EQ(tk60.bytes[16], 14);
    EXPECT_EQ(tk60.bytes[4] | tk60.bytes[5] | tk60.bytes[6] | tk60.bytes[7], 0);
}

TEST(StatusReply, TagEchoDecidesBeforeTheStatus)
{
    const std::vector<uint8_t> reply{0, 0x5A, 0xEE, 0x34, 0x12, 0xFF};
    // The tag in byte 1 is checked before anything else. The status is read low byte first, so
    // 0x34 0x12 gives 0x1234.
    EXPECT_EQ(parseStatusReply(reply, 0x5A).result, LinkStatus::Done);
    EXPECT_EQ(parseStatusReply(reply, 0x5A).status, 0x1234);
    EXPECT_EQ(parseStatusReply(reply, 0x5B).result, LinkStatus::TagMismatch);
    // The 0xFF fill of a reply that never came never passes as an answer to tag 0xFF.
    EXPECT_EQ(parseStatusReply(std::vector<uint8_t>(3, 0xFF), 0xFF).result, LinkStatus::NoAnswer);
}

TEST(Timeouts, GrowWithTheWork)
{
    // The expected values fit 1000 ms plus 30 ms per page: 1000 + 384 × 30 = 12520.
    EXPECT_EQ(eraseTimeoutMs(384), 12520u);
    EXPECT_EQ(eraseTimeoutMs(1024), 31720u);
    EXPECT_EQ(dataTimeoutMs(131072), 7520u);
    EXPECT_EQ(dataTimeoutMs(0), 5000u);
}

}  // namespace
}  // namespace burnix
