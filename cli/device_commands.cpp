/*
 * Runs the subcommands that drive the writer. Each one takes a Job from the session, wraps one
 * engine step, or the Auto chain, in a UnitPlan, and runs it through runUnit. TerminalObserver
 * prints each step's head and makes the engine call through Session, collecting the call's detail
 * and writer right after it. Commands without an image use simple, and program and verify load
 * their input first through withImage. Options commands capture the record the call leaves through
 * OptionsObserver. runDump bypasses runUnit: it calls the engine, writes the file and keeps the
 * command record itself. Every runUnit call is handed stopRequested() so a stop can end the unit.
 */
#include "cli/device_commands.h"

#include "catalogue/option_words.h"
#include "cli/interrupt.h"
#include "common/byte_sum.h"
#include "common/code_file.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace burnix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// What a unit needs from this run: the part, the record's command, where records and numbers go.
UnitPlan unitPlan(const Session& session, const std::string& command, const JobRecord& record)
{
    UnitPlan plan;
    plan.part = &session.part();
    plan.command = command;
    plan.programVersion = "burnix " BURNIX_VERSION;
    plan.lot = session.lot();
    plan.sink = session.recordSink();
    plan.spool = session.recordSpool();
    // The option words are chosen from the record's part and option flags as they stand when the
    // plan is made.
    plan.optionWords = optionWordsFor(record.bodyIndex, record.optionFlags);
    return plan;
}

// The terminal's view of a unit: a chain's steps as their log records, each call with its progress
// bar; the unit's own outcome is printed by the command once the unit is settled.
class TerminalObserver : public UnitObserver {
public:
    // `chain` decides who prints per-step lines: in an Auto chain each step ends with its own
    // line; in a single unit the command prints the one outcome.
    TerminalObserver(Session& session, bool chain) : session_(session), chain_(chain) {}

    void stepStarting(const UnitStep& step) override { session_.output().head(step.label, chain_); }
    StepCall call(const UnitStep& step, JobRecord& record, std::span<const BurnixByteRange> named) override
    {
        StepCall call;
        // Detail and writer are read straight after this call, so they belong to this step and not
        // a later one.
        call.result = session_.call(step.exported, record, step.streams, named);
        call.detail = session_.lastDetail();
        call.writer = session_.lastWriter();
        return call;
    }
    void stepEnded(const UnitStep& step, const StepCall& call, Clock::duration elapsed) override
    {
        if (!chain_) return;
        Outcome outcome;
        // A step whose call produced no result is shown as failed.
        outcome.result = call.result.value_or(BURNIX_FAIL);
        if (outcome.result != BURNIX_PASS) outcome.detail = session_.failureDetail(outcome.result);
        outcome.fields = {{"step", step.name}};
        session_.output().finish(step.label, std::move(outcome), elapsed, true);
    }

private:
    Session& session_;
    bool chain_;
};

// The outcome a unit's last line or JSON object shows.
Outcome unitOutcome(const Session& session, const UnitOutcome& unit)
{
    Outcome outcome;
    outcome.result = unit.result;
    // A passing unit shows only its result: no detail and no failed-step field.
    if (unit.passed()) return outcome;
    // A step's failure with the engine's own words and advice; a record or a stop with the unit's.
    outcome.detail =
        unit.failedStep && unit.result != kResultRecordFailed ? session.failureDetail(unit.result) : unit.detail;
    if (unit.failedStep) outcome.fields["failedStep"] = unit.failedStep->name;
    return outcome;
}

