#pragma once
// Code files as the operator loads them: Intel HEX (extension hex in any case) becomes a flat image
// with the flash base folded to offset 0, a project file (zav) is handled elsewhere, anything else
// is raw binary. The data is then placed into the code buffer at a load offset.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix {

enum class CodeFileKind { IntelHex, Project, Binary };

CodeFileKind codeFileKind(const std::filesystem::path& path);

// The file's data: the flat image of an Intel HEX file, or the bytes of any other file.
// Nothing when the file cannot be read, and nothing either for an Intel HEX file whose data lie
// beyond what any image can hold (then *tooLarge is set when given): such a file is never taken
// as the shorter image before its far records.
std::optional<std::vector<uint8_t>> readCodeFile(const std::filesystem::path& path, bool* tooLarge = nullptr);

// The default load offset of the IAP area: the last 0x1400 bytes of flash.
constexpr uint32_t defaultIapAddress(uint32_t flashSize) { return flashSize - 0x1400; }

enum class PlaceResult { Placed, TooLarge };

// Places `data` at `offset` of the code buffer. With `clear` the buffer starts empty; otherwise its
// bytes stay and it grows as needed. Gaps are 0xFF. Refused, leaving the buffer alone, when the
// data would end beyond `flashLimit` (no limit when nullopt).
PlaceResult placeCode(std::vector<uint8_t>& buffer, std::span<const uint8_t> data, uint64_t offset, bool clear,
                      std::optional<uint64_t> flashLimit);

}  // namespace burnix
