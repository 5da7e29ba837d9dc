#pragma once
// The JobRecord's fixed-size UTF-8 text fields.
#include <algorithm>
#include <cstring>
#include <string_view>

namespace burnix {

// The text of a field: up to its first NUL, never past its end.
template <size_t N>
std::string_view textOf(const char (&field)[N])
{
    return {field, strnlen(field, N)};
}

// Stores text in a field, NUL-terminated; text too long is cut before the UTF-8 character that
// does not fit whole.
template <size_t N>
void setText(char (&field)[N], std::string_view text)
{
    size_t length = std::min(text.size(), N - 1);
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

}  // namespace burnix
