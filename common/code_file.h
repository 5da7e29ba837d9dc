#pragma once
// Files as the operator loads them: a project (extension zav in any case, as the file dialogs offer
// it) is loaded whole elsewhere; any other file is a code file, read by its content (code_reader.h),
// whose data is then placed into the code buffer at a load offset.
#include "common/named_bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix {

enum class CodeFileKind { Code, Project };

CodeFileKind codeFileKind(const std::filesystem::path& path);

// The default load offset of the IAP area: the last 0x1400 bytes of flash.
constexpr uint32_t defaultIapAddress(uint32_t flashSize) { return flashSize - 0x1400; }

enum class PlaceResult { Placed, TooLarge };

// Places `data` at `offset` of the code buffer. With `clear` the buffer starts empty; otherwise its
// bytes stay and it grows as needed. Gaps are 0xFF. Refused, leaving the buffer alone, when the
// data would end beyond `flashLimit` (no limit when nullopt).
PlaceResult placeCode(std::vector<uint8_t>& buffer, std::span<const uint8_t> data, uint64_t offset, bool clear,
                      std::optional<uint64_t> flashLimit);
// The same for a buffer that knows which of its bytes files name (`named`): the data's own named bytes
// (`dataNamed`, from the data's start) are named at `offset` too; with `clear` only they are.
PlaceResult placeCode(std::vector<uint8_t>& buffer, NamedBytes& named, std::span<const uint8_t> data,
                      const NamedBytes& dataNamed, uint64_t offset, bool clear, std::optional<uint64_t> flashLimit);

}  // namespace burnix
