#include "cli/project_commands.h"
#include "cli/production.h"

#include "cli/arguments.h"
#include "cli/device_commands.h"
#include "common/byte_sum.h"
#include "common/codepage.h"
#include "common/flash_address.h"
#include "common/job_defaults.h"
#include "production/unit_runner.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace burnix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes padded with 0xFF, as the record holds customer and serial strings: the text up to the first
// 0xFF, in the file code page, turned into UTF-8 (bytes the code page does not define escaped).
template <size_t N>
std::string paddedText(const uint8_t (&bytes)[N])
{
    std::string text;
    for (uint8_t b : bytes) {
        if (b == kStringPadding) break;
        text += static_cast<char>(b);
    }
    return fromFileCodepage(text, Undecodable::Escape);
}

// The save time as ISO 8601 local time ("2026-12-12T18:47:04").
std::string isoTime(const uint8_t (&t)[6])
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", 2000 + t[0], t[1], t[2], t[3], t[4], t[5]);
    return text;
}

// Plain ASCII of at most N bytes into a 0xFF-padded field; the usage message otherwise, else "".
template <size_t N>
std::string setPaddedText(uint8_t (&field)[N], const std::string& text, const char* option)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!ascii || text.size() > N)
        return std::string(option) + " \"" + jsonSafe(text) + "\": at most " + std::to_string(N) +
               " printable ASCII characters";
    std::fill(std::begin(field), std::end(field), kStringPadding);
    std::copy(text.begin(), text.end(), field);
    return {};
}

void setText(char* field, size_t capacity, const std::string& text)
{
    std::snprintf(field, capacity, "%s", text.c_str());
}

// The Auto steps by name, then the mask: "blank-check, program (0C)".
std::string stepsText(uint8_t mask)
{
    std::string names;
    for (const auto& name : autoStepList(mask)) names += (names.empty() ? "" : ", ") + name.get<std::string>();
    char text[8];
    std::snprintf(text, sizeof text, "%02X", mask);
    return (names.empty() ? "none" : names) + " (" + text + ")";
}

// Every project field of the record, under the record's own names.
nlohmann::json projectFields(const Session& session, const JobRecord& r)
{
    nlohmann::json saveTime = nlohmann::json::array();
    for (uint8_t b : r.saveTime) saveTime.push_back(b);
    return {{"zavPath", jsonSafe(r.zavPath)},
            {"bodyIndex", r.bodyIndex},
            {"part", session.part().partName},
            {"codeLength", r.codeLength},
            {"codeChecksum", r.codeChecksum},
            {"codeFileName", jsonSafe(r.codeFileName)},
            {"optionFlags", r.optionFlags},
            {"options", session.optionsByName(r)},
            {"autoStepMask", r.autoStepMask},
            {"ispCodeChoice", r.ispCodeChoice},
            {"ispCodePath", jsonSafe(r.ispCodePath)},
            {"customerId", r.customerId},
            {"customerString", paddedText(r.customerString)},
            {"randomKey", r.randomKey},
            {"atpgKey", r.atpgKey},
            {"saveTime", isoTime(r.saveTime)},
            {"saveTimeBytes", saveTime},
            {"zavFormat", r.zavFormat},
            {"zavEngineVersion", r.zavEngineVersion}};
}

// The same with "steps", the mask's steps by name.
nlohmann::json projectFieldsWithSteps(const Session& session, const JobRecord& r)
{
    nlohmann::json fields = projectFields(session, r);
    fields["steps"] = autoStepList(r.autoStepMask);
    return fields;
}

void printProject(const Session& session, const JobRecord& r)
{
    std::printf("  Part             %s\n", session.part().partName);
    std::printf("  Code file        %s\n", r.codeFileName);
    std::printf("  Code length      %u bytes\n", r.codeLength);
    std::printf("  Code checksum    %04X\n", r.codeChecksum);
    std::printf("  Auto steps       %s\n", stepsText(r.autoStepMask).c_str());
    if (r.ispCodeChoice == kNoIspCodeChoice)
        std::printf("  ISP code         none\n");
    else
        std::printf("  ISP code         %s (choice %02X)\n", r.ispCodePath, r.ispCodeChoice);
    std::printf("  Customer         ID %u, string \"%s\"\n", r.customerId, paddedText(r.customerString).c_str());
    std::printf("  Random key       %08X\n", r.randomKey);
    std::printf("  ATPG key         %04X\n", r.atpgKey);
    std::printf("  Saved            %s\n", isoTime(r.saveTime).c_str());
    std::printf("  Format           %04X, engine %u.%u\n", r.zavFormat, r.zavEngineVersion >> 8,
                r.zavEngineVersion & 0xFF);
    session.printOptions(r);
}