// One export as a unit of its own, its record written before its outcome is shown.
int single(Session& session, Job& job, const UnitStep& step, std::span<const uint8_t> image = {},
           const std::string& imageFile = {}, SerialPlan* serials = nullptr,
           const std::function<void(Outcome&, const UnitOutcome&)>& fields = {})
{
    UnitPlan plan = unitPlan(session, step.command, *job.record);
    plan.imageFile = imageFile;
    plan.named = job.named;
    plan.serials = serials;
    // zavPath is filled only by loadProject, so only a job from a project carries the project's
    // checksum into the plan.
    if (job.record->zavPath[0]) plan.projectChecksum = job.record->codeChecksum;
    TerminalObserver observer(session, false);
    const UnitStep* chain[] = {&step};
    UnitOutcome unit = runUnit(plan, chain, *job.record, image, observer, &stopRequested());
    Outcome outcome = unitOutcome(session, unit);
    addSerialFields(outcome.fields, unit);
    // The caller's `fields` run after the serial fields are added, so they can add to or overwrite
    // those fields.
    if (fields) fields(outcome, unit);
    return session.output().finish(step.label, std::move(outcome), unit.elapsed);
}

int simple(Session& session, StepId id)
{
    Job job = session.newJob();
    return single(session, job, unitStep(id));
}

int withImage(Session& session, const std::string& file, const InputOptions& input, StepId id, SerialPlan* serials)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, file, input, job, image); status != 0) return status;
    // Serial placement is checked only after the image is loaded, because the check needs the
    // bytes the code file names.
    if (serials)
        if (const int status = checkSerialPlace(*serials, session.part(), namedBytesOf(job), session.output());
            status != 0)
            return status;
    return single(session, job, unitStep(id), image, file, serials, [](Outcome& outcome, const UnitOutcome& unit) {
        if (unit.passed()) {
            // Length and checksum describe what was sent, and they are reported only when the unit
            // passed.
            outcome.fields["codeLength"] = unit.sentLength;
            outcome.fields["codeChecksum"] = unit.sentChecksum;
        }
    });
}

nlohmann::json optionData(const Session& session, const JobRecord& record)
{
    return {{"optionFlags", record.optionFlags}, {"options", session.optionsByName(record)}};
}

// The options a passing options command leaves in the record, for output.
class OptionsObserver : public TerminalObserver {
public:
    using TerminalObserver::TerminalObserver;
    StepCall call(const UnitStep& step, JobRecord& record, std::span<const BurnixByteRange> named) override
    {
        StepCall call = TerminalObserver::call(step, record, named);
        // The record is copied right after the call, so a passing unit can report the options the
        // engine left in it.
        after = record;
        return call;
    }
    JobRecord after{};
};

int optionsUnit(Session& session, Job& job, StepId id)
{
    const UnitStep& step = unitStep(id);
    UnitPlan plan = unitPlan(session, step.command, *job.record);
    OptionsObserver observer(session, false);
    const UnitStep* chain[] = {&step};
    const UnitOutcome unit = runUnit(plan, chain, *job.record, {}, observer, &stopRequested());
    Outcome outcome = unitOutcome(session, unit);
    // On a pass the option data replaces the outcome's fields entirely.
    if (unit.passed()) outcome.fields = optionData(session, observer.after);
    const int status = session.output().finish(step.label, std::move(outcome), unit.elapsed);
    // The options table is printed after the outcome line, and only on a pass.
    if (unit.passed()) session.printOptions(observer.after);
    return status;
}

}  // namespace

int runCheckId(Session& session) { return simple(session, StepId::CheckId); }
int runErase(Session& session) { return simple(session, StepId::Erase); }
int runWholeChipErase(Session& session) { return simple(session, StepId::WholeChipErase); }
int runBlankCheck(Session& session) { return simple(session, StepId::BlankCheck); }

int runProgram(Session& session, const std::string& file, const InputOptions& input, SerialPlan* serials)
{
    return withImage(session, file, input, StepId::Program, serials);
}

int runVerify(Session& session, const std::string& file, const InputOptions& input)
{
    return withImage(session, file, input, StepId::Verify, nullptr);
}

