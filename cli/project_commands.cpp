/*
 * Runs the project (.zav) and off-line writer commands: saving a project from an image and
 * options, showing a project, extracting its image, inserting ISP code into an image, downloading
 * a project into a writer for stand-alone use and reading back what the writer holds. Each command
 * loads its input into a Job from the session, writes the head of its log record, makes one engine
 * call or file step, and finishes the record through report or Output::finish, with fields under
 * the record's own names. Input and option errors are refused before any head is written.
 */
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
#include <fstream>
#include <iostream>
#include <optional>
#include <utility>

namespace burnix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes padded with 0xFF, as the record holds customer and serial strings: the text up to the first
// 0xFF, in the file code page, turned into UTF-8 (bytes the code page does not define escaped).
template <size_t N>
std::string paddedText(const uint8_t (&bytes)[N])
{
    // Bytes are copied up to the first padding byte; a field with no padding is used whole.
    std::string text;
    for (uint8_t b : bytes) {
        if (b == kStringPadding) break;
        text += static_cast<char>(b);
    }
    return fromFileCodepage(text, Undecodable::Escape);
}

// The save time as ISO 8601 local time ("2026-12-12T18:47:04"); nothing when the bytes are no time
// that exists (a month 13, a 30 February).
std::optional<std::string> isoTime(const uint8_t (&t)[6])
{
    // Year bytes count from 2000; February gains a day in leap years by the Gregorian rule.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 2000 + t[0];
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // Example: bytes 24 2 29 give 2024-02-29, kept as 2024 is a leap year; 23 2 29 return nothing,
    // as does a month or day of 0.
    if (t[1] < 1 || t[1] > 12 || t[2] < 1) return std::nullopt;
    if (t[2] > kDays[t[1] - 1] + (t[1] == 2 && leap ? 1 : 0)) return std::nullopt;
    if (t[3] > 23 || t[4] > 59 || t[5] > 59) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", 2000 + t[0], t[1], t[2], t[3], t[4], t[5]);
    return text;
}

// The two names of a project's footer (code file, ISP code) as the file holds them, in the file code
// page: the record has them already turned into UTF-8, where a byte the code page does not define is
// lost as U+FFFD. Nothing when the footer cannot be read as the load just did.
std::optional<std::pair<std::string, std::string>> footerNames(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // The footer's length is in the file's last two bytes, high byte first: 0x01 0x20 means 288
    // bytes.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // A file that could not be opened or is shorter than two bytes has no footer.
    if (!file || size < 2) return std::nullopt;
    uint8_t last[2];
    file.seekg(size - 2);
    file.read(reinterpret_cast<char*>(last), 2);
    const size_t length = size_t(last[0]) << 8 | last[1];
    // A length larger than the file cannot be a footer.
    if (!file || length > static_cast<size_t>(size)) return std::nullopt;
    std::vector<uint8_t> footer(length);
    file.seekg(size - static_cast<std::streamoff>(length));
    file.read(reinterpret_cast<char*>(footer.data()), static_cast<std::streamsize>(length));
    if (!file) return std::nullopt;
    // Header (16), N1, the code file name, ... N2 sits 6 bytes after the option block, the ISP name after it.
    const auto text = [&](size_t at, size_t count) -> std::optional<std::string> {
        // Each read is checked against the footer's size, so a damaged length yields nothing
        // instead of reading past it.
        if (at + count > footer.size()) return std::nullopt;
        return std::string(footer.begin() + static_cast<long>(at), footer.begin() + static_cast<long>(at + count));
    };
    if (footer.size() < 17) return std::nullopt;
    // The code file name's length sits at byte 16 and its bytes follow from 17.
    const size_t n1 = footer[16];
    // This keeps byte 32 + n1 inside the footer before it is read.
    if (footer.size() < 33 + n1) return std::nullopt;
    // Byte 32 + n1 holds a length added to 33 + n1; example: n1 10 and that byte 20 give
    // afterBlock 63, the ISP name's length at byte 69 and its bytes from 70.
    const size_t afterBlock = 33 + n1 + footer[32 + n1];
    // Likewise byte afterBlock + 6, the ISP name's length, must exist.
    if (footer.size() < afterBlock + 7) return std::nullopt;
    const auto code = text(17, n1);
    const auto isp = text(afterBlock + 7, footer[afterBlock + 6]);
    if (!code || !isp) return std::nullopt;
    return std::pair{*code, *isp};
}

// Plain ASCII of at most N bytes into a 0xFF-padded field; the usage message otherwise, else "".
template <size_t N>
std::string setPaddedText(uint8_t (&field)[N], const std::string& text, const char* option)
{
    // Only bytes 0x20 to 0x7E pass; any byte outside fails whatever char's signedness.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!ascii || text.size() > N)
        return std::string(option) + " \"" + jsonSafe(text) + "\": at most " + std::to_string(N) +
               " printable ASCII characters";
    // The whole field is padded first, so a shorter text leaves padding after it; a text of
    // exactly N bytes fills it with no padding.
    std::fill(std::begin(field), std::end(field), kStringPadding);
    std::copy(text.begin(), text.end(), field);
    return {};
}