// Off-line fields of the record, under the record's own names.
nlohmann::json offLineFields(const Session& session, const JobRecord& r)
{
    return {{"bodyIndex", r.bodyIndex},
            {"part", session.part().partName},
            {"imageAddress", r.imageAddress},
            {"codeLength", r.codeLength},
            {"codeChecksum", r.imageChecksum},
            {"autoStepMask", r.autoStepMask},
            {"steps", autoStepList(r.autoStepMask)},
            {"serialFlags", r.serialFlags},
            {"serialAddress", r.serialAddress},
            {"serialString", paddedText(r.serialString)},
            {"serialNumber", r.serialNumber},
            {"currentNumber", r.currentNumber},
            {"maxCounter", r.maxCounter},
            {"currentCounter", r.currentCounter},
            {"trimEnable", r.trimEnable},
            {"trimIndex", r.trimIndex},
            {"optionFlags", r.optionFlags},
            {"options", session.optionsByName(r)}};
}

void printOffLine(const Session& session, const JobRecord& r)
{
    std::printf("  Part             %s\n", session.part().partName);
    std::printf("  Image            %u bytes at %08X, checksum %04X\n", r.codeLength, r.imageAddress, r.imageChecksum);
    std::printf("  Auto steps       %s\n", stepsText(r.autoStepMask).c_str());
    std::printf("  Serial number    %s, %s; \"%s\" + %08X at %s\n", r.serialFlags & 1 ? "enabled" : "disabled",
                r.serialFlags & 2 ? "auto increment" : "fixed", paddedText(r.serialString).c_str(), r.serialNumber,
                flashRangeText(r.serialAddress, kSerialNumberBytes).c_str());
    std::printf("  Current number   %08X\n", r.currentNumber);
    std::printf("  Counter          %u of %u\n", r.currentCounter, r.maxCounter);
    std::printf("  Trim             %u, index %u\n", r.trimEnable, r.trimIndex);
    session.printOptions(r);
}

// A command over one engine call, reported as its log record; the engine's reason on a failure.
int report(Session& session, Text name, uint16_t code, Clock::time_point start, nlohmann::json fields = {},
           int exitCode = -1)
{
    Outcome outcome;
    outcome.result = code;
    outcome.exitCode = exitCode;
    if (code == BURNIX_PASS)
        outcome.fields = std::move(fields);
    else
        outcome.detail = session.failureDetail(code);
    return session.output().finish(name, std::move(outcome), Clock::now() - start);
}

// A project could not be read: its result's words, and why.
int refuseProject(Session& session, const std::string& path, uint16_t code)
{
    std::string detail = GetLastCallDetail();
    if (detail.empty() && code == BURNIX_FILE_OPEN_ERROR) detail = std::strerror(errno);
    return session.output().refuse(code == BURNIX_FILE_OPEN_ERROR ? kExitNoInput : exitStatusOf(code),
                                   path + ": " + resultText(code, session.language()), detail, nlohmann::json::object(),
                                   code);
}

}  // namespace