int runDump(Session& session, const std::string& output)
{
    // A file that cannot be written is found out before the whole flash is read.
    if (const int status = checkOutputFile(session.output(), output, {}); status != 0) return status;
    Job job = session.newJob();
    // The buffer starts at the part's full flash size filled with 0xFF, and the record points into
    // it for the engine to fill.
    std::vector<uint8_t> flash(session.part().flashSize, 0xFF);
    job.record->codeData = flash.data();
    job.record->codeLength = static_cast<uint32_t>(flash.size());

    Output& out = session.output();
    const UnitStep& step = unitStep(StepId::Dump);
    out.head(step.label, false);
    const auto start = Clock::now();
    Outcome outcome;
    outcome.result = session.call(step.exported, job, true);
    if (outcome.result == BURNIX_PASS) {
        // The file holds only as many bytes as the engine reports in codeLength, and the checksum
        // covers those same bytes.
        flash.resize(job.record->codeLength);
        outcome.fields = optionData(session, *job.record);
        outcome.fields["codeLength"] = flash.size();
        outcome.fields["codeChecksum"] = byteSum(flash);
        if (const std::string error = writeOutputFile(output, flash); !error.empty()) {
            // The target was read, but the operator has no file: that is no pass.
            outcome.result = BURNIX_FAIL;
            outcome.message = TextOf(Text::SaveFileError, session.language());
            outcome.detail = output + ": " + error;
            outcome.exitCode = kExitCantCreate;
        }
    } else {
        outcome.detail = session.failureDetail(outcome.result);
    }
    // The line's record of what was read from which writer.
    CommandRecord record{step.command,         job.record.get(),    {}, output, outcome.result,
                         session.lastDetail(), Clock::now() - start};
    // The read bytes go into the record only on a pass, and a write failure's detail replaces the
    // engine's detail in the record.
    if (outcome.result == BURNIX_PASS) record.image = flash;
    if (outcome.exitCode == kExitCantCreate) record.detail = outcome.detail;
    if (const std::string problem = keepCommandRecord(session, record); !problem.empty()) {
        // A record that cannot be kept overrides every earlier result, including a pass and a
        // write failure, and its problem becomes the detail.
        outcome.result = kResultRecordFailed;
        outcome.message.clear();
        outcome.exitCode = -1;
        outcome.detail = problem;
    }
    // `pass` is taken before `outcome` is moved, so a record failure also stops the options table
    // from printing.
    const bool pass = outcome.result == BURNIX_PASS;
    const int status = out.finish(step.label, std::move(outcome), Clock::now() - start);
    if (pass) session.printOptions(*job.record);
    return status;
}

int runOptionsRead(Session& session)
{
    Job job = session.newJob();
    return optionsUnit(session, job, StepId::ReadOptions);
}

int runOptionsWrite(Session& session, const std::vector<std::string>& assignments, bool fromDefaults)
{
    Output& out = session.output();
    // With neither --set nor --defaults there is nothing to write, so the writer is never touched.
    if (assignments.empty() && !fromDefaults)
        return out.refuse(kExitUsage, "options write: give --set NAME=0|1 to change options, or --defaults");
    Job job = session.newJob();
    // Check the names before the writer is touched.
    if (const std::string error = session.applyOptionAssignments(*job.record, assignments); !error.empty())
        return out.refuse(kExitUsage, error);
    if (!fromDefaults) {
        // The target's other options stay as they are: read them first, then change only the named ones.
        const auto start = Clock::now();
        // The read overwrites the record's options with the target's, which is why the assignments
        // are applied again on the next step. Its failure is shown under the read-options label,
        // and nothing is written.
        const uint16_t read = session.call(ReadOptions, job, false);
        if (read != BURNIX_PASS) {
            Outcome outcome{read, {}, session.failureDetail(read)};
            out.head(Text::ReadOptions, false);
            return out.finish(Text::ReadOptions, std::move(outcome), Clock::now() - start);
        }
        // Reapplied on the options just read, so only the named options change. The names already
        // passed the check above, so the result is not checked again.
        session.applyOptionAssignments(*job.record, assignments);
    }
    return optionsUnit(session, job, StepId::WriteOptions);
}

nlohmann::json autoStepList(uint8_t mask)
{
    // A mask bit that no chain step names is listed as its hexadecimal value so it is not dropped
    // silently: with 0x80 unnamed, the list ends with "0x80".
    nlohmann::json names = nlohmann::json::array();
    uint8_t named = 0;
    for (const UnitStep* step : autoChain(mask)) {
        names.push_back(step->name);
        named |= step->bit;
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (!(mask & ~named & (1u << bit))) continue;
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", 1u << bit);
        names.push_back(text);
    }
    return names;
}

