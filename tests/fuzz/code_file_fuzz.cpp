// The code-file loading of the burnix program and the desktop program: a file of any content, read
// as Intel HEX or as binary, placed at any area of any part's flash.
#include "common/code_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    // The first bytes choose the kind, the flash size and the load offset; the rest is the file.
    const bool hex = data[0] & 1;
    const bool clear = data[0] & 2;
    const uint32_t flashSize = 0x400u << (data[1] % 10);  // 1 KiB .. 512 KiB
    const uint64_t offset = (uint64_t(data[2]) << 24 | uint64_t(data[3]) << 16 | uint64_t(data[4]) << 8 | data[5]) %
                            (uint64_t(flashSize) * 2);
    static const std::string base = "/tmp/burnix-code-fuzz-" + std::to_string(::getpid());
    const std::string path = base + (hex ? ".HeX" : ".bin");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 6),
                                                                  static_cast<std::streamsize>(size - 6));
    bool tooLarge = false;
    const auto code = burnix::readCodeFile(path, &tooLarge);
    ::unlink(path.c_str());
    if (!code) return 0;
    const std::vector<uint8_t> before(static_cast<size_t>(data[0] >> 2), 0x5A);  // what an earlier load left
    std::vector<uint8_t> buffer = before;
    const uint64_t required = offset + code->size();
    if (burnix::placeCode(buffer, *code, offset, clear, flashSize) == burnix::PlaceResult::TooLarge) {
        if (required <= flashSize || buffer != before) __builtin_trap();  // refused only when it does not fit
        return 0;
    }
    const uint64_t expected = clear ? required : std::max<uint64_t>(required, before.size());
    if (required > flashSize || buffer.size() != expected) __builtin_trap();
    if (!std::equal(code->begin(), code->end(), buffer.begin() + static_cast<ptrdiff_t>(offset))) __builtin_trap();
    return 0;
}