int runZavSave(Session& session, const ProjectSave& save)
{
    Output& out = session.output();
    if (const int status = checkOutputFile(out, save.output, {save.image}); status != 0) return status;
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, save.image, save.input, job, image, ProjectUse::Refused); status != 0)
        return status;
    if (save.steps) {
        std::string error;
        const auto mask = parseAutoSteps(*save.steps, error);
        if (!mask) return out.refuse(kExitUsage, error);
        job.record->autoStepMask = *mask;
    }
    if (const std::string error = session.applyOptionAssignments(*job.record, save.assignments); !error.empty())
        return out.refuse(kExitUsage, error);
    if (save.customerString) {
        if (const std::string error =
                setPaddedText(job.record->customerString, *save.customerString, "--customer-string");
            !error.empty())
            return out.refuse(kExitUsage, error);
    }

    // Options the project sets but no step of it writes would look set in `zav info` and never reach a chip.
    std::string warning;
    const Job defaults = session.newJob();
    if (!(job.record->autoStepMask & BURNIX_STEP_WRITE_OPTIONS) &&
        !std::equal(std::begin(job.record->optionFlags), std::end(job.record->optionFlags),
                    std::begin(defaults.record->optionFlags)))
        warning =
            "the project's options differ from the part's defaults, but its steps do not include write-options: "
            "no unit will get them";

    session.setSavePath(std::filesystem::absolute(save.output).string());
    out.head(Text::SaveZav, false);
    const auto start = Clock::now();
    const uint16_t code = session.call(SaveZAV, job, false);
    nlohmann::json fields = code == BURNIX_PASS ? projectFieldsWithSteps(session, *job.record) : nlohmann::json{};
    if (code == BURNIX_PASS && !warning.empty()) fields["warnings"] = nlohmann::json::array({warning});
    const int status = report(session, Text::SaveZav, code, start, std::move(fields));
    if (code == BURNIX_PASS && !warning.empty() && !out.json()) {
        std::fflush(stdout);
        std::fprintf(stderr, "burnix: warning: %s\n", warning.c_str());
    }
    return status;
}

int runZavInfo(Session& session, const std::string& project)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    const auto start = Clock::now();
    const uint16_t code = loadProject(project, job, image);
    if (code != BURNIX_PASS) return refuseProject(session, project, code);
    session.usePart(job.record->bodyIndex);
    session.output().head(Text::LoadFile, false);
    const int status = report(session, Text::LoadFile, code, start, projectFieldsWithSteps(session, *job.record));
    if (!session.json()) printProject(session, *job.record);
    return status;
}

int runZavExtract(Session& session, const std::string& project, const std::string& output)
{
    if (const int status = checkOutputFile(session.output(), output, {project}); status != 0) return status;
    Job job = session.newJob();
    std::vector<uint8_t> image;
    const auto start = Clock::now();
    const uint16_t code = loadProject(project, job, image);
    if (code != BURNIX_PASS) return refuseProject(session, project, code);
    session.usePart(job.record->bodyIndex);
    session.output().head(Text::LoadFile, false);
    Outcome outcome;
    outcome.fields = {{"codeLength", image.size()}, {"codeChecksum", byteSum(image)}};
    if (const std::string error = writeOutputFile(output, image); !error.empty()) {
        outcome = Outcome{BURNIX_FAIL, TextOf(Text::SaveFileError, session.language()), output + ": " + error,
                          kExitCantCreate};
    }
    return session.output().finish(Text::LoadFile, std::move(outcome), Clock::now() - start);
}

int runIspInsert(Session& session, const std::string& imagePath, const std::string& output,
                 const std::optional<std::string>& ispFile, const InputOptions& input)
{
    if (const int status = checkOutputFile(session.output(), output, {imagePath, ispFile.value_or(imagePath)});
        status != 0)
        return status;
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, imagePath, input, job, image); status != 0) return status;
    // The engine places the ISP code at the top of the flash: the buffer has room for all of it.
    const uint32_t length = job.record->codeLength;
    image.resize(std::max<size_t>(image.size(), session.part().flashSize), 0xFF);
    job.record->codeData = image.data();
    job.record->codeLength = length;
    job.record->ispCodeChoice = ispFile ? 1 : 0;
    setText(job.record->ispCodePath, sizeof job.record->ispCodePath,
            ispFile ? std::filesystem::absolute(*ispFile).string() : std::string("Default ISP"));

    session.output().head(Text::InsertIspCode, false);
    const auto start = Clock::now();
    const uint16_t code = session.call(InsertISPcode, job, false);
    if (code != BURNIX_PASS) return report(session, Text::InsertIspCode, code, start);
    image.resize(job.record->codeLength);
    Outcome outcome;
    outcome.fields = {{"codeLength", job.record->codeLength},
                      {"codeChecksum", byteSum(image)},
                      {"valueOptions", job.record->valueOptions}};
    if (const std::string error = writeOutputFile(output, image); !error.empty())
        outcome = Outcome{BURNIX_FAIL, TextOf(Text::SaveFileError, session.language()), output + ": " + error,
                          kExitCantCreate};
    return session.output().finish(Text::InsertIspCode, std::move(outcome), Clock::now() - start);
}

