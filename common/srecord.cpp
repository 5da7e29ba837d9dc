#include "common/srecord.h"

#include "common/record_text.h"

#include <array>

namespace burnix {
namespace {

using records::isBreak;
using records::isHexDigit;
using records::lineEnd;

constexpr std::uint8_t kNotHex = 0x80;  // marks every character that is not a hex digit in the digit table

constexpr std::array<std::uint8_t, 256> kDigit = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
        t[c] = hex ? records::looseDigit(static_cast<unsigned char>(c)) : kNotHex;
    }
    return t;
}();

inline std::uint8_t Digit(char c) { return kDigit[static_cast<unsigned char>(c)]; }

// Address bytes of each record type S0..S9; 0 for the reserved S4.
constexpr std::array<std::uint8_t, 10> kAddressBytes{2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

// Decodes n character pairs into out and their byte sum into `sum`; false if any of the 2n characters is not a
// hex digit.
bool decodeHex(const char* s, std::size_t n, std::uint8_t* out, std::uint8_t& sum)
{
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i ok = _mm_set1_epi8(-1);
        sum = records::decodeBlocks(s, n, out, [&](__m128i a, __m128i b) {
            ok = _mm_and_si128(ok, _mm_and_si128(records::hexDigitsOf(a), records::hexDigitsOf(b)));
        });
        return _mm_movemask_epi8(ok) == 0xFFFF;
    }
#endif
    return (records::decodeByTable(kDigit, s, n, out, sum) & kNotHex) == 0;
}

}  // namespace

std::vector<std::uint8_t> parseSRecord(std::string_view text, bool foldFlashBase, SrecStopInfo* stop, NamedBytes* named)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();

    records::RecordImage image(0xFF);
    std::uint8_t rec[256];  // count, address, data, checksum
    std::uint8_t sum = 0;   // of the decoded bytes of a line
    std::uint64_t dataRecords = 0;
    SrecStopInfo why{SrecStop::EndOfText, text.size()};

    bool inRecords = false;  // a record has been read: from here on every line must be one
    const char* p = begin;
    while (p < end) {
        if (isBreak(*p)) {
            ++p;
            continue;
        }
        if (*p != 'S') {
            const char* const eol = lineEnd(p, end);
            if (inRecords && !records::isBlankLine(p, eol)) {
                why = {SrecStop::NotRecord, static_cast<std::size_t>(p - begin)};
                break;
            }
            p = eol;
            continue;
        }
        inRecords = true;
        const char* const start = p;
        auto fail = [&](SrecStop reason, const char* at, std::uint64_t stated = 0, std::uint64_t actual = 0) {
            why = {reason, static_cast<std::size_t>(at - begin), stated, actual};
        };

        const unsigned type = end - p >= 2 ? static_cast<unsigned>(static_cast<unsigned char>(p[1]) - '0') : 10;
        const std::size_t addressBytes = type < kAddressBytes.size() ? kAddressBytes[type] : 0;
        if (addressBytes == 0) {
            fail(SrecStop::UnknownType, start);
            break;
        }

        // Fast path: the count byte tells how long a well-formed line is; take it if a break (or the end)
        // sits exactly there and every character up to it is a hex digit.
        const char* const body = p + 2;
        std::size_t n = 0;
        if (end - body >= 2) {
            const std::uint8_t hi = Digit(body[0]), lo = Digit(body[1]);
            if (((hi | lo) & kNotHex) == 0) {
                const std::size_t guess = 1 + static_cast<std::size_t>((hi << 4) + lo);
                const std::size_t chars = 2 * guess;
                if (static_cast<std::size_t>(end - body) >= chars && (body + chars == end || isBreak(body[chars])) &&
                    decodeHex(body, guess, rec, sum))
                    n = guess;
            }
        }
        if (n == 0) {
            // Only damaged lines come here: find what is wrong with them, in the order a reader of the
            // line would see it.
            const char* const eol = lineEnd(body, end);
            const char* q = body;
            while (q < eol && isHexDigit(*q)) ++q;
            const std::size_t chars = static_cast<std::size_t>(eol - body);
            if (q < eol)
                fail(SrecStop::NotHex, q);
            else if (chars % 2 != 0)
                fail(SrecStop::OddDigits, start);
            else if (chars < 2)
                fail(SrecStop::NoCount, start);
            else
                fail(SrecStop::CountMismatch, start, (Digit(body[0]) << 4) + Digit(body[1]), chars / 2 - 1);
            break;
        }
        p = body + 2 * n;

        const std::size_t count = rec[0];
        if (count < addressBytes + 1) {
            fail(SrecStop::CountTooSmall, start, count);
            break;
        }
        // The checksum completes the sum of everything before it to 0xFF.
        if (sum != 0xFF) {
            fail(SrecStop::BadChecksum, start);
            break;
        }
        // Four bytes after the count, of which the address takes the first two to four.
        std::uint64_t address =
            ((std::uint32_t{rec[1]} << 24) | (std::uint32_t{rec[2]} << 16) | (std::uint32_t{rec[3]} << 8) | rec[4]) >>
            (8 * (4 - addressBytes));

        if (type >= 1 && type <= 3) {
            if (foldFlashBase && (address >> 24) == 0x08) address &= 0x00FFFFFF;
            const std::size_t length = count - addressBytes - 1;
            std::uint64_t clash = 0;
            const auto put = image.write(address, rec + 1 + addressBytes, length, clash);
            if (put == records::RecordImage::Put::TooLarge) {
                fail(SrecStop::TooLarge, start, 0, address + length);
                break;
            }
            if (put == records::RecordImage::Put::Differs) {
                fail(SrecStop::Overlap, start, 0, clash);
                break;
            }
            ++dataRecords;
        } else if (type == 5 || type == 6) {
            if (address != dataRecords) {
                fail(SrecStop::RecordCount, start, address, dataRecords);
                break;
            }
        } else if (type >= 7) {
            fail(SrecStop::EndRecord, start);
            // What follows the end may be notes and blank lines, never another record (two files joined).
            for (const char* q = p; q < end; q = lineEnd(q, end)) {
                q = records::pastBlanksAndMark(q, end);
                if (end - q >= 2 && q[0] == 'S' && q[1] >= '0' && q[1] <= '9') {
                    fail(SrecStop::AfterEnd, q);
                    break;
                }
            }
            break;
        }
    }

    if (stop) *stop = why;
    if (named) *named = image.named();
    return std::move(image).take();
}

}  // namespace burnix