void setText(char* field, size_t capacity, const std::string& text)
{
    // snprintf cuts an over-long text to capacity - 1 bytes and always terminates it.
    std::snprintf(field, capacity, "%s", text.c_str());
}

// The Auto steps by name, then the mask: "blank-check, program (0C)".
std::string stepsText(uint8_t mask)
{
    std::string names;
    // Names come from autoStepList as JSON strings; an empty list prints "none", so mask 00 gives
    // "none (00)".
    for (const auto& name : autoStepList(mask)) names += (names.empty() ? "" : ", ") + name.get<std::string>();
    char text[8];
    std::snprintf(text, sizeof text, "%02X", mask);
    return (names.empty() ? "none" : names) + " (" + text + ")";
}

// Every project field of the record, under the record's own names.
nlohmann::json projectFields(const Session& session, const JobRecord& r,
                             const std::optional<std::pair<std::string, std::string>>& names = std::nullopt)
{
    // The save time is given both as raw bytes and as ISO text, the latter null when the bytes are
    // no real time.
    nlohmann::json saveTime = nlohmann::json::array();
    for (uint8_t b : r.saveTime) saveTime.push_back(b);
    const std::optional<std::string> saved = isoTime(r.saveTime);
    // When footer names are given they are decoded here with escaping, keeping bytes that the
    // record's copy lost as U+FFFD.
    return {{"zavPath", jsonSafe(r.zavPath)},
            {"bodyIndex", r.bodyIndex},
            {"part", session.part().partName},
            {"codeLength", r.codeLength},
            {"codeChecksum", r.codeChecksum},
            {"codeFileName", names ? fromFileCodepage(names->first, Undecodable::Escape) : jsonSafe(r.codeFileName)},
            {"optionFlags", r.optionFlags},
            {"options", session.optionsByName(r)},
            {"autoStepMask", r.autoStepMask},
            {"ispCodeChoice", r.ispCodeChoice},
            {"ispCodePath", names ? fromFileCodepage(names->second, Undecodable::Escape) : jsonSafe(r.ispCodePath)},
            {"customerId", r.customerId},
            {"customerString", paddedText(r.customerString)},
            {"randomKey", r.randomKey},
            {"atpgKey", r.atpgKey},
            {"saveTime", saved ? nlohmann::json(*saved) : nlohmann::json()},
            {"saveTimeBytes", saveTime},
            {"zavFormat", r.zavFormat},
            {"zavEngineVersion", r.zavEngineVersion}};
}

// The same with "autoSteps", the mask's steps by name.
nlohmann::json projectFieldsWithSteps(const Session& session, const JobRecord& r,
                                      const std::optional<std::pair<std::string, std::string>>& names = std::nullopt)
{
    nlohmann::json fields = projectFields(session, r, names);
    fields["autoSteps"] = autoStepList(r.autoStepMask);
    return fields;
}

void printProject(const Session& session, const JobRecord& r)
{
    std::printf("  Part             %s\n", session.part().partName);
    std::printf("  Code file        %s\n", r.codeFileName);
    std::printf("  Code length      %u bytes\n", r.codeLength);
    std::printf("  Code checksum    %04X\n", r.codeChecksum);
    std::printf("  Auto steps       %s\n", stepsText(r.autoStepMask).c_str());
    // kNoIspCodeChoice marks a project without ISP code; any other choice is shown in hex beside
    // the path.
    if (r.ispCodeChoice == kNoIspCodeChoice)
        std::printf("  ISP code         none\n");
    else
        std::printf("  ISP code         %s (choice %02X)\n", r.ispCodePath, r.ispCodeChoice);
    std::printf("  Customer         ID %u, string \"%s\"\n", r.customerId, paddedText(r.customerString).c_str());
    std::printf("  Random key       %08X\n", r.randomKey);
    std::printf("  ATPG key         %04X\n", r.atpgKey);
    std::printf("  Saved            %s\n", isoTime(r.saveTime).value_or("no real time").c_str());
    // The engine version's high byte prints before the dot, the low after: 0x0103 prints 1.3.
    std::printf("  Format           %04X, engine %u.%u\n", r.zavFormat, r.zavEngineVersion >> 8,
                r.zavEngineVersion & 0xFF);
    session.printOptions(r);
}