int runOffLineDownload(Session& session, const OffLineDownload& download)
{
    Output& out = session.output();
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, download.input, download.format, job, image); status != 0)
        return status;
    JobRecord& record = *job.record;
    if (download.maxCounter) {
        if (*download.maxCounter > 65535)
            return out.refuse(
                kExitUsage, "--max-counter " + std::to_string(*download.maxCounter) + ": at most 65535 (0: no limit)");
        record.maxCounter = static_cast<uint16_t>(*download.maxCounter);
    }
    if (download.serialString) {
        if (const std::string error = setPaddedText(record.serialString, *download.serialString, "--serial-string");
            !error.empty())
            return out.refuse(kExitUsage, error);
    }
    // The serial number's default place is the last 16 bytes of the flash of the part the image is
    // for: a project's part, not the command line's default.
    record.serialAddress = defaultSerialAddress(session.part().flashSize);
    if (download.serialNumber) {
        uint64_t number = 0;
        if (const std::string error = hexOption("--serial-number", *download.serialNumber, 0xFFFFFFFF, number);
            !error.empty())
            return out.refuse(kExitUsage, error);
        record.serialNumber = static_cast<uint32_t>(number);
    }
    if (download.serialAddress) {
        if (const std::string error =
                flashOffsetOption("--serial-address", *download.serialAddress, session.part(), record.serialAddress);
            !error.empty())
            return out.refuse(kExitUsage, error);
        if (record.serialAddress > defaultSerialAddress(session.part().flashSize))
            return out.refuse(kExitUsage, "--serial-address " + *download.serialAddress + ": the " +
                                              std::to_string(kSerialNumberBytes) + " bytes (" +
                                              flashRangeText(record.serialAddress, kSerialNumberBytes) +
                                              ") must lie within the " + session.part().partName + "'s flash (" +
                                              flashRangeText(0, session.part().flashSize) + ")");
    }
    // Serial numbering is on as soon as a string or a number is given.
    record.serialFlags = (download.serialString || download.serialNumber ? 1 : 0) | (download.autoIncrement ? 2 : 0);
    if (record.serialFlags & 1)
        if (const int status = checkSerialOverlap(record.serialAddress, namedBytesOf(job), download.serialOverwrite,
                                                  "--serial-address", out);
            status != 0)
            return status;
    record.imageAddress = 0;

    out.head(Text::OffLineMode, false);
    const auto start = Clock::now();
    // The writer stores the bytes Program would send: fill no file named stays erased.
    const bool gaps = !job.named.empty() && !job.named.covers(image.size());
    const std::vector<BurnixByteRange> named = gaps ? job.named.forEngine() : std::vector<BurnixByteRange>();
    const uint16_t code = session.call(OffLineMode, record, true, named);
    const std::vector<uint8_t> stored = imageAsSent(image, job.named, erasedValue(session.part()));
    // The line's record of which project went into which writer for stand-alone production.
    const std::string problem = keepCommandRecord(session, {"offline download", &record, stored, download.input, code,
                                                            session.lastDetail(), Clock::now() - start});
    if (!problem.empty()) {
        Outcome outcome{kResultRecordFailed, {}, problem};
        return out.finish(Text::OffLineMode, std::move(outcome), Clock::now() - start);
    }
    return report(session, Text::OffLineMode, code, start,
                  {{"codeLength", record.codeLength}, {"serialAddress", record.serialAddress}});
}

int runOffLineInfo(Session& session)
{
    Job job = session.newJob();
    job.record->bodyIndex = -1;  // the writer says which part its project is for
    session.output().head(Text::ReadInfo, false);
    const auto start = Clock::now();
    const uint16_t code = session.call(ReadOffLineModeInfo, job, false);
    if (code == BURNIX_PASS) session.usePart(job.record->bodyIndex);
    const int status = report(session, Text::ReadInfo, code, start,
                              code == BURNIX_PASS ? offLineFields(session, *job.record) : nlohmann::json{});
    if (code == BURNIX_PASS && !session.json()) printOffLine(session, *job.record);
    return status;
}

}  // namespace burnix::cli
