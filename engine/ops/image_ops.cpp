// Program, verify and blank check: the operations that move the code image.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "common/byte_sum.h"
#include "link/command.h"
#include "link/transport.h"
#include "ops/call_frame.h"
#include "ops/export_guard.h"
#include "ops/target_io.h"

#include <algorithm>
#include <span>
#include <vector>

namespace burnix {
namespace {

std::span<const uint8_t> imageOf(const JobRecord& record) { return {record.codeData, record.codeLength}; }

uint16_t program(CallContext& call)
{
    const auto image = imageOf(call.record);
    CommandPacket packet =
        buildCommand(0, protocol::ProgramFlash, 0, static_cast<uint32_t>(image.size()), byteSum(image));
    if (sendCommandWithData(packet, image, call.progress()) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    const StatusReply reply = awaitStatus(packet, dataTimeoutMs(static_cast<uint32_t>(image.size())));
    if (reply.result != LinkStatus::Done) return BURNIX_FAIL;
    // Only status 1 is an error after programming: the writer found the checksum wrong.
    return reply.status == protocol::kStatusChecksumError ? BURNIX_CHECKSUM_ERROR : BURNIX_PASS;
}

uint16_t verify(CallContext& call)
{
    const auto image = imageOf(call.record);
    std::vector<uint8_t> flash(image.size());
    if (const uint16_t read = readFlash(flash, call.progress()); read != BURNIX_PASS) return read;
    return std::equal(flash.begin(), flash.end(), image.begin()) ? BURNIX_PASS : BURNIX_FAIL;
}

uint16_t blankCheck(CallContext& call)
{
    const BodyRecord& body = *findBody(call.record.bodyIndex);
    std::vector<uint8_t> flash(body.flashSize);
    if (const uint16_t read = readFlash(flash, call.progress()); read != BURNIX_PASS) return read;
    const bool blank = std::all_of(flash.begin(), flash.end(), [&](uint8_t b) { return b == body.blankValue; });
    return blank ? BURNIX_PASS : BURNIX_FAIL;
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
