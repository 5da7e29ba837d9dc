/*
 * Sorts loaded files into projects and code files by extension, and places code data into the code
 * buffer. The extension is compared without its dot and in upper case, so "a.zav" and "B.Zav" are
 * both projects. placeCode builds a new 0xFF-filled buffer, copies the old bytes unless asked to
 * clear, then copies the data, and swaps the result in only once it is built. The named-bytes
 * overload does this first and changes the names only when placing succeeded.
 */
#include "common/code_file.h"

#include <algorithm>
#include <cctype>

namespace burnix {
namespace {

std::string upperExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension;
}

}  // namespace

CodeFileKind codeFileKind(const std::filesystem::path& path)
{
    const std::string extension = upperExtension(path);
    return extension == "ZAV" ? CodeFileKind::Project : CodeFileKind::Code;
}

PlaceResult placeCode(std::vector<uint8_t>& buffer, std::span<const uint8_t> data, uint64_t offset, bool clear,
                      std::optional<uint64_t> flashLimit)
{
    // For example, 0x2000 bytes at 0x1F000 with a limit of 0x20000 need 0x21000, so the result is
    // TooLarge.
    const uint64_t required = offset + data.size();  // no 32-bit wrap: a far offset is refused too
    if (flashLimit && required > *flashLimit) return PlaceResult::TooLarge;
    // With `clear` the buffer becomes exactly `required`, even if that is smaller. Otherwise it
    // only grows, so 0x100 bytes at 0x100 in a 0x800-byte buffer keep it at 0x800.
    const uint64_t size = clear ? required : std::max<uint64_t>(required, buffer.size());
    std::vector<uint8_t> placed(size, 0xFF);
    if (!clear) std::copy(buffer.begin(), buffer.end(), placed.begin());
    std::copy(data.begin(), data.end(), placed.begin() + static_cast<ptrdiff_t>(offset));
    // The buffer is replaced only here, so a refused placement never touched it.
    buffer = std::move(placed);
    return PlaceResult::Placed;
}

PlaceResult placeCode(std::vector<uint8_t>& buffer, NamedBytes& named, std::span<const uint8_t> data,
                      const NamedBytes& dataNamed, uint64_t offset, bool clear, std::optional<uint64_t> flashLimit)
{
    const PlaceResult placed = placeCode(buffer, data, offset, clear, flashLimit);
    if (placed != PlaceResult::Placed) return placed;
    // Clearing drops every earlier name. Without it, the new names are added to the existing ones.
    if (clear) named = NamedBytes();
    named.add(dataNamed, offset);
    return placed;
}

}  // namespace burnix
