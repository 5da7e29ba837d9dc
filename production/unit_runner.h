#pragma once
// One production unit from its first step to its settled record: the core that the window's device
// commands and Auto, burnix's single commands, `auto` and `gang` all run, each only watching it (a
// log line, a progress bar, JSON).
//
// A unit runs its chain of steps and stops at the first that does not pass. Then, before anything
// says how it went, its serial number and its record are settled:
// - a unit that passed every step commits its number with its record (in one transaction when the
//   store that takes the record also hands out the numbers; else the number first, so that a stop
//   between the two leaves a number spent without its record, never one handed out twice);
// - a unit that failed releases its number after its record, for the next unit;
// - a unit stopped by the operator after its image may have reached the flash quarantines its
//   number: an operator decides whether a chip holds it.
// A unit whose record or number cannot be settled is no pass ("Record failed"): its number is
// quarantined (or left to the store's lease, which quarantines it), and its record waits in the
// spool until the store can take it.
#include "common/named_bytes.h"
#include "production/unit_record.h"
#include "production/unit_steps.h"
#include "store/production_record.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix {

class RecordSpool;

// Where each unit's serial number goes and where the numbers come from.
struct SerialPlan {
    uint32_t address = 0;          // of the 16-byte field, from the flash's start
    std::string text;              // up to 12 bytes before the number
    bool overwritesImage = false;  // the operator let the field replace bytes the image names
    std::unique_ptr<SerialSource> source;
};

// What every unit of a run shares.
struct UnitPlan {
    const BodyInfo* part = nullptr;
    std::string command;         // the record's command: "program", "auto", "gang auto", "check-id", ...
    std::string programVersion;  // "burnix 1.2.0.0"
    std::string lot;
    std::string imageFile;
    NamedBytes named;  // the bytes of the image its file names (the rest is fill); empty: every byte
    std::optional<uint16_t> projectChecksum;
    RecordSink* sink = nullptr;     // nullptr: no record is kept
    RecordSpool* spool = nullptr;   // where a record the sink refused waits
    SerialPlan* serials = nullptr;  // nullptr: no serial numbers
    std::vector<uint32_t> optionWords;
};

// What one step's export did.
struct StepCall {
    std::optional<uint16_t> result;  // nothing: the export could not be started
    std::string detail;              // the engine's reason for a failure ("" when none)
    BurnixWriterInfo writer{};       // the writer the call used
};

// How a program watches a unit and runs its calls.
class UnitObserver {
public:
    virtual ~UnitObserver() = default;
    // Before and after each step of the chain.
    virtual void stepStarting(const UnitStep& /*step*/) {}
    virtual void stepEnded(const UnitStep& /*step*/, const StepCall& /*call*/,
                           std::chrono::steady_clock::duration /*elapsed*/)
    {
    }
    // Runs the step's export on `record` (the window on its worker thread, burnix with a progress bar),
    // with only the `named` bytes of its image taken from it (empty: every byte; see callExport).
    virtual StepCall call(const UnitStep& step, JobRecord& record, std::span<const BurnixByteRange> named);
    // Runs the unit's store work (number and record): the window off its own thread.
    virtual void storeWork(const std::function<void()>& work) { work(); }
};

struct UnitOutcome {
    uint16_t result = 0;  // 101 pass; the failing step's result; kResultRecordFailed; kResultInterrupted
    const UnitStep* failedStep = nullptr;  // the step that did not pass
    std::string detail;                    // why: "program: Checksum error", "" for a pass
    std::string stepDetail;                // the engine's own reason for the failing step
    std::optional<uint32_t> serialNumber;
    std::string serialText;
    std::optional<SerialFate> serialFate;  // what became of the number, when one was reserved and settled
    bool recorded = false;                 // the record reached its sink
    bool spooled = false;                  // the record waits in the spool
    std::string recordProblem;             // why the record or the number could not be settled
    BurnixWriterInfo writer{};
    std::chrono::steady_clock::duration elapsed{};
    uint32_t sentLength = 0;    // the bytes the unit got (its serial field included)
    uint16_t sentChecksum = 0;  // and their 16-bit byte sum
    ProductionRecord record;    // as written or spooled (empty without a sink)
    bool passed() const { return result == BURNIX_PASS; }
};

// Runs one unit: `chain` on `record` with `image` (the release image as loaded; empty for commands
// without one), into which the unit's serial field is laid when the plan hands out numbers. `stop`
// set by a signal ends the unit before its next step.
UnitOutcome runUnit(const UnitPlan& plan, std::span<const UnitStep* const> chain, JobRecord record,
                    std::span<const uint8_t> image, UnitObserver& observer, const std::atomic<bool>* stop = nullptr);

// Keeps the record of a command that is no unit of its own (dump, offline download): into the sink,
// else the spool. "" when it reached the sink, else why not.
std::string keepCommandRecord(const UnitPlan& plan, ProductionRecord record);

// Runs `exported` on `record` on this thread: through CallWithImageRanges when `named` names some bytes
// only, so that fill no file gave leaves the flash as it is and is never compared.
uint16_t callExport(uint16_t (*exported)(JobRecord*), JobRecord& record, std::span<const BurnixByteRange> named);

// The 0x00 or 0xFF a part's erased flash reads.
uint8_t erasedValue(const BodyInfo& part);

}  // namespace burnix
