// SaveZAV, LoadZAVFooter and LoadZAVBuffer: the project file on disk.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "common/atomic_file.h"
#include "common/byte_sum.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "link/protocol.h"
#include "ops/export_guard.h"
#include "platform/call_detail.h"
#include "platform/host_hooks.h"
#include "platform/random.h"
#include "project/record_text.h"
#include "project/zav_file.h"
#include "project/zav_format.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace burnix {
namespace {

namespace fs = std::filesystem;

std::function<std::time_t()> wallClock;

std::time_t now() { return wallClock ? wallClock() : std::time(nullptr); }

std::array<uint8_t, 6> localSaveTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return {static_cast<uint8_t>(local.tm_year + 1900 - 2000),
            static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday),
            static_cast<uint8_t>(local.tm_hour),
            static_cast<uint8_t>(local.tm_min),
            static_cast<uint8_t>(local.tm_sec)};
}

uint8_t randomByte() { return static_cast<uint8_t>(nextRandom() & 0xFF); }

// What the save dialog proposes: the project's current name, else one after the code file.
std::string suggestedName(const JobRecord& record)
{
    if (const fs::path current(textOf(record.zavPath)); current.has_filename()) return current.filename().string();
    if (const fs::path code(textOf(record.codeFileName)); code.has_stem()) return code.stem().string() + ".zav";
    return "project.zav";
}

uint16_t saveZav(JobRecord& record)
{
    const BodyRecord* body = findBody(record.bodyIndex);
    if (!body) return BURNIX_PART_NOT_SUPPORTED;
    if (record.codeLength > 0 && !record.codeData) return BURNIX_FAIL;
    // Names the file code page cannot express are refused before the operator is asked anything:
    // a name written with substitutes would come back as something else.
    const auto codeName = toFileCodepage(textOf(record.codeFileName), zav::kMaxNameBytes);
    const auto ispName = toFileCodepage(textOf(record.ispCodePath), zav::kMaxNameBytes);
    if (!codeName || !ispName) {
        const std::string name(codeName ? textOf(record.ispCodePath) : textOf(record.codeFileName));
        setCallDetail(std::string(codeName ? "the ISP code path \"" : "the code file name \"") + name +
                      "\" cannot be written in the code page " + fileCodepage() +
                      "; rename the file, or set BURNIX_CODEPAGE to a code page that has its characters");
        return BURNIX_FAIL;
    }

    const std::optional<std::string> chosen = chooseSavePath(suggestedName(record));
    if (!chosen || chosen->empty()) return BURNIX_SAVE_CANCELLED;
    fs::path path(*chosen);
    if (!path.has_extension()) path += ".zav";

    const std::time_t savedAt = now();
    seedRandom(static_cast<uint32_t>(savedAt));
    const std::span<const uint8_t> code(record.codeData, record.codeLength);
    std::vector<uint32_t> words(body->optionWordCount);
    FlagsToWords(record, words);

    zav::FooterFields fields;
    fields.codeFileName = *codeName;
    fields.ispCodeName = *ispName;
    fields.codeLength = record.codeLength;
    fields.codeChecksum = byteSum(code);
    fields.productCode = body->productCode;
    fields.optionWords = words;
    std::copy_n(record.customerString, 16, fields.customerString.begin());
    for (uint8_t& b : fields.randomKey) b = randomByte();  // four key bytes, then the two ATPG bytes
    fields.autoSteps = record.autoStepMask;
    fields.ispCodeChoice = record.ispCodeChoice;
    for (uint8_t& b : fields.atpgKey) b = randomByte();
    fields.saveTime = localSaveTime(savedAt);
    uint32_t version = 0;
    GetDLLInfo(&version);
    fields.engineVersion = static_cast<uint16_t>(version >> 16);

    std::vector<uint8_t> file(code.begin(), code.end());
    const std::vector<uint8_t> footer = zav::buildFooter(fields);
    file.insert(file.end(), footer.begin(), footer.end());
    // Written beside and renamed into place: a failed save leaves the old file whole.
    if (!writeFileAtomically(path, file)) return BURNIX_FILE_OPEN_ERROR;

    // The record changes only once the file is there.
    setText(record.zavPath, path.filename().string());
    record.codeChecksum = fields.codeChecksum;
    record.customerId = zav::kCustomerId;
    record.randomKey = uint32_t(fields.randomKey[0]) << 24 | uint32_t(fields.randomKey[1]) << 16 |
                       uint32_t(fields.randomKey[2]) << 8 | fields.randomKey[3];
    record.atpgKey = static_cast<uint16_t>(fields.atpgKey[0] << 8 | fields.atpgKey[1]);
    std::copy(fields.saveTime.begin(), fields.saveTime.end(), record.saveTime);
    return BURNIX_PASS;
}

