#pragma once
// The boundary every C export crosses. Nothing thrown inside (a failed allocation for a huge file,
// say) reaches the caller, who gets the export's failure value instead. An export that takes a
// JobRecord also starts the thread's call detail afresh, refuses a missing record, closes the writer
// and gives its lock back when the call ends (after a throw too) and stores its result through the
// record's status word.
#include <burnix/engine.h>

#include "link/transport.h"
#include "platform/call_detail.h"

#include <atomic>
#include <cstdint>

namespace burnix {

// body(), or failure() when body throws.
template <typename Body, typename Failure>
auto guardedCall(Body&& body, Failure&& failure) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        return failure();
    }
}

// Stores a value through the record's status word (progress or result), if it has one.
inline void storeStatus(JobRecord& record, int16_t value)
{
    if (record.statusWord) std::atomic_ref<int16_t>(*record.statusWord).store(value);
}

// An export taking a record: body(record) returns the result code.
template <typename Body>
uint16_t guardedExport(JobRecord* record, Body&& body) noexcept
{
    clearCallDetail();
    if (!record) return BURNIX_FAIL;
    const uint16_t code =
        guardedCall([&]() -> uint16_t { return body(*record); }, []() -> uint16_t { return BURNIX_FAIL; });
    // The call is over: the writer is closed (after a throw too) and its lock given back.
    ReleaseWriter();
    storeStatus(*record, static_cast<int16_t>(code));
    return code;
}

}  // namespace burnix
