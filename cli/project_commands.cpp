#include "cli/project_commands.h"

#include "cli/device_commands.h"
#include "common/code_file.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace burnix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes padded with 0xFF, as the record holds customer and serial strings: the text up to the first
// 0xFF.
template <size_t N>
std::string paddedText(const uint8_t (&bytes)[N])
{
    std::string text;
    for (uint8_t b : bytes) {
        if (b == 0xFF) break;
        text += static_cast<char>(b);
    }
    return text;
}

// Plain ASCII of at most N bytes into a 0xFF-padded field; false with a message otherwise.
template <size_t N>
bool setPaddedText(uint8_t (&field)[N], const std::string& text, const char* option)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (!ascii || text.size() > N) {
        std::fprintf(stderr, "burnix: %s \"%s\": at most %zu printable ASCII characters\n", option, text.c_str(), N);
        return false;
    }
    std::fill(std::begin(field), std::end(field), 0xFF);
    std::copy(text.begin(), text.end(), field);
    return true;
}

void setText(char* field, size_t capacity, const std::string& text)
{
    std::snprintf(field, capacity, "%s", text.c_str());
}

// Every project field of the record, under the record's own names.
nlohmann::json projectFields(const Session& session, const JobRecord& r)
{
    nlohmann::json saveTime = nlohmann::json::array();
    for (uint8_t b : r.saveTime) saveTime.push_back(b);
    return {{"zavPath", r.zavPath},
            {"bodyIndex", r.bodyIndex},
            {"partName", session.part().partName},
            {"codeLength", r.codeLength},
            {"codeChecksum", r.codeChecksum},
            {"codeFileName", r.codeFileName},
            {"optionFlags", r.optionFlags},
            {"options", session.optionsByName(r)},
            {"autoStepMask", r.autoStepMask},
            {"ispCodeChoice", r.ispCodeChoice},
            {"ispCodePath", r.ispCodePath},
            {"customerId", r.customerId},
            {"customerString", paddedText(r.customerString)},
            {"randomKey", r.randomKey},
            {"atpgKey", r.atpgKey},
            {"saveTime", saveTime},
            {"zavFormat", r.zavFormat},
            {"zavEngineVersion", r.zavEngineVersion}};
}

void printProject(const Session& session, const JobRecord& r)
{
    std::printf("  Part             %s\n", session.part().partName);
    std::printf("  Code file        %s\n", r.codeFileName);
    std::printf("  Code length      %u bytes\n", r.codeLength);
    std::printf("  Code checksum    %04X\n", r.codeChecksum);
    std::printf("  Auto steps       %02X\n", r.autoStepMask);
    if (r.ispCodeChoice == 0xFF)
        std::printf("  ISP code         none\n");
    else
        std::printf("  ISP code         %s (choice %02X)\n", r.ispCodePath, r.ispCodeChoice);
    std::printf("  Customer         ID %u, string \"%s\"\n", r.customerId, paddedText(r.customerString).c_str());
    std::printf("  Random key       %08X\n", r.randomKey);
    std::printf("  ATPG key         %04X\n", r.atpgKey);
    std::printf("  Saved            %04d-%02d-%02d %02d:%02d:%02d\n", 2000 + r.saveTime[0], r.saveTime[1], r.saveTime[2],
                r.saveTime[3], r.saveTime[4], r.saveTime[5]);
    std::printf("  Format           %04X, engine %u.%u\n", r.zavFormat, r.zavEngineVersion >> 8, r.zavEngineVersion & 0xFF);
    session.printOptions(r);
}

// Off-line fields of the record, under the record's own names.
nlohmann::json offLineFields(const Session& session, const JobRecord& r)
{
    return {{"bodyIndex", r.bodyIndex},
            {"partName", session.part().partName},
            {"imageAddress", r.imageAddress},
            {"codeLength", r.codeLength},
            {"imageChecksum", r.imageChecksum},
            {"autoStepMask", r.autoStepMask},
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
    std::printf("  Auto steps       %02X\n", r.autoStepMask);
    std::printf("  Serial number    %s, %s; \"%s\" + %08X at %08X..%08X\n", r.serialFlags & 1 ? "enabled" : "disabled",
                r.serialFlags & 2 ? "auto increment" : "fixed", paddedText(r.serialString).c_str(), r.serialNumber,
                r.serialAddress, r.serialAddress + 15);
    std::printf("  Current number   %08X\n", r.currentNumber);
    std::printf("  Counter          %u of %u\n", r.currentCounter, r.maxCounter);
    std::printf("  Trim             %u, index %u\n", r.trimEnable, r.trimIndex);
    session.printOptions(r);
}

}  // namespace

int runZavSave(Session& session, const ProjectSave& save)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (codeFileKind(save.image) == CodeFileKind::Project) {
        std::fprintf(stderr, "burnix: --image %s: give the code file, not a project\n", save.image.c_str());
        return kExitUsage;
    }
    if (const int status = loadJobInput(session, save.image, save.area, job, image); status != 0) return status;
    if (!save.steps.empty()) {
        const auto mask = parseAutoSteps(save.steps);
        if (!mask) {
            std::fprintf(stderr, "burnix: --steps %s: unknown step\n", save.steps.c_str());
            return kExitUsage;
        }
        job.record->autoStepMask = *mask;
    }
    if (!session.applyOptionAssignments(*job.record, save.assignments)) return kExitUsage;
    if (save.customerString && !setPaddedText(job.record->customerString, *save.customerString, "--customer-string"))
        return kExitUsage;

    session.setSavePath(std::filesystem::absolute(save.output).string());
    const auto start = Clock::now();
    const uint16_t code = session.call(SaveZAV, job, false);
    session.report(Text::SaveZav, code, Clock::now() - start,
                   code == BURNIX_PASS ? projectFields(session, *job.record) : nlohmann::json::object());
    return exitStatusOf(code);
}

