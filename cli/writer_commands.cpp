/*
 * Lists the connected writers and runs gang programming across several of them. runWriters asks
 * the bus once, with firmware handshakes, and prints either a table or one JSON record. runGang
 * first checks --steps and --writers against --writer, loads the job and image once, and matches
 * the named serials against the connected writers. It then starts one thread per writer; each
 * selects its writer, copies the prototype record with a status word of its own, and runs the unit
 * chain. A mutex-guarded report prints or collects each unit as it finishes, and after all threads
 * join, an interrupt or the first failure in chosen order sets the run's status.
 */
#include "cli/writer_commands.h"

#include "catalogue/option_words.h"
#include "cli/device_commands.h"
#include "cli/interrupt.h"
#include "common/code_file.h"
#include "common/log_record.h"
#include "link/protocol.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace burnix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// ListWriters returns how many writers it found even when the array is too small. The loop grows
// the array to that count and asks again, so 20 writers mean one retry at 20 slots, which then
// fits.
std::vector<BurnixWriterInfo> connectedWriters(bool askFirmware)
{
    // One look at the bus (with its handshakes) is enough unless more writers are there than room.
    std::vector<BurnixWriterInfo> writers(16);
    int32_t count = 0;
    while ((count = ListWriters(writers.data(), static_cast<int32_t>(writers.size()), askFirmware ? 1 : 0)) >
           static_cast<int32_t>(writers.size()))
        writers.resize(static_cast<size_t>(count));
    // Trims unused slots, so 3 writers found leave 3 of the 16 entries. A negative count leaves
    // the list empty.
    writers.resize(static_cast<size_t>(std::max(count, 0)));
    return writers;
}

// Zero-pads to `digits` uppercase hex digits, so hex(0x483, 4) gives "0483". A uint32_t needs at
// most 8 digits, which fits the 16-byte buffer.
std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Joins the serials with ", ", so two writers A1 and B2 give "connected: A1, B2". This is used as
// the hint when a named serial is unknown or nothing can run.
std::string serialList(const std::vector<BurnixWriterInfo>& writers)
{
    std::string list;
    for (const BurnixWriterInfo& writer : writers) list += std::string(list.empty() ? "" : ", ") + writer.serial;
    return list.empty() ? "no writer is connected" : "connected: " + list;
}

}  // namespace

int runWriters(const GlobalOptions& options, Output& out)
{
    // Overwrites any BURNIX_WRITER already set, because the third argument is 1, before the bus is
    // listed.
    if (options.simulate) setenv("BURNIX_WRITER", "simulator", 1);
    // True asks each writer for its firmware versions, which fill the version fields below.
    const std::vector<BurnixWriterInfo> writers = connectedWriters(true);
    if (out.json()) {
        nlohmann::json list = nlohmann::json::array();
        for (const BurnixWriterInfo& w : writers) {
            nlohmann::json entry = {{"serial", jsonSafe(w.serial)},
                                    {"path", jsonSafe(w.path)},
                                    {"vendorId", hex(w.vendorId, 4)},
                                    {"productId", hex(w.productId, 4)},
                                    {"busy", w.busy != 0},
                                    {"loader", w.productId == protocol::kLoaderProductId}};
            // A main version of zero means no versions were read, so both firmware fields are left
            // out.
            if (w.mainVersion) {
                entry["mainFirmware"] = hex(w.mainVersion, 8);
                entry["subFirmware"] = hex(w.subVersion, 4);
            }
            list.push_back(std::move(entry));
        }
        out.emit({{"label", "Writers"},
                  {"result", writers.empty() ? BURNIX_NO_WRITER : BURNIX_PASS},
                  {"message", writers.empty() ? "no writer is connected" : std::to_string(writers.size()) + " writers"},
                  {"writers", list}},
                 writers.empty() ? exitStatusOf(BURNIX_NO_WRITER) : 0);
    } else if (writers.empty()) {
        std::printf("No writer is connected (run `burnix doctor` to see why).\n");
    } else {
        std::printf("%-16s %-9s %-10s %-6s %-5s %s\n", "SERIAL", "USB", "MAIN FW", "SUB FW", "STATE", "PATH");
        for (const BurnixWriterInfo& w : writers) {
            const std::string usb = hex(w.vendorId, 4) + ":" + hex(w.productId, 4);
            const bool loader = w.productId == protocol::kLoaderProductId;
            // An empty serial shows as "(none)". For STATE, busy wins over the loader product id
            // (fwupd); otherwise the writer is ready.
            std::printf("%-16s %-9s %-10s %-6s %-5s %s\n", w.serial[0] ? w.serial : "(none)", usb.c_str(),
                        w.mainVersion ? hex(w.mainVersion, 8).c_str() : "-",
                        w.mainVersion ? hex(w.subVersion, 4).c_str() : "-",
                        w.busy   ? "busy"
                        : loader ? "fwupd"
                                 : "ready",
                        w.path);
        }
    }
    // Text mode gives the same exit status as the JSON record: nonzero only when no writer was
    // found.
    return writers.empty() ? exitStatusOf(BURNIX_NO_WRITER) : 0;
}

