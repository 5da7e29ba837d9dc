/*
 * Checks one UTF-8 sequence at a time by its lead-byte range, its continuation bytes and the
 * limits on its second byte. escapeInvalidUtf8 walks the string with that check: it copies each
 * valid sequence whole and turns each byte that starts none into \xHH.
 */
#include "common/utf8_text.h"

#include <cstdio>

namespace burnix {

// Precondition: i < text.size(). Lead bytes 0x80–0xC1 and 0xF5–0xFF give length 0, as does a
// sequence cut off by the end of the text.
size_t utf8SequenceAt(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms and surrogates are not UTF-8 either.
    const unsigned char second = byte(i + 1);
    // E0 80 80 would be an overlong NUL, ED A0 80 a surrogate, F0 80 an overlong, and F4 90 a
    // value above U+10FFFF. Each is refused here.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

std::string escapeInvalidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8SequenceAt(text, i);
        if (length == 0) {
            char escape[5];
            // Five bytes hold the four characters and the terminator. The byte 0xB0 becomes the
            // text \xB0.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escape;
            // Only one byte is consumed. The bytes after a broken lead are therefore checked again
            // and kept if they start a valid sequence.
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

}  // namespace burnix
