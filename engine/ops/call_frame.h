#pragma once
// The common course of every device export: connect (with or without target attach), the
// operation, the end of the call exactly once, and the result code stored through the status word.
#include <burnix/engine.h>

#include <cstdint>
#include <functional>

namespace burnix {

// The result code of a connect-sequence outcome (internal status other than 0).
uint16_t resultOfConnect(int linkStatus);

// Stores a value through the record's status word (progress or result), if it has one.
void storeStatus(JobRecord& record, int16_t value);

// What an operation sees while it runs inside the frame.
class CallContext {
public:
    explicit CallContext(JobRecord& record) : record(record) {}

    JobRecord& record;
    // Where streams put their progress: the record's status word (or nothing).
    int16_t* progress() const { return record.statusWord; }
    // Ends the call now (release when asked, then close). Later calls do nothing.
    void end(bool release);
    bool ended() const { return ended_; }

private:
    bool ended_ = false;
};

// Runs one device export. `attach`: connect with target attach (and release at the end).
// `proceedWhenLocked`: a locked target (attach status 6) is no failure (whole-chip erase).
// The operation returns the result code; unless it ended the call itself, the frame ends it,
// releasing the target when it was attached. `storePass` false: a pass is returned but not stored,
// for an export that goes on with a second call.
uint16_t runDeviceCall(JobRecord* record, bool attach, const std::function<uint16_t(CallContext&)>& operation,
                       bool proceedWhenLocked = false, bool storePass = true);

}  // namespace burnix
