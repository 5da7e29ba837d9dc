#include "cli/device_commands.h"

#include "common/byte_sum.h"
#include "common/code_file.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace burnix::cli {
namespace {

using Clock = std::chrono::steady_clock;

using Step = AutoStep;

// The Auto steps in the order they run.
constexpr std::array<Step, 6> kAutoSteps{{
    {BURNIX_STEP_WHOLE_CHIP_ERASE, "whole-chip-erase", Text::WholeChipErase, &WholeChipErase, false},
    {BURNIX_STEP_ERASE, "erase", Text::Erase, &Erase, false},
    {BURNIX_STEP_BLANK_CHECK, "blank-check", Text::BlankCheck, &BlankCheck, true},
    {BURNIX_STEP_PROGRAM, "program", Text::Program, &Program, true},
    {BURNIX_STEP_VERIFY, "verify", Text::Verify, &Verify, true},
    {BURNIX_STEP_WRITE_OPTIONS, "write-options", Text::WriteOptions, &WriteOptions, false},
}};

using Fields = nlohmann::json (*)(const Session&, const JobRecord&);

// Runs one export as a log record: the head, the call, the outcome with the engine's reason.
// Returns the result code; `exitCode` gets the exit status the record reports.
uint16_t runRecord(Session& session, Job& job, Text name, uint16_t (*exported)(JobRecord*), bool long_,
                   int* exitCode = nullptr, bool autoStep = false, Fields fields = nullptr,
                   nlohmann::json extra = nlohmann::json::object(), UnitReport* unit = nullptr)
{
    Output& out = session.output();
    out.head(name, autoStep);
    const auto start = Clock::now();
    const uint16_t code = session.call(exported, job, long_);
    Outcome outcome;
    outcome.result = code;
    outcome.fields = std::move(extra);
    if (code == BURNIX_PASS && fields) outcome.fields.update(fields(session, *job.record));
    if (code != BURNIX_PASS) outcome.detail = session.failureDetail(code);
    if (unit) {
        unit->result = code;
        unit->detail = outcome.detail;
        unit->elapsed = Clock::now() - start;
        unit->writer = session.lastWriter();
    }
    const int status = out.finish(name, std::move(outcome), Clock::now() - start, autoStep);
    if (exitCode) *exitCode = status;
    return code;
}

// Appends the command's production record when the line keeps one. The command's own exit status,
// or 73 when the record could not be written (the unit is then not accounted for).
int keepRecord(Session& session, const UnitReport& unit, int status)
{
    RecordSink* sink = session.recordSink();
    if (!sink) return status;
    try {
        sink->append(productionRecord(session.part(), unit));
        return status;
    } catch (const StoreError& e) {
        std::fprintf(stderr, "burnix: the production record was not written: %s\n", e.what());
        return kExitCantCreate;
    }
}

int simple(Session& session, const char* command, Text name, uint16_t (*exported)(JobRecord*), bool long_)
{
    Job job = session.newJob();
    int status = 0;
    UnitReport unit = unitReport(session, command, *job.record);
    runRecord(session, job, name, exported, long_, &status, false, nullptr, nlohmann::json::object(), &unit);
    return keepRecord(session, unit, status);
}

// Reserves the unit's serial number and lays it into the image the record points at. 0, or the exit
// status after the refusal.
int reserveSerial(Session& session, SerialPlan* serials, Job& job, std::vector<uint8_t>& image,
                  std::optional<SerialReservation>& serial)
{
    if (!serials) return 0;
    if (const int status = checkSerialPlace(*serials, session.part(), session.output()); status != 0) return status;
    try {
        serial.emplace(*serials, image, session.part());
    } catch (const StoreError& e) {
        return session.output().refuse(kExitCantCreate, e.what());
    }
    job.record->codeData = image.data();
    job.record->codeLength = static_cast<uint32_t>(image.size());
    return 0;
}

// Settles the unit's number by its outcome; the exit status, 73 when the counter could not be written.
int settleSerial(std::optional<SerialReservation>& serial, bool passed, int status)
{
    if (!serial) return status;
    try {
        serial->settle(passed);
        return status;
    } catch (const StoreError& e) {
        std::fprintf(stderr, "burnix: %s\n", e.what());
        return status == 0 ? kExitCantCreate : status;
    }
}

// The unit's record and the settling of its number, in the order the plan's store wants (see
// SerialPlan): a number is used up only by a unit that passed, and, with a store, only with its record.
int finishUnit(Session& session, const UnitReport& unit, std::optional<SerialReservation>& serial,
               const SerialPlan* serials, int status)
{
    const bool passed = unit.result == BURNIX_PASS;
    if (!serials || !serials->settledByRecord) return keepRecord(session, unit, settleSerial(serial, passed, status));
    const int recorded = keepRecord(session, unit, status);
    return settleSerial(serial, passed && recorded == status, recorded);
}

int withImage(Session& session, const std::string& file, const InputOptions& input, const char* command, Text name,
              uint16_t (*exported)(JobRecord*), SerialPlan* serials)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, file, input, job, image); status != 0) return status;
    std::optional<SerialReservation> serial;
    if (const int status = reserveSerial(session, serials, job, image, serial); status != 0) return status;
    UnitReport unit = unitReport(session, command, *job.record);
    unit.imageFile = file;
    int status = 0;
    runRecord(
        session, job, name, exported, true, &status, false,
        [](const Session&, const JobRecord& r) {
            const std::span<const uint8_t> sent(r.codeData, r.codeLength);
            return nlohmann::json{{"codeLength", r.codeLength}, {"codeChecksum", byteSum(sent)}};
        },
        serial && serial->number() ? nlohmann::json{{"serialNumber", *serial->number()}, {"serial", serial->text()}}
                                   : nlohmann::json::object(),
        &unit);
    unit.image = image;
    if (serial) noteSerial(unit, *serial);
    return finishUnit(session, unit, serial, serials, status);
}

