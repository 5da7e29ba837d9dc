// The code-file loading of the burnix program and the desktop program: a file of any content, read by its
// content or as a forced format, placed at any area of any part's flash. A read gives a whole image or a
// refusal that says why, never a part of an image.
#include "common/code_file.h"
#include "common/code_reader.h"
#include "common/intel_hex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using burnix::CodeFormat;
    if (size < 6) return 0;
    // The first bytes choose the format, the fold, the clearing, the flash size and the load offset; the rest
    // is the file.
    static const std::optional<CodeFormat> formats[] = {std::nullopt,    CodeFormat::IntelHex, CodeFormat::SRecord,
                                                        CodeFormat::Elf, CodeFormat::Binary,   std::nullopt,
                                                        std::nullopt,    std::nullopt};
    burnix::CodeReadOptions options;
    options.format = formats[data[0] & 7];
    options.foldFlashBase = data[0] & 0x08;
    const bool clear = data[0] & 0x10;
    const uint32_t flashSize = 0x400u << (data[1] % 10);  // 1 KiB .. 512 KiB
    if (data[1] & 0x80) options.flashSize = flashSize;
    const uint64_t offset = (uint64_t(data[2]) << 24 | uint64_t(data[3]) << 16 | uint64_t(data[4]) << 8 | data[5]) %
                            (uint64_t(flashSize) * 2);
    static const std::string path = "/tmp/burnix-code-fuzz-" + std::to_string(::getpid());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 6), static_cast<std::streamsize>(size - 6));
    const burnix::CodeRead read = burnix::readCodeImageFile(path, options);
    ::unlink(path.c_str());
    if (read.ok() == read.image.empty()) __builtin_trap();  // Ok with an image, a refusal without one
    if (read.ok() != burnix::describeCodeRead(read).empty()) __builtin_trap();
    if (!read.ok()) return 0;
    if (read.image.size() > burnix::kMaxHexImageSize && read.format != CodeFormat::Binary) __builtin_trap();
    if (read.format == CodeFormat::Elf && options.flashSize && read.image.size() > *options.flashSize) __builtin_trap();

    const std::vector<uint8_t> before(static_cast<size_t>(data[0] >> 5) * 9, 0x5A);  // what an earlier load left
    std::vector<uint8_t> buffer = before;
    const uint64_t required = offset + read.image.size();
    if (burnix::placeCode(buffer, read.image, offset, clear, flashSize) == burnix::PlaceResult::TooLarge) {
        if (required <= flashSize || buffer != before) __builtin_trap();  // refused only when it does not fit
        return 0;
    }
    const uint64_t expected = clear ? required : std::max<uint64_t>(required, before.size());
    if (required > flashSize || buffer.size() != expected) __builtin_trap();
    if (!std::equal(read.image.begin(), read.image.end(), buffer.begin() + static_cast<ptrdiff_t>(offset)))
        __builtin_trap();
    return 0;
}
