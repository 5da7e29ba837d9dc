// Program, verify and blank check: the operations that move the code image.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "common/byte_sum.h"
#include "common/flash_address.h"
#include "link/command.h"
#include "link/transport.h"
#include "ops/call_frame.h"
#include "ops/export_guard.h"
#include "ops/image_ranges.h"
#include "platform/call_detail.h"
#include "ops/target_io.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <span>
#include <vector>

namespace burnix {
namespace {

std::span<const uint8_t> imageOf(const JobRecord& record) { return {record.codeData, record.codeLength}; }

uint8_t erasedValueOf(const JobRecord& record) { return findBody(record.bodyIndex)->blankValue; }

uint16_t program(CallContext& call)
{
    std::vector<uint8_t> storage;
    const auto image = imageToSend(call.record, erasedValueOf(call.record), storage);
    CommandPacket packet =
        buildCommand(0, protocol::ProgramFlash, 0, static_cast<uint32_t>(image.size()), byteSum(image));
    if (sendCommandWithData(packet, image, call.progress()) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    const StatusReply reply = awaitStatus(packet, dataTimeoutMs(static_cast<uint32_t>(image.size())));
    if (reply.result != LinkStatus::Done) return BURNIX_FAIL;
    // Only status 1 is an error after programming: the writer found the checksum wrong.
    return reply.status == protocol::kStatusChecksumError ? BURNIX_CHECKSUM_ERROR : BURNIX_PASS;
}

// Where flash and expectation part: the first such byte and how many there are.
struct Mismatch {
    size_t first = 0;
    size_t count = 0;
    void note(size_t at)
    {
        if (count++ == 0) first = at;
    }
};

std::string byteText(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

uint16_t verify(CallContext& call)
{
    const auto image = imageOf(call.record);
    const NamedBytes* named = namedBytesOfCall();
    // Nothing past the last byte a file names needs reading.
    std::vector<uint8_t> flash(named ? std::min<uint64_t>(named->end(), image.size()) : image.size());
    if (const uint16_t read = readFlash(flash, call.progress()); read != BURNIX_PASS) return read;
    Mismatch mismatch;
    auto compare = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (flash[i] != image[i]) mismatch.note(i);
    };
    if (named) {
        for (const ByteRun& run : named->runs()) compare(run.begin, std::min<uint64_t>(run.end, flash.size()));
    } else {
        compare(0, flash.size());
    }
    if (mismatch.count == 0) return BURNIX_PASS;
    setCallDetail("first difference at " + flashAddressText(mismatch.first) + ": expected " +
                  byteText(image[mismatch.first]) + ", read " + byteText(flash[mismatch.first]) + "; " +
                  std::to_string(mismatch.count) + (mismatch.count == 1 ? " byte differs" : " bytes differ"));
    return BURNIX_FAIL;
}

uint16_t blankCheck(CallContext& call)
{
    const BodyRecord& body = *findBody(call.record.bodyIndex);
    std::vector<uint8_t> flash(body.flashSize);
    if (const uint16_t read = readFlash(flash, call.progress()); read != BURNIX_PASS) return read;
    Mismatch mismatch;
    for (size_t i = 0; i < flash.size(); ++i)
        if (flash[i] != body.blankValue) mismatch.note(i);
    if (mismatch.count == 0) return BURNIX_PASS;
    setCallDetail("first byte not blank at " + flashAddressText(mismatch.first) + ": read " +
                  byteText(flash[mismatch.first]) + ", blank is " + byteText(body.blankValue) + "; " +
                  std::to_string(mismatch.count) + (mismatch.count == 1 ? " byte is" : " bytes are") + " not blank");
    return BURNIX_FAIL;
}

// A record that names image bytes it does not hold, or more than the part's flash (the writer would
// not report that as an error), is refused before the writer is touched.
bool holdsItsImage(const JobRecord& record)
{
    if (record.codeLength != 0 && record.codeData == nullptr) return false;
    const BodyRecord* body = findBody(record.bodyIndex);
    return !body || record.codeLength <= body->flashSize;  // no part: the attach refuses it
}

// An export that sends the record's image.
uint16_t imageExport(JobRecord* record, Operation operation)
{
    return guardedExport(record, [operation](JobRecord& r) {
        return holdsItsImage(r) ? runDeviceCall(r, true, operation) : uint16_t{BURNIX_FAIL};
    });
}

}  // namespace
}  // namespace burnix

extern "C" BURNIX_API uint16_t Program(JobRecord* record) { return burnix::imageExport(record, burnix::program); }

extern "C" BURNIX_API uint16_t Verify(JobRecord* record) { return burnix::imageExport(record, burnix::verify); }

extern "C" BURNIX_API uint16_t BlankCheck(JobRecord* record)
{
    return burnix::deviceExport(record, true, burnix::blankCheck);
}
