#include "cli/code_input.h"

#include "common/atomic_file.h"
#include "common/code_file.h"

#include <cctype>
#include <filesystem>
#include <cstdio>

namespace burnix::cli {
std::optional<std::vector<uint8_t>> loadCodeBuffer(const Session& session, const std::string& path,
                                                   const AreaOptions& area, int& exitStatus)
{
    const uint32_t flashSize = session.part().flashSize;
    uint64_t offset = 0;
    if (area.area.value_or("ap") == "iap") {
        offset = defaultIapAddress(flashSize);
        if (area.address) {
            const auto parsed = parseHex(*area.address);
            if (!parsed) {
                std::fprintf(stderr, "burnix: --address %s: expected a hexadecimal address\n", area.address->c_str());
                exitStatus = kExitUsage;
                return std::nullopt;
            }
            offset = *parsed;
        }
    } else if (area.address) {
        std::fprintf(stderr, "burnix: --address applies to --area iap only\n");
        exitStatus = kExitUsage;
        return std::nullopt;
    }

    bool tooLarge = false;
    const auto data = readCodeFile(path, &tooLarge);
    if (!data) {
        std::fprintf(stderr, "burnix: %s: %s\n", path.c_str(),
                     TextOf(tooLarge ? Text::FileIsTooLarge : Text::OpenFileError, session.language()));
        exitStatus = tooLarge ? kExitBadInput : kExitNoInput;
        return std::nullopt;
    }
    std::vector<uint8_t> buffer;
    if (placeCode(buffer, *data, offset, true, flashSize) != PlaceResult::Placed) {
        std::fprintf(stderr, "burnix: %s: %s\n", path.c_str(), TextOf(Text::FileIsTooLarge, session.language()));
        exitStatus = kExitBadInput;
        return std::nullopt;
    }
    return buffer;
}

uint16_t loadProject(const std::string& path, Job& job, std::vector<uint8_t>& image)
{
    JobRecord& record = *job.record;
    const std::string full = std::filesystem::absolute(path).string();
    if (full.size() >= sizeof record.zavPath) return BURNIX_FILE_OPEN_ERROR;
    std::copy(full.begin(), full.end(), record.zavPath);
    record.zavPath[full.size()] = '\0';
    if (const uint16_t footer = LoadZAVFooter(&record); footer != BURNIX_PASS) return footer;
    image.assign(record.codeLength, 0);
    record.codeData = image.data();
    return LoadZAVBuffer(&record);
}

int loadJobInput(Session& session, const std::string& path, const AreaOptions& area, Job& job,
                 std::vector<uint8_t>& image)
{
    if (codeFileKind(path) != CodeFileKind::Project) {
        int status = 0;
        auto buffer = loadCodeBuffer(session, path, area, status);
        if (!buffer) return status;
        image = std::move(*buffer);
        job.record->codeData = image.data();
        job.record->codeLength = static_cast<uint32_t>(image.size());
        const std::string name = std::filesystem::path(path).filename().string();
        std::snprintf(job.record->codeFileName, sizeof job.record->codeFileName, "%s", name.c_str());
        return 0;
    }
    if (area.area || area.address) {
        std::fprintf(stderr, "burnix: %s: a project's image has no load area\n", path.c_str());
        return kExitUsage;
    }
    const uint16_t code = loadProject(path, job, image);
    if (code != BURNIX_PASS) {
        std::fprintf(stderr, "burnix: %s: %s\n", path.c_str(), ResultText(code, session.language()));
        return code == BURNIX_FILE_OPEN_ERROR ? kExitNoInput : exitStatusOf(code);
    }
    session.usePart(job.record->bodyIndex);
    // A project is trusted no further than a code file: its image must fit the part's flash.
    if (job.record->codeLength > session.part().flashSize) {
        std::fprintf(stderr, "burnix: %s: %s\n", path.c_str(), TextOf(Text::FileIsTooLarge, session.language()));
        return kExitBadInput;
    }
    return 0;
}

bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string error;
    if (writeFileAtomically(path, bytes, &error)) return true;
    std::fprintf(stderr, "burnix: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace burnix::cli
