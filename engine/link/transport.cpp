/*
 * Holds each thread's connection to one writer and moves reports over it. Opening lists present
 * writers through the active backend and takes the writer lock before any report. It keeps the
 * first device with the wanted product ID and optional serial that opens with matching IDs and a
 * usable input length. Send and receive streams split data into feature reports behind a report-ID
 * byte of 0 and publish progress. Firmware read by handshakes is kept per thread and, by serial
 * number, in one map shared by all threads.
 */
#include "link/transport.h"

#include "link/hid_backend.h"
#include "link/protocol.h"
#include "platform/writer_lock.h"
#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>

namespace burnix {
namespace {

struct LinkState {
    uint16_t productId = 0;
    std::unique_ptr<HidDevice> device;
    uint8_t inputReportLength = 0;
    WriterLock lock;
    HidDeviceEntry entry;
    OpenFailure failure = OpenFailure::None;
    std::string failureDetail;
    std::string selectedSerial;
    WriterFirmware firmware;
};
// Being thread_local, the open device, lock, serial selection and last failure belong to the
// calling thread, so each thread can drive its own writer.
thread_local LinkState link;

// What the handshakes of this process read, by serial number, for the writer list.
std::mutex firmwareMutex;
// The map is shared by all threads behind firmwareMutex, and writers without a serial number never
// enter it.
std::map<std::string, WriterFirmware> firmwareBySerial;

std::string serialList(const std::vector<HidDeviceEntry>& writers)
{
    if (writers.empty()) return "no writer is connected";
    std::string list = "connected: ";
    for (size_t i = 0; i < writers.size(); ++i)
        list += (i ? ", " : "") + (writers[i].serial.empty() ? "(no serial) " + writers[i].path : writers[i].serial);
    return list;
}

// BURNIX_TRACE on: every report crosses standard error in hex.
void trace(const char* what, std::span<const uint8_t> bytes, bool ok)
{
    // Set to anything but empty or "0".
    static const bool enabled = [] {
        const char* value = std::getenv("BURNIX_TRACE");
        return value && *value && std::string_view(value) != "0";
    }();
    if (!enabled) return;
    std::string line;
    // At most 32 bytes are printed, and "..." marks a longer report.
    const size_t shown = std::min<size_t>(bytes.size(), 32);
    char hex[4];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        line += hex;
    }
    std::fprintf(stderr, "burnix trace: %-11s %4zu bytes %s %s%s\n", what, bytes.size(), ok ? "ok  " : "FAIL",
                 line.c_str(), bytes.size() > shown ? "..." : "");
}

void storeProgress(int16_t* progress, uint64_t done, uint64_t total)
{
    // Stores a percentage, so 300 of 1000 stores 30; total must not be 0. atomic_ref lets another
    // thread read the value while it changes.
    if (progress) std::atomic_ref<int16_t>(*progress).store(static_cast<int16_t>(done * 100 / total));
}

}  // namespace

std::vector<HidDeviceEntry> presentWriters()
{
    std::vector<HidDeviceEntry> writers;
    const uint16_t vendorId = protocol::writerVendorId();
    // Writers in loader mode count as present too, so a writer in the middle of a main-firmware
    // update is listed.
    for (HidDeviceEntry& entry : activeBackend().describe())
        if (entry.vendorId == vendorId &&
            (entry.productId == protocol::kWriterProductId || entry.productId == protocol::kLoaderProductId))
            writers.push_back(std::move(entry));
    return writers;
}

namespace {

bool openWriter(uint16_t productId, bool probe)
{
    CloseWriter();
    link.productId = productId;
    link.inputReportLength = 0;
    link.failure = OpenFailure::NotFound;
    link.failureDetail.clear();

    HidBackend& backend = activeBackend();
    const std::vector<HidDeviceEntry> writers = presentWriters();
    for (const HidDeviceEntry& entry : writers) {
        if (entry.productId != productId) continue;
        if (!link.selectedSerial.empty() && entry.serial != link.selectedSerial) continue;
        // Locked before the first report: a writer another caller holds is not touched at all.
        std::string why;
        const std::string key = writerLockKey(entry), lockFile = backend.lockFile(entry);
        const LockOutcome locked =
            probe ? link.lock.acquireForProbe(key, lockFile, &why) : link.lock.acquire(key, lockFile, &why);
        // A busy or failed lock ends the search at once, and later entries are not tried.
        if (locked != LockOutcome::Held) {
            link.failure = locked == LockOutcome::Busy ? OpenFailure::Busy : OpenFailure::LockFailed;
            link.failureDetail = "writer " + (entry.serial.empty() ? entry.path : entry.serial) + ": " + why;
            return false;
        }
        std::unique_ptr<HidDevice> device = backend.open(entry.path);
        // An entry that fails to open, has other IDs or has too short input reports is skipped for
        // the next one.
        if (!device) continue;
        const HidAttributes attributes = device->attributes();
        if (attributes.vendorId != protocol::writerVendorId() || attributes.productId != productId)
            continue;  // not ours after all: closed as it goes out of scope
        const size_t inputLength = device->inputReportLength();
        if (inputLength < protocol::kMinInputReportSize) {
            // A status reply cannot be read from such a device; it is not a writer we can use.
            std::fprintf(stderr, "burnix: %s has %zu-byte input reports, too short for a writer\n", entry.path.c_str(),
                         inputLength);
            continue;
        }
        link.device = std::move(device);
        link.inputReportLength = static_cast<uint8_t>(inputLength);
        link.entry = entry;
        link.firmware = {};
        link.failure = OpenFailure::None;
        return true;
    }
    if (!link.selectedSerial.empty())
        link.failureDetail = "no writer with serial number " + link.selectedSerial + " (" + serialList(writers) + ")";
    return false;
}

}  // namespace

