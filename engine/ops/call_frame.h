#pragma once
// The common course of every device export: connect (with or without target attach), the
// operation, and the end of the call exactly once. It runs inside the export guard, which stores the
// result code through the status word.
#include <burnix/engine.h>

#include "link/link_status.h"

#include <cstdint>

namespace burnix {

// The result code of a connect-sequence outcome other than Done.
uint16_t resultOfConnect(LinkStatus status);

// What an operation sees while it runs inside the frame.
class CallContext {
public:
    explicit CallContext(JobRecord& job) : record(job) {}

    JobRecord& record;
    // Where streams put their progress: the record's status word (or nothing).
    int16_t* progress() const { return record.statusWord; }
    // Ends the call now (release when asked, then close). Later calls do nothing.
    void end(bool release);
    bool ended() const { return ended_; }

private:
    bool ended_ = false;
};

using Operation = uint16_t (*)(CallContext&);

// Runs one device operation on the record. `attach`: connect with target attach (and release at the
// end). `proceedWhenLocked`: a target the attach found locked is no failure (whole-chip erase).
// The operation returns the result code; unless it ended the call itself, the frame ends it,
// releasing the target when it was attached.
uint16_t runDeviceCall(JobRecord& record, bool attach, Operation operation, bool proceedWhenLocked = false);

// A device export made of one operation: the frame inside the export guard.
uint16_t deviceExport(JobRecord* record, bool attach, Operation operation, bool proceedWhenLocked = false);

}  // namespace burnix