nlohmann::json optionData(const Session& session, const JobRecord& record)
{
    return {{"optionFlags", record.optionFlags}, {"options", session.optionsByName(record)}};
}

std::string lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int runCheckId(Session& session) { return simple(session, "check-id", Text::CheckId, &CheckID, false); }
int runErase(Session& session) { return simple(session, "erase", Text::Erase, &Erase, false); }
int runWholeChipErase(Session& session)
{
    return simple(session, "whole-chip-erase", Text::WholeChipErase, &WholeChipErase, false);
}
int runBlankCheck(Session& session) { return simple(session, "blank-check", Text::BlankCheck, &BlankCheck, true); }

int runProgram(Session& session, const std::string& file, const InputOptions& input, SerialPlan* serials)
{
    return withImage(session, file, input, "program", Text::Program, &Program, serials);
}

int runVerify(Session& session, const std::string& file, const InputOptions& input)
{
    return withImage(session, file, input, "verify", Text::Verify, &Verify, nullptr);
}

int runDump(Session& session, const std::string& output)
{
    // A file that cannot be written is found out before the whole flash is read.
    if (const int status = checkOutputFile(session.output(), output, {}); status != 0) return status;
    Job job = session.newJob();
    std::vector<uint8_t> flash(session.part().flashSize, 0xFF);
    job.record->codeData = flash.data();
    job.record->codeLength = static_cast<uint32_t>(flash.size());

    Output& out = session.output();
    out.head(Text::DumpTarget, false);
    const auto start = Clock::now();
    Outcome outcome;
    outcome.result = session.call(DumpTarget, job, true);
    if (outcome.result == BURNIX_PASS) {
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
    const bool pass = outcome.result == BURNIX_PASS;
    const int status = out.finish(Text::DumpTarget, std::move(outcome), Clock::now() - start);
    if (pass) session.printOptions(*job.record);
    return status;
}

int runOptionsRead(Session& session)
{
    Job job = session.newJob();
    int status = 0;
    UnitReport unit = unitReport(session, "options read", *job.record);
    const uint16_t code = runRecord(session, job, Text::ReadOptions, &ReadOptions, false, &status, false, optionData,
                                    nlohmann::json::object(), &unit);
    if (code == BURNIX_PASS) session.printOptions(*job.record);
    return keepRecord(session, unit, status);
}

int runOptionsWrite(Session& session, const std::vector<std::string>& assignments, bool fromDefaults)
{
    Output& out = session.output();
    if (assignments.empty() && !fromDefaults)
        return out.refuse(kExitUsage, "options write: give --set NAME=0|1 to change options, or --defaults");
    Job job = session.newJob();
    // Check the names before the writer is touched.
    if (const std::string error = session.applyOptionAssignments(*job.record, assignments); !error.empty())
        return out.refuse(kExitUsage, error);
    if (!fromDefaults) {
        // The target's other options stay as they are: read them first, then change only the named ones.
        const auto start = Clock::now();
        const uint16_t read = session.call(ReadOptions, job, false);
        if (read != BURNIX_PASS) {
            Outcome outcome{read, {}, session.failureDetail(read)};
            out.head(Text::ReadOptions, false);
            return out.finish(Text::ReadOptions, std::move(outcome), Clock::now() - start);
        }
        session.applyOptionAssignments(*job.record, assignments);
    }
    int status = 0;
    UnitReport unit = unitReport(session, "options write", *job.record);
    const uint16_t code = runRecord(session, job, Text::WriteOptions, &WriteOptions, false, &status, false, optionData,
                                    nlohmann::json::object(), &unit);
    if (code == BURNIX_PASS) session.printOptions(*job.record);
    return keepRecord(session, unit, status);
}

std::optional<uint8_t> parseAutoSteps(const std::string& list, std::string& error)
{
    uint8_t mask = 0;
    std::stringstream stream(list);
    std::string name;
    std::string known;
    for (const Step& step : kAutoSteps) known += std::string(known.empty() ? "" : ", ") + step.name;
    while (std::getline(stream, name, ',')) {
        if (name.empty()) continue;
        const auto step =
            std::find_if(kAutoSteps.begin(), kAutoSteps.end(), [&](const Step& s) { return lower(name) == s.name; });
        if (step == kAutoSteps.end()) {
            error = "--steps " + list + ": no step \"" + name + "\" (the steps: " + known + ")";
            return std::nullopt;
        }
        mask |= step->bit;
    }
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
        job.record->autoStepMask = *mask;
    }
    if (const std::string error = session.applyOptionAssignments(*job.record, assignments); !error.empty())
        return out.refuse(kExitUsage, error);
    if ((job.record->autoStepMask & 0x3F) == 0)
        return out.refuse(kExitBadInput, file + ": the project has no Auto step to run");
    std::optional<SerialReservation> serial;
    if (const int status = reserveSerial(session, serials, job, image, serial); status != 0) return status;

    const auto start = Clock::now();
    UnitReport unit = unitReport(session, "auto", *job.record);
    unit.imageFile = file;
    out.autoStart();
    uint16_t code = BURNIX_PASS;
    for (const Step& step : kAutoSteps) {
        if (!(job.record->autoStepMask & step.bit)) continue;
        // Every step that sends code gets the whole buffer afresh.
        job.record->codeData = image.data();
        job.record->codeLength = static_cast<uint32_t>(image.size());
        job.record->imageAddress = 0;
        code = runRecord(session, job, step.text, step.exported, step.long_, nullptr, true, nullptr,
                         {{"step", step.name}}, &unit);
        if (code != BURNIX_PASS) {
            unit.detail = std::string(step.name) + ": " +
                          (unit.detail.empty() ? resultText(code, Language::English) : unit.detail);
            break;
        }
    }
    Outcome outcome;
    outcome.result = code;
    outcome.fields = {{"codeLength", image.size()}, {"codeChecksum", byteSum(image)}};
    if (serial && serial->number()) {
        outcome.fields["serialNumber"] = *serial->number();
        outcome.fields["serial"] = serial->text();
    }
    unit.elapsed = Clock::now() - start;
    unit.image = image;
    if (serial) noteSerial(unit, *serial);
    int status = out.autoEnd(std::move(outcome), unit.elapsed);
    unit.result = code;
    return finishUnit(session, unit, serial, serials, status);
}

std::span<const AutoStep> autoSteps() { return kAutoSteps; }

}  // namespace burnix::cli
