#include "ops/call_frame.h"

#include "link/command.h"
#include "link/connect.h"

#include <atomic>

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
    if (!record) return BURNIX_FAIL;
    const int connected = ConnectWriter(record->bodyIndex, attach);
    uint16_t code;
    if (connected == kLinkNoWriter) {
        code = BURNIX_NO_WRITER;  // nothing is open, so nothing is ended
    } else if (connected == kLinkDone || (proceedWhenLocked && connected == kLinkTargetLocked)) {
        CallContext context(*record);
        code = operation(context);
        // An export that attaches releases at the end even when the attach answered "locked".
        context.end(attach);
    } else {
        // An export that attaches sends the release even when the failure came before the attach.
        EndCall(attach);
        code = resultOfConnect(connected);
    }
    if (code != BURNIX_PASS || storePass) storeStatus(*record, static_cast<int16_t>(code));
    return code;
}

}  // namespace burnix
