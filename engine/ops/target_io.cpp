/*
 * Holds the two target exchanges that several operations share. readFlash sends a read command and
 * then receives a stream of exactly the requested length. writeOptionWords sends the words with
 * their byte sum and waits for the writer's status reply.
 */
#include "ops/target_io.h"

#include "catalogue/option_words.h"
#include "common/byte_sum.h"
#include "link/command.h"
#include "link/transport.h"

namespace burnix {

uint16_t readFlash(std::span<uint8_t> destination, int16_t* progress)
{
    // Address 0 and a length of destination.size(), so the bytes come from the start of the flash.
    CommandPacket packet = buildCommand(0, protocol::ReadFlash, 0, static_cast<uint32_t>(destination.size()));
    if (sendCommand(packet) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    // A short stream is a read error, even though the bytes that did arrive stay in `destination`.
    if (ReceiveFeatureStream(destination, progress) != destination.size()) return BURNIX_READ_ERROR;
    return BURNIX_PASS;
}

uint16_t writeOptionWords(std::span<const uint32_t> words)
{
    // The sum put in the command is taken over the same bytes that are sent, so the writer can
    // check them.
    const std::vector<uint8_t> block = wordsToBytes(words);
    CommandPacket packet =
        buildCommand(0, protocol::WriteOptionWords, 0, static_cast<uint32_t>(block.size()), byteSum(block));
    if (sendCommandWithData(packet, block, nullptr) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    const StatusReply reply = awaitStatus(packet, kReplyTimeoutMs);
    // A time-out or any other link failure is a plain failure, whatever the writer's status would
    // have been.
    if (reply.result != LinkStatus::Done) return BURNIX_FAIL;
    // Only status 1 is an error: the writer's sum of the block differs from the command's.
    return reply.status == protocol::kStatusChecksumError ? BURNIX_CHECKSUM_ERROR : BURNIX_PASS;
}

}  // namespace burnix