// Off-line fields of the record, under the record's own names.
nlohmann::json offLineFields(const Session& session, const JobRecord& r)
{
    // The image checksum appears under codeChecksum, the name the project fields use.
    return {{"bodyIndex", r.bodyIndex},
            {"part", session.part().partName},
            {"imageAddress", r.imageAddress},
            {"codeLength", r.codeLength},
            {"codeChecksum", r.imageChecksum},
            {"autoStepMask", r.autoStepMask},
            {"autoSteps", autoStepList(r.autoStepMask)},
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
    // serialFlags bit 0 turns numbering on and bit 1 selects auto increment, as runOffLineDownload
    // sets them.
    std::printf("  Serial number    %s, %s; \"%s\" + %08X at %s\n", r.serialFlags & 1 ? "enabled" : "disabled",
                r.serialFlags & 2 ? "auto increment" : "fixed", paddedText(r.serialString).c_str(), r.serialNumber,
                flashRangeText(r.serialAddress, kSerialNumberBytes).c_str());
    std::printf("  Current number   %08X\n", r.currentNumber);
    std::printf("  Counter          %u of %u\n", r.currentCounter, r.maxCounter);
    std::printf("  Trim             %u, index %u\n", r.trimEnable, r.trimIndex);
    session.printOptions(r);
}

// A command over one engine call, reported as its log record; the engine's reason on a failure.
int report(Session& session, Text name, uint16_t code, Clock::time_point start,
           nlohmann::json fields = nlohmann::json::object(), int exitCode = -1)
{
    Outcome outcome;
    outcome.result = code;
    outcome.exitCode = exitCode;
    // Fields go out only on a pass; a failure carries the session's reason for that code instead.
    if (code == BURNIX_PASS)
        outcome.fields = std::move(fields);
    else
        outcome.detail = session.failureDetail(code);
    return session.output().finish(name, std::move(outcome), Clock::now() - start);
}

}  // namespace