bool OpenWriter(uint16_t productId) { return openWriter(productId, false); }

bool OpenWriterForProbe(uint16_t productId) { return openWriter(productId, true); }

std::string writerLockKey(const HidDeviceEntry& entry)
{
    // The key uses the serial when there is one, else the path, each with its own prefix so the
    // two kinds of key cannot collide.
    return entry.serial.empty() ? "path " + entry.path : "serial " + entry.serial;
}

OpenFailure lastOpenFailure() { return link.failure; }

const std::string& lastOpenDetail() { return link.failureDetail; }

void ReleaseWriter()
{
    CloseWriter();
    // Unlike CloseWriter, this also lets go of the writer lock.
    link.lock.release();
}

void selectWriterSerial(std::string serial) { link.selectedSerial = std::move(serial); }

const std::string& selectedWriterSerial() { return link.selectedSerial; }

const HidDeviceEntry& openedWriter() { return link.entry; }

void noteWriterFirmware(WriterFirmware firmware)
{
    link.firmware = firmware;
    if (link.entry.serial.empty()) return;
    const std::lock_guard guard(firmwareMutex);
    firmwareBySerial[link.entry.serial] = firmware;
}

WriterFirmware openedWriterFirmware() { return link.firmware; }

WriterFirmware knownFirmware(const std::string& serial)
{
    const std::lock_guard guard(firmwareMutex);
    const auto known = firmwareBySerial.find(serial);
    return known == firmwareBySerial.end() ? WriterFirmware{} : known->second;
}

uint32_t SendFeatureStream(std::span<const uint8_t> data, int16_t* progress, uint32_t chunkSize, ProgressShare share)
{
    // ProgressShare places this stream inside a larger total: with before 1000 and whole 4000,
    // sending 1000 bytes moves progress from 25 to 50. A zero total is divided as 1.
    const uint64_t whole = share.whole ? share.whole : data.size();
    storeProgress(progress, share.before, whole ? whole : 1);
    if (!link.device || chunkSize == 0) return 0;
    // Report byte 0 stays 0 as the report ID, and the last chunk is zero-padded; 150 bytes in
    // 64-byte chunks go out as 64, 64 and 22.
    std::vector<uint8_t> report(chunkSize + 1);
    uint64_t sent = 0;
    while (sent < data.size()) {
        const size_t chunk = std::min<uint64_t>(data.size() - sent, chunkSize);
        std::fill(report.begin(), report.end(), 0);
        std::copy_n(data.begin() + static_cast<ptrdiff_t>(sent), chunk, report.begin() + 1);
        const bool ok = link.device->setFeature(report);
        trace("set-feature", report, ok);
        // Sending stops at the first failed report. The return counts only chunks that went out,
        // so callers compare it with the size they meant to send.
        if (!ok) break;
        sent += chunk;
        storeProgress(progress, share.before + sent, whole);
    }
    return static_cast<uint32_t>(sent);
}

uint32_t ReceiveFeatureStream(std::span<uint8_t> destination, int16_t* progress)
{
    storeProgress(progress, 0, 1);
    if (!link.device) return 0;
    std::vector<uint8_t> report(protocol::kFeatureInReportSize);
    uint64_t received = 0;
    while (received < destination.size()) {
        std::fill(report.begin(), report.end(), 0);
        const int got = link.device->getFeature(report);
        // A get-feature counts only when it fills all 1025 bytes. Up to 1024 data bytes after the
        // report ID are copied, so a 3-byte answer takes one report.
        const bool ok = got == static_cast<int>(report.size());
        trace("get-feature", report, ok);
        if (!ok) break;
        const size_t chunk = std::min<uint64_t>(destination.size() - received, protocol::kFeatureInChunk);
        std::copy_n(report.begin() + 1, chunk, destination.begin() + static_cast<ptrdiff_t>(received));
        received += chunk;
        storeProgress(progress, received, destination.size());
    }
    return static_cast<uint32_t>(received);
}

std::optional<std::vector<uint8_t>> ReadStatusReply(uint32_t timeoutMs)
{
    // The reply is sized to the input report length and filled with 0xFF. With no device open, the
    // read counts as an error.
    std::vector<uint8_t> reply(link.inputReportLength, 0xFF);
    ReadResult result = ReadResult::Error;
    if (link.device) result = link.device->readInput(reply, timeoutMs);
    trace("status", reply, result == ReadResult::Ok);
    if (result == ReadResult::Ok) return reply;
    // A read that cannot even start is treated as one that never completes: the wait runs out.
    if (result == ReadResult::Error) clock().sleepMs(timeoutMs);
    return std::nullopt;
}

// Only the device is dropped; the writer lock stays until ReleaseWriter.
void CloseWriter() { link.device.reset(); }

bool writerIsOpen() { return link.device != nullptr; }

}  // namespace burnix
