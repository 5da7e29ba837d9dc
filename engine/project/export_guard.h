#pragma once
// The boundary of the file exports: a missing record is refused, nothing thrown inside (a failed
// allocation for a huge file, say) crosses the C ABI, and the result is stored through the status word.
#include <burnix/engine.h>

#include "ops/call_frame.h"
#include "platform/call_detail.h"

namespace burnix {

template <typename Body>
uint16_t guardedExport(JobRecord* record, Body&& body)
{
    clearCallDetail();
    if (!record) return BURNIX_FAIL;
    uint16_t code;
    try {
        code = body(*record);
    } catch (...) {
        code = BURNIX_FAIL;
    }
    storeStatus(*record, static_cast<int16_t>(code));
    return code;
}

}  // namespace burnix
