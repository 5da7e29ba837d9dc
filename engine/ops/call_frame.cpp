#include "ops/call_frame.h"

#include "catalogue/body_table.h"
#include "link/connect.h"
#include "link/hid_backend.h"
#include "link/protocol.h"
#include "ops/export_guard.h"
#include "ops/writer_info.h"
#include "platform/call_detail.h"

#include <cstdio>
#include <string>

namespace burnix {

uint16_t resultOfConnect(LinkStatus status)
{
    switch (status) {
    case LinkStatus::Done: return BURNIX_PASS;
    case LinkStatus::NoWriter: return BURNIX_NO_WRITER;
    case LinkStatus::WriterBusy: return BURNIX_WRITER_BUSY;
    case LinkStatus::NotSent: return BURNIX_WRITE_ERROR;
    case LinkStatus::NoAnswer: return BURNIX_READ_ERROR;
    case LinkStatus::UpdateDeclined: return BURNIX_UPDATE_DECLINED;
    case LinkStatus::UpdateFailed: return BURNIX_UPDATE_FAILED;
    case LinkStatus::AttachIdFailure: return BURNIX_ATTACH_ID_FAILURE;
    case LinkStatus::TargetLocked: return BURNIX_TARGET_LOCKED;
    case LinkStatus::TargetNoResponse: return BURNIX_TARGET_NO_RESPONSE;
    default: return BURNIX_ATTACH_FAILED;  // AttachFailed and anything the connect sequence does not name
    }
}

void CallContext::end(bool release)
{
    if (ended_) return;
    ended_ = true;
    EndCall(release);
}

namespace {

uint16_t connectAndRun(JobRecord& record, bool attach, Operation operation, bool proceedWhenLocked)
{
    forgetCallWriter();
    const LinkStatus connected = ConnectWriter(record.bodyIndex, attach);
    if (lastOpenFailure() == OpenFailure::None) {
        // The target's ID is the part's: the writer attaches only a chip that bears it.
        const BodyRecord* body = findBody(record.bodyIndex);
        noteCallWriter(attach && connected == LinkStatus::Done && body ? body->chipId : 0);
    }
    if (connected == LinkStatus::WriterBusy) {
        setCallDetail(lastOpenDetail());
        return BURNIX_WRITER_BUSY;
    }
    if (connected == LinkStatus::NoWriter) {
        // Nothing is open, so nothing is ended.
        std::string problem = backendProblem();
        if (problem.empty()) problem = lastOpenDetail();
        if (problem.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "no writer found (USB %04X:%04X)", protocol::writerVendorId(),
                          protocol::kWriterProductId);
            problem = text;
        }
        setCallDetail(std::move(problem));
        return BURNIX_NO_WRITER;
    }
    if (connected == LinkStatus::Done || (proceedWhenLocked && connected == LinkStatus::TargetLocked)) {
        CallContext context(record);
        const uint16_t code = operation(context);
        // An export that attaches releases at the end even when the attach answered "locked".
        context.end(attach);
        return code;
    }
    // An export that attaches sends the release even when the failure came before the attach.
    EndCall(attach);
    const uint16_t code = resultOfConnect(connected);
    if (const BodyRecord* body = findBody(record.bodyIndex); body && code == BURNIX_ATTACH_ID_FAILURE) {
        char text[128];
        std::snprintf(text, sizeof text, "the writer read another chip ID than the %s's %08X", body->partName,
                      body->chipId);
        setCallDetail(text);
    }
    return code;
}

}  // namespace

uint16_t runDeviceCall(JobRecord& record, bool attach, Operation operation, bool proceedWhenLocked)
{
    const uint16_t code = connectAndRun(record, attach, operation, proceedWhenLocked);
    // The operator's way out of a locked chip. Not after the whole-chip erase itself, which says
    // what it found.
    if (code == BURNIX_TARGET_LOCKED && !proceedWhenLocked) appendCallDetail("a whole-chip erase unlocks the chip");
    return code;
}

uint16_t deviceExport(JobRecord* record, bool attach, Operation operation, bool proceedWhenLocked)
{
    return guardedExport(record, [&](JobRecord& r) { return runDeviceCall(r, attach, operation, proceedWhenLocked); });
}

}  // namespace burnix
