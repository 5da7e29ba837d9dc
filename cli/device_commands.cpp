#include "cli/device_commands.h"

#include "common/code_file.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace burnix::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    uint8_t bit;
    const char* name;  // on the command line
    Text text;         // in the log
    uint16_t (*exported)(JobRecord*);
    bool long_;        // runs with a progress bar
};

// The Auto steps in the order they run.
constexpr std::array<Step, 6> kAutoSteps{{
    {BURNIX_STEP_WHOLE_CHIP_ERASE, "whole-chip-erase", Text::WholeChipErase, &WholeChipErase, false},
    {BURNIX_STEP_ERASE, "erase", Text::Erase, &Erase, false},
    {BURNIX_STEP_BLANK_CHECK, "blank-check", Text::BlankCheck, &BlankCheck, true},
    {BURNIX_STEP_PROGRAM, "program", Text::Program, &Program, true},
    {BURNIX_STEP_VERIFY, "verify", Text::Verify, &Verify, true},
    {BURNIX_STEP_WRITE_OPTIONS, "write-options", Text::WriteOptions, &WriteOptions, false},
}};

// Runs one export and reports it. Returns the result code.
uint16_t runReported(Session& session, Job& job, Text name, uint16_t (*exported)(JobRecord*), bool long_,
                     bool autoStep = false, nlohmann::json (*data)(const Session&, const JobRecord&) = nullptr)
{
    const auto start = Clock::now();
    const uint16_t code = session.call(exported, job, long_);
    nlohmann::json extra = nlohmann::json::object();
    if (data && code == BURNIX_PASS) extra = data(session, *job.record);
    session.report(name, code, Clock::now() - start, extra, autoStep);
    return code;
}

int simple(Session& session, Text name, uint16_t (*exported)(JobRecord*), bool long_)
{
    Job job = session.newJob();
    return exitStatusOf(runReported(session, job, name, exported, long_));
}

int withImage(Session& session, const std::string& file, const AreaOptions& area, Text name,
              uint16_t (*exported)(JobRecord*))
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, file, area, job, image); status != 0) return status;
    return exitStatusOf(runReported(session, job, name, exported, true));
}

nlohmann::json optionData(const Session& session, const JobRecord& record)
{
    return {{"optionFlags", record.optionFlags}, {"options", session.optionsByName(record)}};
}


}  // namespace

int runCheckId(Session& session) { return simple(session, Text::CheckId, &CheckID, false); }
int runErase(Session& session) { return simple(session, Text::Erase, &Erase, false); }
int runWholeChipErase(Session& session) { return simple(session, Text::WholeChipErase, &WholeChipErase, false); }
int runBlankCheck(Session& session) { return simple(session, Text::BlankCheck, &BlankCheck, true); }

int runProgram(Session& session, const std::string& file, const AreaOptions& area)
{
    return withImage(session, file, area, Text::Program, &Program);
}

int runVerify(Session& session, const std::string& file, const AreaOptions& area)
{
    return withImage(session, file, area, Text::Verify, &Verify);
}

int runDump(Session& session, const std::string& output)
{
    Job job = session.newJob();
    std::vector<uint8_t> flash(session.part().flashSize, 0xFF);
    job.record->codeData = flash.data();
    job.record->codeLength = static_cast<uint32_t>(flash.size());
    const uint16_t code = runReported(session, job, Text::DumpTarget, &DumpTarget, true, false,
                                      [](const Session& s, const JobRecord& r) {
                                          nlohmann::json data = optionData(s, r);
                                          data["codeLength"] = r.codeLength;
                                          data["checksum"] = codeChecksum({r.codeData, r.codeLength});
                                          return data;
                                      });
    if (code != BURNIX_PASS) return exitStatusOf(code);
    flash.resize(job.record->codeLength);
    if (!writeOutputFile(output, flash)) return kExitCantCreate;
    session.printOptions(*job.record);
    return 0;
}

int runOptionsRead(Session& session)
{
    Job job = session.newJob();
    const uint16_t code = runReported(session, job, Text::ReadOptions, &ReadOptions, false, false, optionData);
    if (code == BURNIX_PASS) session.printOptions(*job.record);
    return exitStatusOf(code);
}

int runOptionsWrite(Session& session, const std::vector<std::string>& assignments)
{
    Job job = session.newJob();
    if (!session.applyOptionAssignments(*job.record, assignments)) return kExitUsage;
    return exitStatusOf(runReported(session, job, Text::WriteOptions, &WriteOptions, false, false, optionData));
}

std::optional<uint8_t> parseAutoSteps(const std::string& list)
{
    uint8_t mask = 0;
    std::stringstream stream(list);
    std::string name;
    while (std::getline(stream, name, ',')) {
        if (name.empty()) continue;
        const auto step = std::find_if(kAutoSteps.begin(), kAutoSteps.end(), [&](const Step& s) { return name == s.name; });
        if (step == kAutoSteps.end()) return std::nullopt;
        mask |= step->bit;
    }
    return mask;
}

int runAuto(Session& session, const std::string& file, const AreaOptions& area, const std::string& steps,
            const std::vector<std::string>& assignments)
{
    // A project brings its part, options and steps; what the command line says goes over them.
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, file, area, job, image); status != 0) return status;
    if (!steps.empty()) {
        const auto mask = parseAutoSteps(steps);
        if (!mask) {
            std::fprintf(stderr,
                         "burnix: --steps %s: use whole-chip-erase, erase, blank-check, program, verify, write-options\n",
                         steps.c_str());
            return kExitUsage;
        }
        job.record->autoStepMask = *mask;
    }
    if (!session.applyOptionAssignments(*job.record, assignments)) return kExitUsage;

    const auto start = Clock::now();
    session.autoStart();
    uint16_t code = BURNIX_PASS;
    for (const Step& step : kAutoSteps) {
        if (!(job.record->autoStepMask & step.bit)) continue;
        // Every step that sends code gets the whole buffer afresh.
        job.record->codeData = image.data();
        job.record->codeLength = static_cast<uint32_t>(image.size());
        job.record->imageAddress = 0;
        code = runReported(session, job, step.text, step.exported, step.long_, true);
        if (code != BURNIX_PASS) break;
    }
    session.autoEnd(code, Clock::now() - start);
    return exitStatusOf(code);
}

}  // namespace burnix::cli