// Opens a project for reading: a regular file no larger than a project can be. Refused at once
// otherwise, by fstat alone (a sparse file of gigabytes is never read), the call detail saying why.
std::optional<RegularFile> openProject(const JobRecord& record)
{
    const fs::path path(textOf(record.zavPath));
    std::string why;
    std::optional<RegularFile> file = openRegularFile(path, why);
    if (!file) {
        setCallDetail(why);
        return std::nullopt;
    }
    if (file->size > zav::largestProjectSize()) {
        setCallDetail("the file has " + std::to_string(file->size) + " bytes; no project is larger than " +
                      std::to_string(zav::largestProjectSize()));
        return std::nullopt;
    }
    return file;
}

uint16_t readFailed(int problem)
{
    setCallDetail(problem == ENODATA ? "the file became shorter while it was read" : systemReason(problem));
    return BURNIX_FILE_OPEN_ERROR;
}

// The footer is read from the end; the code before it is only summed, a piece at a time.
uint16_t loadZavFooter(JobRecord& record)
{
    const std::optional<RegularFile> file = openProject(record);
    if (!file) return BURNIX_FILE_OPEN_ERROR;
    const int fd = file->fd.get();
    const uint64_t size = file->size;
    const auto notAProject = [size]() -> uint16_t {
        setCallDetail("not a project file: its " + std::to_string(size) + " bytes end in no project footer");
        return BURNIX_ZAV_FILE_CHECKSUM;
    };
    if (size < 2) return notAProject();

    uint8_t last[2];
    if (const int problem = readExactlyAt(fd, size - 2, last, 2)) return readFailed(problem);
    const auto f = zav::footerLength(last[0], last[1], size);
    if (!f) return notAProject();

    const uint64_t codeLength = size - *f;
    std::vector<uint8_t> footer(*f);
    if (const int problem = readExactlyAt(fd, codeLength, footer.data(), footer.size())) return readFailed(problem);

    std::vector<uint8_t> piece(64 * 1024);
    uint16_t codeSum = 0;
    for (uint64_t at = 0; at < codeLength;) {
        const auto take = static_cast<size_t>(std::min<uint64_t>(codeLength - at, piece.size()));
        if (const int problem = readExactlyAt(fd, at, piece.data(), take)) return readFailed(problem);
        codeSum = static_cast<uint16_t>(codeSum + byteSum(std::span(piece.data(), take)));
        at += take;
    }
    const uint16_t code = zav::applyFooter(footer, codeLength, codeSum, record);
    if (code == BURNIX_ZAV_FILE_CHECKSUM) setCallDetail(zav::fileChecksumDetail(footer));
    return code;
}

uint16_t loadZavBuffer(JobRecord& record)
{
    if (record.codeLength > 0 && !record.codeData) return BURNIX_FAIL;
    const std::optional<RegularFile> file = openProject(record);
    if (!file) return BURNIX_FILE_OPEN_ERROR;
    // Read aside first: a file that shrank since its footer was read leaves the buffer as it was.
    std::vector<uint8_t> code(record.codeLength);
    if (const int problem = readExactlyAt(file->fd.get(), 0, code.data(), code.size())) return readFailed(problem);
    std::copy(code.begin(), code.end(), record.codeData);
    return BURNIX_PASS;
}

}  // namespace

void setWallClock(std::function<std::time_t()> clock) { wallClock = std::move(clock); }

}  // namespace burnix

extern "C" BURNIX_API uint16_t SaveZAV(JobRecord* record) { return burnix::guardedExport(record, burnix::saveZav); }

extern "C" BURNIX_API uint16_t LoadZAVFooter(JobRecord* record)
{
    return burnix::guardedExport(record, burnix::loadZavFooter);
}

extern "C" BURNIX_API uint16_t LoadZAVBuffer(JobRecord* record)
{
    return burnix::guardedExport(record, burnix::loadZavBuffer);
}
