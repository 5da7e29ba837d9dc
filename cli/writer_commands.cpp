#include "cli/writer_commands.h"

#include "cli/device_commands.h"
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

std::vector<BurnixWriterInfo> connectedWriters(bool askFirmware)
{
    // One look at the bus (with its handshakes) is enough unless more writers are there than room.
    std::vector<BurnixWriterInfo> writers(16);
    int32_t count = 0;
    while ((count = ListWriters(writers.data(), static_cast<int32_t>(writers.size()), askFirmware ? 1 : 0)) >
           static_cast<int32_t>(writers.size()))
        writers.resize(static_cast<size_t>(count));
    writers.resize(static_cast<size_t>(std::max(count, 0)));
    return writers;
}

std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string serialList(const std::vector<BurnixWriterInfo>& writers)
{
    std::string list;
    for (const BurnixWriterInfo& writer : writers) list += std::string(list.empty() ? "" : ", ") + writer.serial;
    return list.empty() ? "no writer is connected" : "connected: " + list;
}

// One writer's unit in a gang run.
struct GangUnit {
    std::string serial;
    uint16_t result = BURNIX_PASS;
    const char* failedStep = nullptr;
    std::string detail;
    std::chrono::steady_clock::duration elapsed{};
    std::optional<uint32_t> serialNumber;
    std::string serialText;
    bool recordLost = false;
};

}  // namespace

int runWriters(const GlobalOptions& options, Output& out)
{
    if (options.simulate) setenv("BURNIX_WRITER", "simulator", 1);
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
            std::printf("%-16s %-9s %-10s %-6s %-5s %s\n", w.serial[0] ? w.serial : "(none)", usb.c_str(),
                        w.mainVersion ? hex(w.mainVersion, 8).c_str() : "-",
                        w.mainVersion ? hex(w.subVersion, 4).c_str() : "-",
                        w.busy   ? "busy"
                        : loader ? "fwupd"
                                 : "ready",
                        w.path);
        }
    }
    return writers.empty() ? exitStatusOf(BURNIX_NO_WRITER) : 0;
}

