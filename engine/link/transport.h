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
// Sends `data` in reports of chunkSize + 1 bytes (report ID 0, zero padding). Progress 0..100 goes
// to `progress` after every report. Returns the bytes sent; fewer than data.size() on a failure.
uint32_t SendFeatureStream(std::span<const uint8_t> data, int16_t* progress, uint32_t chunkSize);
// Fills `destination` from consecutive 1025-byte get-feature reports. Returns the bytes received.
uint32_t ReceiveFeatureStream(std::span<uint8_t> destination, int16_t* progress);
// One input report (report ID at byte 0), or nothing when it does not come within timeoutMs.
std::optional<std::vector<uint8_t>> ReadStatusReply(uint32_t timeoutMs);
// Closes the writer if it is open; never fails.
void CloseWriter();

bool writerIsOpen();

}  // namespace burnix