std::string autoStepNames(uint8_t mask)
{
    std::string text;
    for (const UnitStep* step : autoChain(mask)) text += (text.empty() ? "" : ", ") + std::string(step->name);
    return text;
}

std::optional<uint8_t> parseAutoSteps(const std::string& list, std::string& error)
{
    uint8_t mask = 0;
    std::stringstream stream(list);
    std::string name;
    const std::string known = autoStepNames();
    // Empty items are skipped, so "program,,verify," reads as two steps. A repeated name sets the
    // same bit again.
    while (std::getline(stream, name, ',')) {
        if (name.empty()) continue;
        const UnitStep* step = autoStepNamed(name);
        if (!step) {
            error = "--steps " + list + ": no step \"" + name + "\" (the steps: " + known + ")";
            return std::nullopt;
        }
        mask |= step->bit;
    }
    // A list made only of commas or empty text leaves the mask at 0 and is refused.
    if (mask == 0) {
        error = "--steps " + list + ": name at least one step (" + known + ")";
        return std::nullopt;
    }
    return mask;
}

int runAuto(Session& session, const std::string& file, const InputOptions& input,
            const std::optional<std::string>& steps, const std::vector<std::string>& assignments, SerialPlan* serials)
{
    Output& out = session.output();
    Job job = session.newJob();
    std::vector<uint8_t> image;
    const bool project = codeFileKind(file) == CodeFileKind::Project;
    // A project is one truth: its part, options and steps are what the units get.
    if (project && (steps || !assignments.empty()))
        return out.refuse(kExitUsage, file + ": a project brings its own steps and options",
                          "leave out --steps and --set, or save a project with them (burnix zav save)");
    if (const int status = loadJobInput(session, file, input, job, image); status != 0) return status;
    if (steps) {
        std::string error;
        const auto mask = parseAutoSteps(*steps, error);
        if (!mask) return out.refuse(kExitUsage, error);
        // A given --steps replaces the loaded mask rather than adding to it.
        job.record->autoStepMask = *mask;
    }
    if (const std::string error = session.applyOptionAssignments(*job.record, assignments); !error.empty())
        return out.refuse(kExitUsage, error);
    // Assignments that no step would write are refused rather than dropped silently.
    if (!assignments.empty() && !(job.record->autoStepMask & BURNIX_STEP_WRITE_OPTIONS))
        return out.refuse(kExitUsage, "--set: only the write-options step writes options, and --steps leaves it out",
                          "add write-options to --steps, or leave out --set");
    // Only the low six bits count here: a mask with none of them set has nothing for Auto to run.
    if ((job.record->autoStepMask & 0x3F) == 0)
        return out.refuse(kExitBadInput, file + ": the project has no Auto step to run");
    if (serials)
        if (const int status = checkSerialPlace(*serials, session.part(), namedBytesOf(job), out); status != 0)
            return status;

    UnitPlan plan = unitPlan(session, "auto", *job.record);
    plan.imageFile = file;
    plan.named = job.named;
    plan.serials = serials;
    if (project) plan.projectChecksum = job.record->codeChecksum;
    TerminalObserver observer(session, true);
    out.autoStart();
    // The chain is built from the final mask, after --steps and the checks above. autoStart and
    // autoEnd bracket the whole run.
    const UnitOutcome unit =
        runUnit(plan, autoChain(job.record->autoStepMask), *job.record, image, observer, &stopRequested());
    Outcome outcome = unitOutcome(session, unit);
    // Unlike a single program step, Auto reports the sent length and checksum whether the unit
    // passed or not.
    outcome.fields["codeLength"] = unit.sentLength;
    outcome.fields["codeChecksum"] = unit.sentChecksum;
    addSerialFields(outcome.fields, unit);
    return out.autoEnd(std::move(outcome), unit.elapsed);
}

}  // namespace burnix::cli