int runGang(Session& session, const GangOptions& options, SerialPlan* serials)
{
    Output& out = session.output();
    // Only auto runs a chain of steps, so --steps with program or verify is a usage error.
    if (options.steps && options.mode != "auto")
        return out.refuse(kExitUsage, "--steps: gang " + options.mode + " runs its own step only",
                          "use gang auto --steps " + *options.steps);
    // A project is one truth: its steps are what the units get.
    if (options.steps && codeFileKind(options.file) == CodeFileKind::Project)
        return out.refuse(kExitUsage, options.file + ": a project brings its own steps",
                          "leave out --steps, or save a project with them (burnix zav save)");
    // A --steps text that parseAutoSteps cannot read stops the run with its own error text.
    std::optional<uint8_t> chosenSteps;
    if (options.steps) {
        std::string error;
        chosenSteps = parseAutoSteps(*options.steps, error);
        if (!chosenSteps) return out.refuse(kExitUsage, error);
    }
    // Which writers the command line names: --writers, else the one writer --writer names.
    if (options.writers && options.writerGiven && !options.writer.empty() && *options.writers != "all") {
        // This check applies only when --writer itself named a writer and --writers is a list. A
        // writer named only by the environment is not checked against the list.
        std::stringstream list(*options.writers);
        bool named = false;
        for (std::string serial; std::getline(list, serial, ',');) named = named || serial == options.writer;
        if (!named)
            return out.refuse(
                kExitUsage,
                "--writer " + options.writer + " and --writers " + *options.writers + " name different writers",
                "give one of them, or name " + options.writer + " in --writers");
    }
    // Resolution order: --writers, else the single named writer, else "all".
    const std::string writers = options.writers ? *options.writers : options.writer.empty() ? "all" : options.writer;

    // The image and the job are loaded once; every writer gets a copy.
    Job job = session.newJob();
    std::vector<uint8_t> image;
    // Any nonzero status from loading is returned as it is, before any writer is touched.
    if (const int status = loadJobInput(session, options.file, options.input, job, image); status != 0) return status;
    // --steps replaces the record's Auto mask, so the prototype and every copy of it carry it.
    if (chosenSteps) job.record->autoStepMask = *chosenSteps;
    uint8_t steps = BURNIX_STEP_PROGRAM;
    if (options.mode == "verify") steps = BURNIX_STEP_VERIFY;
    // Only the low six bits of the Auto mask count, so a mask of 0x4F runs the steps of 0x0F.
    if (options.mode == "auto") steps = job.record->autoStepMask & 0x3F;
    if (steps == 0) return out.refuse(kExitBadInput, options.file + ": the project has no Auto step to run");
    const std::vector<const UnitStep*> chain = autoChain(steps);
    // The serial plan is checked against the part and the named bytes only when programming is
    // among the steps.
    if (serials && steps & BURNIX_STEP_PROGRAM)
        if (const int status = checkSerialPlace(*serials, session.part(), namedBytesOf(job), out); status != 0)
            return status;

    // Which writers: all connected, or those named, in the order named.
    const std::vector<BurnixWriterInfo> connected = connectedWriters(false);
    std::vector<std::string> chosen;
    // "all" takes every connected writer in bus order.
    if (writers == "all") {
        for (const BurnixWriterInfo& writer : connected) chosen.push_back(writer.serial);
    } else {
        std::stringstream list(writers);
        for (std::string serial; std::getline(list, serial, ',');) {
            // Empty items are skipped, so "A,,B" names A and B.
            if (serial.empty()) continue;
            const bool known = std::any_of(connected.begin(), connected.end(),
                                           [&](const BurnixWriterInfo& w) { return serial == w.serial; });
            // One unknown serial refuses the whole run before any writer starts.
            if (!known)
                return out.refuse(exitStatusOf(BURNIX_NO_WRITER), "no writer with serial number " + serial,
                                  serialList(connected), nlohmann::json::object(), BURNIX_NO_WRITER);
            // A repeated serial keeps its first place, so "B,A,B" runs B then A.
            if (std::find(chosen.begin(), chosen.end(), serial) == chosen.end()) chosen.push_back(serial);
        }
    }
    // Reached with "all" and nothing connected, or with a list made only of commas.
    if (chosen.empty())
        return out.refuse(exitStatusOf(BURNIX_NO_WRITER), "no writer to run", serialList(connected),
                          nlohmann::json::object(), BURNIX_NO_WRITER);

    // One plan is shared by every thread. The threads read it and never change it.
    UnitPlan plan;
    plan.part = &session.part();
    plan.command = "gang " + options.mode;
    plan.programVersion = "burnix " BURNIX_VERSION;
    plan.lot = session.lot();
    plan.imageFile = options.file;
    plan.named = job.named;
    plan.sink = session.recordSink();
    plan.spool = session.recordSpool();
    plan.serials = serials;
    plan.optionWords = optionWordsFor(job.record->bodyIndex, job.record->optionFlags);
    // A checksum is recorded only when the record carries a project path.
    if (job.record->zavPath[0]) plan.projectChecksum = job.record->codeChecksum;

    const Text label = options.mode == "verify" ? Text::Verify : options.mode == "auto" ? Text::Auto : Text::Program;
    // Sized before any thread starts, so each thread writes only its own slot and needs no lock.
    std::vector<UnitOutcome> units(chosen.size());
    // Guards both the printed lines and the shared `objects` array.
    std::mutex printing;
    nlohmann::json objects = nlohmann::json::array();
    // Each unit is shown once its record and number are settled.
    const auto report = [&](const std::string& writer, const UnitOutcome& unit) {
        const std::lock_guard guard(printing);
        const std::string message =
            unit.passed() ? TextOf(Text::Pass, out.language()) : resultText(unit.result, out.language());
        // In JSON mode nothing is printed per unit. Objects pile up in finishing order and are
        // reordered at the end.
        if (out.json()) {
            nlohmann::json object = {
                {"writer", writer},
                {"label", TextOf(label, out.language())},
                {"result", unit.result},
                {"message", message},
                {"exitCode", exitStatusOf(unit.result)},
                {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(unit.elapsed).count()}};
            if (unit.failedStep) object["failedStep"] = unit.failedStep->name;
            if (!unit.detail.empty()) object["detail"] = jsonSafe(unit.detail);
            addSerialFields(object, unit);
            objects.push_back(std::move(object));
            return;
        }
        // The line reads: writer, label, "=>" and the result text, an optional serial note, then
        // the elapsed time.
        std::string line = writer + "  " + TextOf(label, out.language()) + " =>" + message;
        if (const std::string serial = serialNote(unit); !serial.empty()) line += "  (" + serial + ")";
        line += logrecord::timeSuffix(std::chrono::duration<double>(unit.elapsed).count());
        std::printf("%s\n", line.c_str());
        if (!unit.detail.empty()) std::printf("%s\n", logrecord::reasonLine(unit.detail).c_str());
        // Flushing shows each writer's line as soon as it finishes, not when the run ends.
        std::fflush(stdout);
    };

    const auto gangStart = Clock::now();
    // The prototype is taken after the step mask is settled, so every copy carries it.
    const JobRecord prototype = *job.record;
    const auto runOne = [&](size_t index) {
        // The writer is selected on this unit's own thread, just before its unit runs.
        SelectWriter(chosen[index].c_str());
        // Every writer's record has a status word of its own.
        int16_t status = 0;
        JobRecord record = prototype;
        record.statusWord = &status;
        UnitObserver observer;
        // Passing the stop flag lets an interrupt end each writer's unit.
        units[index] = runUnit(plan, chain, record, image, observer, &stopRequested());
        report(chosen[index], units[index]);
    };

    std::vector<std::thread> threads;
    // All threads start before any is joined, so the writers run at the same time.
    for (size_t i = 0; i < chosen.size(); ++i) threads.emplace_back(runOne, i);
    for (std::thread& thread : threads) thread.join();

    size_t passed = 0;
    int status = 0;
    uint16_t result = BURNIX_PASS;
    // Any interrupted unit sets the status wherever it stands. Otherwise units are taken in chosen
    // order while the status is still 0, so the first result with a nonzero exit status fixes it.
    // For example, [pass, failure, interrupted] ends as interrupted.
    for (const UnitOutcome& unit : units) {
        if (unit.passed()) ++passed;
        // A stop decides the run's status; otherwise the first writer's failure does.
        if (unit.result == kResultInterrupted) {
            status = kExitInterrupted;
            result = kResultInterrupted;
        }
        if (status == 0) {
            status = exitStatusOf(unit.result);
            result = unit.result;
        }
    }
    if (out.json()) {
        // The units in the order of the writers chosen, under the run's own outcome.
        nlohmann::json ordered = nlohmann::json::array();
        // Rebuilds the units in chosen order by matching each object's writer field.
        for (const std::string& writer : chosen)
            for (const nlohmann::json& unit : objects)
                if (unit["writer"] == writer) ordered.push_back(unit);
        out.emit(
            {{"label", TextOf(label, out.language())},
             {"result", result},
             {"message",
              result == BURNIX_PASS ? TextOf(Text::Pass, out.language()) : resultText(result, out.language())},
             {"part", session.part().partName},
             {"mode", options.mode},
             {"passed", passed},
             {"total", units.size()},
             {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gangStart).count()},
             {"units", ordered}},
            status);
    } else {
        // Text mode prints only the count; each unit's line was printed as it finished.
        std::printf("Gang %s: %zu of %zu writers passed\n", options.mode.c_str(), passed, units.size());
    }
    return status;
}

}  // namespace burnix::cli
