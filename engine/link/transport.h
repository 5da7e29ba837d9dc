#pragma once
// The lowest layer of the writer link: finds and opens the writer, moves byte streams through
// feature reports with a progress percentage, reads one status reply with a time-out, closes.
// One link state per thread: each thread's calls use their own writer.
#include "link/hid_backend.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix {

// Opens the first HID device with the writer vendor ID and this product ID (and, when the thread
// selected one, the selected serial number), after taking the writer's lock for the rest of the call.
// True when found. The link belongs to the calling thread: several threads drive several writers.
bool OpenWriter(uint16_t productId);
// Opens the writer the same way for a look that is no device call (the writer list asking for the
// firmware): under the probe's lock, which a device call that starts meanwhile waits out.
bool OpenWriterForProbe(uint16_t productId);
// Why the last OpenWriter of this thread failed.
enum class OpenFailure { None, NotFound, Busy, LockFailed };
OpenFailure lastOpenFailure();
// What to tell the operator about it: the lock's holder, or the serial asked for and the writers
// that are there. "" when there is nothing to add.
const std::string& lastOpenDetail();
// Ends the call: closes the writer and gives its lock back.
void ReleaseWriter();
// The serial number this thread's calls look for; "" for the first writer found.
void selectWriterSerial(std::string serial);
const std::string& selectedWriterSerial();
// The writer this thread opened last (its entry as enumeration described it).
const HidDeviceEntry& openedWriter();
// The firmware versions the handshake read from the writer this thread opened last; also kept per
// serial number for the writer list. Zero when not known.
struct WriterFirmware {
    uint32_t mainVersion = 0;
    uint16_t subVersion = 0;
};
void noteWriterFirmware(WriterFirmware firmware);
WriterFirmware openedWriterFirmware();
WriterFirmware knownFirmware(const std::string& serial);
// The name of a writer's lock: its serial number, or its path when it has none.
std::string writerLockKey(const HidDeviceEntry& entry);
// Present writers: entries with the writer vendor ID and the writer's or its loader's product ID.
std::vector<HidDeviceEntry> presentWriters();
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