int runZavSave(Session& session, const ProjectSave& save)
{
    Output& out = session.output();
    // The output file is checked first, so a refused output stops the command before any load.
    if (const int status = checkOutputFile(out, save.output, {save.image}); status != 0) return status;
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, save.image, save.input, job, image, ProjectUse::Refused); status != 0)
        return status;
    if (save.steps) {
        std::string error;
        const auto mask = parseAutoSteps(*save.steps, error);
        if (!mask) return out.refuse(kExitUsage, error);
        // Given steps replace the mask the input brought.
        job.record->autoStepMask = *mask;
    }
    // Option assignments and the customer string apply after the steps; each error is a usage
    // refusal (64) before any head.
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
    // Every option flag is compared with a fresh job's defaults; the result is a warning, not a
    // refusal.
    if (!(job.record->autoStepMask & BURNIX_STEP_WRITE_OPTIONS) &&
        !std::equal(std::begin(job.record->optionFlags), std::end(job.record->optionFlags),
                    std::begin(defaults.record->optionFlags)))
        warning =
            "the project's options differ from the part's defaults, but its steps do not include write-options: "
            "no unit will get them";

    std::filesystem::path savePath = std::filesystem::absolute(save.output);
    // The session gets the absolute path as given; the extension added next only builds the path
    // read back below.
    session.setSavePath(savePath.string());
    if (!savePath.has_extension()) savePath += ".zav";  // as the engine names it
    out.head(Text::SaveZav, false);
    const auto start = Clock::now();
    const uint16_t code = session.call(SaveZAV, job, false);
    if (code == BURNIX_PASS) {
        // The footer's format and engine version as they were written, read back from the file.
        Job saved = session.newJob();
        std::vector<uint8_t> bytes;
        // If reading back fails, the format and engine version keep the values the load set.
        if (loadProject(savePath.string(), saved, bytes) == BURNIX_PASS) {
            job.record->zavFormat = saved.record->zavFormat;
            job.record->zavEngineVersion = saved.record->zavEngineVersion;
        }
    }
    nlohmann::json fields =
        code == BURNIX_PASS ? projectFieldsWithSteps(session, *job.record) : nlohmann::json::object();
    // In JSON the warning rides in "warnings"; as text it follows the record on standard error,
    // after standard output is flushed so it prints below the record.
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
    // start is taken before the load, so the reported time includes reading the file.
    const auto start = Clock::now();
    const uint16_t code = loadProject(project, job, image);
    // A failed load is refused through refuseProject and writes no head.
    if (code != BURNIX_PASS) return refuseProject(session, project, code, *job.record);
    // The project's own part replaces the command line's, so part name and options match the file.
    session.usePart(job.record->bodyIndex);
    session.output().head(Text::LoadFile, false);
    // footerNames supplies the names as the file holds them; when it yields nothing the record's
    // copies are used.
    const int status = report(session, Text::LoadFile, code, start,
                              projectFieldsWithSteps(session, *job.record, footerNames(project)));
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
    if (code != BURNIX_PASS) return refuseProject(session, project, code, *job.record);
    session.usePart(job.record->bodyIndex);
    session.output().head(Text::LoadFile, false);
    Outcome outcome;
    // Length and checksum are set before the write; a failed write replaces the whole outcome,
    // dropping them, and exits 73.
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
    // The buffer only grows, filled with 0xFF, to at least the part's flash size; a larger image
    // keeps its size.
    image.resize(std::max<size_t>(image.size(), session.part().flashSize), 0xFF);
    // resize may move the bytes, so codeData is pointed at them again and codeLength restored to
    // the image's own length, not the buffer's.
    job.record->codeData = image.data();
    job.record->codeLength = length;
    // Choice 1 names a file by absolute path; choice 0 comes with the text "Default ISP".
    job.record->ispCodeChoice = ispFile ? 1 : 0;
    setText(job.record->ispCodePath, sizeof job.record->ispCodePath,
            ispFile ? std::filesystem::absolute(*ispFile).string() : std::string("Default ISP"));

    session.output().head(Text::InsertIspCode, false);
    const auto start = Clock::now();
    const uint16_t code = session.call(InsertISPcode, job, false);
    if (code != BURNIX_PASS) return report(session, Text::InsertIspCode, code, start);
    // The image is cut to the length the engine reports after inserting, which the checksum and
    // written file then use.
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
        // The count is stored in 16 bits, so values above 65535 are refused; 0 means no limit.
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
        // The default address set above stands when --serial-address is absent and is also the
        // highest start allowed.
        if (record.serialAddress > defaultSerialAddress(session.part().flashSize))
            return out.refuse(kExitUsage, "--serial-address " + *download.serialAddress + ": the " +
                                              std::to_string(kSerialNumberBytes) + " bytes (" +
                                              flashRangeText(record.serialAddress, kSerialNumberBytes) +
                                              ") must lie within the " + session.part().partName + "'s flash (" +
                                              flashRangeText(0, session.part().flashSize) + ")");
    }
    // Serial numbering is on as soon as a string or a number is given.
    record.serialFlags = (download.serialString || download.serialNumber ? 1 : 0) | (download.autoIncrement ? 2 : 0);
    // serialFlags above: --serial-string alone gives 1, with auto increment 3; auto increment
    // alone gives 2, leaving numbering off and this overlap check skipped.
    if (record.serialFlags & 1)
        if (const int status = checkSerialOverlap(record.serialAddress, namedBytesOf(job), download.serialOverwrite,
                                                  "--serial-address", out);
            status != 0)
            return status;
    // The image always starts at address 0 in the writer's record.
    record.imageAddress = 0;

    out.head(Text::OffLineMode, false);
    const auto start = Clock::now();
    // The writer stores the bytes Program would send: fill no file named stays erased.
    const bool gaps = !job.named.empty() && !job.named.covers(image.size());
    const std::vector<BurnixByteRange> named = gaps ? job.named.forEngine() : std::vector<BurnixByteRange>();
    const uint16_t code = session.call(OffLineMode, record, true, named);
    // The recorded image is the one the writer keeps: unnamed fill replaced by the part's erased
    // value.
    const std::vector<uint8_t> stored = job.named.fillUnnamed(image, erasedValue(session.part()));
    // The line's record of which project went into which writer for stand-alone production.
    const std::string problem = keepCommandRecord(session, {"offline download", &record, stored, download.input, code,
                                                            session.lastDetail(), Clock::now() - start});
    // The record is kept whatever the engine returned; failing to keep it overrides the engine's
    // result with kResultRecordFailed.
    if (!problem.empty()) {
        Outcome outcome{kResultRecordFailed, {}, problem};
        return out.finish(Text::OffLineMode, std::move(outcome), Clock::now() - start);
    }
    // On a pass the JSON adds the length and the serial address used, which may be the default.
    return report(session, Text::OffLineMode, code, start,
                  {{"codeLength", record.codeLength}, {"serialAddress", record.serialAddress}});
}

int runOffLineInfo(Session& session)
{
    Job job = session.newJob();
    // -1 lets the writer report the part; usePart follows only on a pass, so the fields and
    // printed part match the writer's project.
    job.record->bodyIndex = -1;  // the writer says which part its project is for
    session.output().head(Text::ReadInfo, false);
    const auto start = Clock::now();
    const uint16_t code = session.call(ReadOffLineModeInfo, job, false);
    if (code == BURNIX_PASS) session.usePart(job.record->bodyIndex);
    const int status = report(session, Text::ReadInfo, code, start,
                              code == BURNIX_PASS ? offLineFields(session, *job.record) : nlohmann::json::object());
    // Text mode prints the details after the finished record.
    if (code == BURNIX_PASS && !session.json()) printOffLine(session, *job.record);
    return status;
}

}  // namespace burnix::cli