int runZavInfo(Session& session, const std::string& project)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    const auto start = Clock::now();
    const uint16_t code = loadProject(project, job, image);
    if (code == BURNIX_PASS) session.usePart(job.record->bodyIndex);
    session.report(Text::LoadFile, code, Clock::now() - start,
                   code == BURNIX_PASS ? projectFields(session, *job.record) : nlohmann::json::object());
    if (code == BURNIX_PASS && !session.json()) printProject(session, *job.record);
    return code == BURNIX_FILE_OPEN_ERROR ? kExitNoInput : exitStatusOf(code);
}

int runZavExtract(Session& session, const std::string& project, const std::string& output)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    const auto start = Clock::now();
    const uint16_t code = loadProject(project, job, image);
    if (code == BURNIX_PASS) session.usePart(job.record->bodyIndex);
    session.report(Text::LoadFile, code, Clock::now() - start,
                   code == BURNIX_PASS ? nlohmann::json{{"codeLength", image.size()}, {"checksum", codeChecksum(image)}}
                                       : nlohmann::json::object());
    if (code != BURNIX_PASS) return code == BURNIX_FILE_OPEN_ERROR ? kExitNoInput : exitStatusOf(code);
    return writeOutputFile(output, image) ? 0 : kExitCantCreate;
}

int runIspInsert(Session& session, const std::string& imagePath, const std::string& output,
                 const std::optional<std::string>& ispFile)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, imagePath, {}, job, image); status != 0) return status;
    // The engine places the ISP code at the top of the flash: the buffer has room for all of it.
    const uint32_t length = job.record->codeLength;
    image.resize(std::max<size_t>(image.size(), session.part().flashSize), 0xFF);
    job.record->codeData = image.data();
    job.record->codeLength = length;
    job.record->ispCodeChoice = ispFile ? 1 : 0;
    setText(job.record->ispCodePath, sizeof job.record->ispCodePath,
            ispFile ? std::filesystem::absolute(*ispFile).string() : std::string("Default ISP"));

    const auto start = Clock::now();
    const uint16_t code = session.call(InsertISPcode, job, false);
    session.report(Text::InsertIspCode, code, Clock::now() - start,
                   code == BURNIX_PASS ? nlohmann::json{{"codeLength", job.record->codeLength},
                                                        {"checksum", codeChecksum({image.data(), job.record->codeLength})},
                                                        {"valueOptions", job.record->valueOptions}}
                                       : nlohmann::json::object());
    if (code != BURNIX_PASS) return exitStatusOf(code);
    image.resize(job.record->codeLength);
    return writeOutputFile(output, image) ? 0 : kExitCantCreate;
}

int runOffLineDownload(Session& session, const OffLineDownload& download)
{
    Job job = session.newJob();
    std::vector<uint8_t> image;
    if (const int status = loadJobInput(session, download.input, {}, job, image); status != 0) return status;
    JobRecord& record = *job.record;
    if (record.codeLength == 0) {
        std::fprintf(stderr, "burnix: %s: %s\n", download.input.c_str(), TextOf(Text::BufferIsEmpty, session.language()));
        return kExitBadInput;
    }
    if (download.maxCounter) {
        if (*download.maxCounter > 65535) {
            std::fprintf(stderr, "burnix: --max-counter %u: at most 65535\n", *download.maxCounter);
            return kExitUsage;
        }
        record.maxCounter = static_cast<uint16_t>(*download.maxCounter);
    }
    if (download.serialString && !setPaddedText(record.serialString, *download.serialString, "--serial-string"))
        return kExitUsage;
    for (const auto& [option, text, field] : {std::tuple{"--serial-number", download.serialNumber, &record.serialNumber},
                                              std::tuple{"--serial-address", download.serialAddress, &record.serialAddress}}) {
        if (!text) continue;
        const auto value = parseHex(*text);
        if (!value) {
            std::fprintf(stderr, "burnix: %s %s: expected a hexadecimal number\n", option, text->c_str());
            return kExitUsage;
        }
        *field = static_cast<uint32_t>(*value);
    }
    if (record.serialAddress > session.part().flashSize - 16) {
        std::fprintf(stderr, "burnix: --serial-address %08X: the 16 bytes must lie within the %u bytes of flash\n",
                     record.serialAddress, session.part().flashSize);
        return kExitUsage;
    }
    // Serial numbering is on as soon as a string or a number is given.
    record.serialFlags = (download.serialString || download.serialNumber ? 1 : 0) | (download.autoIncrement ? 2 : 0);
    record.imageAddress = 0;

    const auto start = Clock::now();
    const uint16_t code = session.call(OffLineMode, job, true);
    session.report(Text::OffLineMode, code, Clock::now() - start);
    return exitStatusOf(code);
}

int runOffLineInfo(Session& session)
{
    Job job = session.newJob();
    job.record->bodyIndex = -1;  // the writer says which part its project is for
    const auto start = Clock::now();
    const uint16_t code = session.call(ReadOffLineModeInfo, job, false);
    if (code == BURNIX_PASS) session.usePart(job.record->bodyIndex);
    session.report(Text::ReadInfo, code, Clock::now() - start,
                   code == BURNIX_PASS ? offLineFields(session, *job.record) : nlohmann::json::object());
    if (code == BURNIX_PASS && !session.json()) printOffLine(session, *job.record);
    return exitStatusOf(code);
}

}  // namespace burnix::cli
