#pragma once
// The lowest layer of the writer link: finds and opens the writer, moves byte streams through
// feature reports with a progress percentage, reads one status reply with a time-out, closes.
// One link state per process: one engine call at a time uses it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace burnix {

// Opens the first HID device with the writer vendor ID and this product ID. True when found.
bool OpenWriter(uint16_t productId);
// Where a stream's progress lies when it is one of several that count as one: the bytes that went
// before it and the bytes of all of them (0: this stream alone).
struct ProgressShare {
    uint64_t before = 0;
    uint64_t whole = 0;
};

// Sends `data` in reports of chunkSize + 1 bytes (report ID 0, zero padding). Progress 0..100 goes
// to `progress` after every report. Returns the bytes sent; fewer than data.size() on a failure.
uint32_t SendFeatureStream(std::span<const uint8_t> data, int16_t* progress, uint32_t chunkSize,
                           ProgressShare share = {});
// Fills `destination` from consecutive 1025-byte get-feature reports. Returns the bytes received.
uint32_t ReceiveFeatureStream(std::span<uint8_t> destination, int16_t* progress);
// One input report (report ID at byte 0), or nothing when it does not come within timeoutMs.
std::optional<std::vector<uint8_t>> ReadStatusReply(uint32_t timeoutMs);
// Closes the writer if it is open; never fails.
void CloseWriter();

bool writerIsOpen();

}  // namespace burnix