int runGang(Session& session, const GangOptions& options, SerialPlan* serials)
{
    Output& out = session.output();
    // The image and the job are loaded once; every writer gets a copy.
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, options.file, options.input, job, image); status != 0) return status;
    uint8_t steps = BURNIX_STEP_PROGRAM;
    if (options.mode == "verify") steps = BURNIX_STEP_VERIFY;
    if (options.mode == "auto") steps = job.record->autoStepMask & 0x3F;
    if (steps == 0) return out.refuse(kExitBadInput, options.file + ": the project has no Auto step to run");
    if (serials && steps & (BURNIX_STEP_PROGRAM))
        if (const int status = checkSerialPlace(*serials, session.part(), out); status != 0) return status;

    // Which writers: all connected, or those named, in the order named.
    const std::vector<BurnixWriterInfo> connected = connectedWriters(false);
    std::vector<std::string> chosen;
    if (options.writers == "all") {
        for (const BurnixWriterInfo& writer : connected) chosen.push_back(writer.serial);
    } else {
        std::stringstream list(options.writers);
        for (std::string serial; std::getline(list, serial, ',');) {
            if (serial.empty()) continue;
            const bool known = std::any_of(connected.begin(), connected.end(),
                                           [&](const BurnixWriterInfo& w) { return serial == w.serial; });
            if (!known)
                return out.refuse(exitStatusOf(BURNIX_NO_WRITER), "no writer with serial number " + serial,
                                  serialList(connected), {}, BURNIX_NO_WRITER);
            if (std::find(chosen.begin(), chosen.end(), serial) == chosen.end()) chosen.push_back(serial);
        }
    }
    if (chosen.empty())
        return out.refuse(exitStatusOf(BURNIX_NO_WRITER), "no writer to run", serialList(connected), {},
                          BURNIX_NO_WRITER);

    std::vector<GangUnit> units(chosen.size());
    std::mutex printing;
    nlohmann::json objects = nlohmann::json::array();
    const auto report = [&](const GangUnit& unit) {
        const std::lock_guard guard(printing);
        const Text label = options.mode == "verify" ? Text::Verify
                           : options.mode == "auto" ? Text::Auto
                                                    : Text::Program;
        const std::string message =
            unit.result == BURNIX_PASS ? TextOf(Text::Pass, out.language()) : resultText(unit.result, out.language());
        if (out.json()) {
            nlohmann::json object = {
                {"command", out.command()},
                {"writer", unit.serial},
                {"label", TextOf(label, out.language())},
                {"result", unit.result},
                {"message", message},
                {"exitCode", exitStatusOf(unit.result)},
                {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(unit.elapsed).count()}};
            if (unit.failedStep) object["failedStep"] = unit.failedStep;
            if (!unit.detail.empty()) object["detail"] = jsonSafe(unit.detail);
            if (unit.serialNumber) {
                object["serialNumber"] = *unit.serialNumber;
                object["serial"] = jsonSafe(unit.serialText);
            }
            objects.push_back(std::move(object));
            return;
        }
        std::string line = unit.serial + "  " + TextOf(label, out.language()) + " =>" + message;
        if (unit.serialNumber) line += "  (" + unit.serialText + ")";
        line += logrecord::timeSuffix(std::chrono::duration<double>(unit.elapsed).count());
        std::printf("%s\n", line.c_str());
        if (!unit.detail.empty())
            std::printf("%s\n", logrecord::reasonLine((unit.failedStep ? std::string(unit.failedStep) + ": " : "") +
                                                      unit.detail)
                                    .c_str());
        std::fflush(stdout);
    };

    const JobRecord prototype = *job.record;
    const auto runUnit = [&](size_t index) {
        GangUnit& unit = units[index];
        unit.serial = chosen[index];
        const auto start = Clock::now();
        SelectWriter(unit.serial.c_str());
        std::vector<uint8_t> copy = image;
        JobRecord record = prototype;
        int16_t status = 0;
        record.statusWord = &status;
        std::optional<SerialReservation> serial;
        const std::string command = "gang " + options.mode;
        UnitReport production = unitReport(session, command.c_str(), record);
        production.imageFile = options.file;
        if (serials && (steps & BURNIX_STEP_PROGRAM)) {
            try {
                serial.emplace(*serials, copy, session.part());
                unit.serialNumber = serial->number();
                unit.serialText = serial->text();
            } catch (const StoreError& e) {
                unit.result = BURNIX_FAIL;
                unit.detail = e.what();
            }
        }
        for (const AutoStep& step : autoSteps()) {
            if (unit.result != BURNIX_PASS) break;
            if (!(steps & step.bit)) continue;
            record.codeData = copy.data();
            record.codeLength = static_cast<uint32_t>(copy.size());
            record.imageAddress = 0;
            unit.result = step.exported(&record);
            GetLastCallWriter(&production.writer);
            if (unit.result != BURNIX_PASS) {
                unit.failedStep = step.name;
                unit.detail = GetLastCallDetail();
            }
        }
        unit.elapsed = Clock::now() - start;
        // The number is settled before the record, or, when the store that takes the record also
        // hands out the numbers, by the record itself (and released should the record fail).
        bool recorded = true;
        const auto settle = [&] {
            try {
                if (serial) serial->settle(unit.result == BURNIX_PASS && recorded);
            } catch (const StoreError& e) {
                unit.detail += std::string(unit.detail.empty() ? "" : "; ") + e.what();
                unit.recordLost = true;
            }
        };
        const bool recordFirst = serials && serials->settledByRecord;
        if (!recordFirst) settle();
        if (RecordSink* sink = session.recordSink()) {
            production.image = copy;
            production.result = unit.result;
            production.detail = unit.detail;
            if (unit.failedStep)
                production.detail = std::string(unit.failedStep) + ": " +
                                    (unit.detail.empty() ? resultText(unit.result, Language::English) : unit.detail);
            production.elapsed = unit.elapsed;
            if (serial) noteSerial(production, *serial);
            try {
                sink->append(productionRecord(session.part(), production));
            } catch (const StoreError& e) {
                unit.detail +=
                    std::string(unit.detail.empty() ? "" : "; ") + "production record not written: " + e.what();
                unit.recordLost = true;
                recorded = false;
            }
        }
        if (recordFirst) settle();
        report(unit);
    };

    std::vector<std::thread> threads;
    for (size_t i = 0; i < chosen.size(); ++i) threads.emplace_back(runUnit, i);
    for (std::thread& thread : threads) thread.join();

    size_t passed = 0;
    int status = 0;
    for (const GangUnit& unit : units) {
        if (unit.result == BURNIX_PASS && !unit.recordLost) ++passed;
        const int unitStatus = unit.recordLost ? kExitCantCreate : exitStatusOf(unit.result);
        if (status == 0) status = unitStatus;
    }
    if (out.json()) {
        std::cout << objects.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    } else {
        std::printf("Gang %s: %zu of %zu writers passed\n", options.mode.c_str(), passed, units.size());
    }
    return status;
}

}  // namespace burnix::cli
