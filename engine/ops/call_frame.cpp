#include "ops/call_frame.h"

#include "catalogue/body_table.h"
#include "link/command.h"
#include "link/connect.h"
#include "link/hid_backend.h"
#include "link/protocol.h"
#include "platform/call_detail.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace burnix {

uint16_t resultOfConnect(int linkStatus)
{
    switch (linkStatus) {
    case kLinkDone: return BURNIX_PASS;
    case kLinkNoWriter: return BURNIX_NO_WRITER;
    case kLinkNotSent: return BURNIX_WRITE_ERROR;
    case kLinkNoAnswer: return BURNIX_READ_ERROR;
    case kLinkUpdateDeclined: return BURNIX_UPDATE_DECLINED;
    case kLinkUpdateFailed: return BURNIX_UPDATE_FAILED;
    case kLinkAttachIdFailure: return BURNIX_ATTACH_ID_FAILURE;
    case kLinkTargetLocked: return BURNIX_TARGET_LOCKED;
    case kLinkTargetNoResponse: return BURNIX_TARGET_NO_RESPONSE;
    default: return BURNIX_ATTACH_FAILED;  // 10 and anything the connect sequence does not name
    }
}

void storeStatus(JobRecord& record, int16_t value)
{
    if (record.statusWord) std::atomic_ref<int16_t>(*record.statusWord).store(value);
}

void CallContext::end(bool release)
{
    if (ended_) return;
    ended_ = true;
    EndCall(release);
}

uint16_t runDeviceCall(JobRecord* record, bool attach, const std::function<uint16_t(CallContext&)>& operation,
                       bool proceedWhenLocked, bool storePass)
{
    clearCallDetail();
    if (!record) return BURNIX_FAIL;
    const int connected = ConnectWriter(record->bodyIndex, attach);
    uint16_t code;
    if (connected == kLinkNoWriter) {
        code = BURNIX_NO_WRITER;  // nothing is open, so nothing is ended
        std::string problem = backendProblem();
        if (problem.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "no writer found (USB %04X:%04X)", protocol::kWriterVendorId,
                          protocol::kWriterProductId);
            problem = text;
        }
        setCallDetail(std::move(problem));
    } else if (connected == kLinkDone || (proceedWhenLocked && connected == kLinkTargetLocked)) {
        CallContext context(*record);
        code = operation(context);
        // An export that attaches releases at the end even when the attach answered "locked".
        context.end(attach);
    } else {
        // An export that attaches sends the release even when the failure came before the attach.
        EndCall(attach);
        code = resultOfConnect(connected);
        if (const BodyRecord* body = findBody(record->bodyIndex); body && code == BURNIX_ATTACH_ID_FAILURE) {
            char text[128];
            std::snprintf(text, sizeof text, "the writer read another chip ID than the %s's %08X", body->partName,
                          body->chipId);
            setCallDetail(text);
        }
    }
    if (code != BURNIX_PASS || storePass) storeStatus(*record, static_cast<int16_t>(code));
    return code;
}

}  // namespace burnix
