#pragma once
// Flash addresses as the operator and the linker map know them: buffers and the writer count from the
// first flash byte, while the chip maps the flash at 0x0800_0000, so every message prints that.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace burnix {

inline constexpr uint64_t kFlashBase = 0x08000000;

// "0x08001234" for buffer offset 0x1234.
inline std::string flashAddressText(uint64_t offset)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, kFlashBase + offset);
    return text;
}

// "0x08000000..0x0803FFFF" for the `length` bytes from `offset` (nonzero length).
inline std::string flashRangeText(uint64_t offset, uint64_t length)
{
    return flashAddressText(offset) + ".." + flashAddressText(offset + length - 1);
}

}  // namespace burnix
