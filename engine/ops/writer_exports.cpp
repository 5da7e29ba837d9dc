// The several-writers exports: the list of connected writers, the calling thread's choice among them,
// and the writer its last call used.
#include <burnix/engine.h>

#include "link/connect.h"
#include "link/protocol.h"
#include "link/transport.h"
#include "platform/writer_lock.h"
#include "ops/export_guard.h"
#include "ops/writer_info.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace burnix {
namespace {

thread_local BurnixWriterInfo callWriter{};
thread_local bool callReachedWriter = false;

template <size_t N>
void copyText(char (&field)[N], const std::string& text)
{
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

BurnixWriterInfo infoOf(const HidDeviceEntry& entry, WriterFirmware firmware)
{
    BurnixWriterInfo info{};
    copyText(info.serial, entry.serial);
    copyText(info.path, entry.path);
    info.vendorId = entry.vendorId;
    info.productId = entry.productId;
    info.mainVersion = firmware.mainVersion;
    info.subVersion = firmware.subVersion;
    return info;
}

// Asks one writer for its firmware under a probe's lock, unless a device call holds it (busy). A
// device call starting meanwhile waits for the handshake to end rather than fail.
bool askFirmware(const HidDeviceEntry& entry, BurnixWriterInfo& info)
{
    const std::string previous = selectedWriterSerial();
    selectWriterSerial(entry.serial);
    bool busy = false;
    if (OpenWriterForProbe(entry.productId)) {
        if (entry.productId == protocol::kWriterProductId && handshake() != LinkStatus::NotSent) {
            const WriterFirmware firmware = openedWriterFirmware();
            info.mainVersion = firmware.mainVersion;
            info.subVersion = firmware.subVersion;
        }
    } else {
        busy = lastOpenFailure() == OpenFailure::Busy;
    }
    ReleaseWriter();
    selectWriterSerial(previous);
    return busy;
}

// Whether a device call holds the writer right now, looked at without standing in one's way.
bool heldElsewhere(const HidDeviceEntry& entry)
{
    return heldByDeviceCall(writerLockKey(entry), activeBackend().lockFile(entry));
}

}  // namespace

void forgetCallWriter()
{
    callWriter = {};
    callReachedWriter = false;
}

void noteCallWriter(uint32_t chipId)
{
    callWriter = infoOf(openedWriter(), openedWriterFirmware());
    callWriter.chipId = chipId;
    callReachedWriter = true;
}

}  // namespace burnix

using namespace burnix;

extern "C" BURNIX_API int32_t ListWriters(BurnixWriterInfo* writers, int32_t capacity, int32_t askFirmwareToo)
{
    return guardedCall(
        [&]() -> int32_t {
            const std::vector<HidDeviceEntry> present = presentWriters();
            const auto room = static_cast<size_t>(std::max(capacity, 0));
            for (size_t i = 0; i < present.size() && i < room && writers; ++i) {
                const HidDeviceEntry& entry = present[i];
                BurnixWriterInfo info = infoOf(entry, knownFirmware(entry.serial));
                // A writer without a serial number cannot be chosen, so it is not asked either.
                const bool busy =
                    askFirmwareToo && !entry.serial.empty() ? askFirmware(entry, info) : heldElsewhere(entry);
                info.busy = busy ? 1 : 0;
                writers[i] = info;
            }
            return static_cast<int32_t>(present.size());
        },
        []() -> int32_t { return -1; });
}

extern "C" BURNIX_API int32_t SelectWriter(const char* serial)
{
    return guardedCall(
        [&]() -> int32_t {
            const std::string chosen = serial ? serial : "";
            selectWriterSerial(chosen);
            if (chosen.empty()) return 1;
            const std::vector<HidDeviceEntry> present = presentWriters();
            return std::any_of(present.begin(), present.end(),
                               [&](const HidDeviceEntry& entry) { return entry.serial == chosen; })
                       ? 1
                       : 0;
        },
        []() -> int32_t { return 0; });
}

extern "C" BURNIX_API int32_t GetLastCallWriter(BurnixWriterInfo* writer)
{
    return guardedCall(
        [&]() -> int32_t {
            if (writer) *writer = callReachedWriter ? callWriter : BurnixWriterInfo{};
            return callReachedWriter ? 1 : 0;
        },
        []() -> int32_t { return 0; });
}
