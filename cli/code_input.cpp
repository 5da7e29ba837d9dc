#include "cli/code_input.h"

#include "common/atomic_file.h"
#include "common/code_file.h"

#include <cctype>
#include <cstdio>

namespace burnix::cli {
namespace {

std::optional<uint64_t> parseHexAddress(const std::string& text)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return value;
}

}  // namespace

std::optional<std::vector<uint8_t>> loadCodeBuffer(const Session& session, const std::string& path,
                                                   const AreaOptions& area, int& exitStatus)
{
    const uint32_t flashSize = session.part().flashSize;
    uint64_t offset = 0;
    if (area.area == "iap") {
        offset = defaultIapAddress(flashSize);
        if (area.address) {
            const auto parsed = parseHexAddress(*area.address);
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

    const auto data = readCodeFile(path);
    if (!data) {
        std::fprintf(stderr, "burnix: %s: %s\n", path.c_str(), TextOf(Text::OpenFileError, session.language()));
        exitStatus = kExitNoInput;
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

bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string error;
    if (writeFileAtomically(path, bytes, &error)) return true;
    std::fprintf(stderr, "burnix: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace burnix::cli
