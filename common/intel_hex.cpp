#include "common/intel_hex.h"

#include "common/record_text.h"

#include <array>
#include <cstring>

namespace burnix {
namespace {

using records::isBreak;
using records::lineEnd;

constexpr std::size_t kMinRecord = 5;    // count, offset (2), type, checksum
constexpr std::size_t kMaxRecord = 260;  // the above plus 255 data bytes
constexpr std::uint8_t kBreak = 0x80;    // marks CR and LF in the digit table

// Digit value of every character; CR and LF are flagged so a decode loop notices a line break
// without a separate scan.
constexpr std::array<std::uint8_t, 256> kDigit = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = records::looseDigit(static_cast<unsigned char>(c));
    t['\r'] = kBreak;
    t['\n'] = kBreak;
    return t;
}();

inline std::uint8_t Digit(char c) { return kDigit[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
inline __m128i breaksOf(__m128i c)
{
    return _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\n')));
}
#endif

// Decodes n character pairs into out and their byte sum into `sum`; returns the OR of all digit values, so
// kBreak shows that a line break lies inside.
std::uint8_t decodePairs(const char* s, std::size_t n, std::uint8_t* out, std::uint8_t& sum)
{
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i breaks = _mm_setzero_si128();
        sum = records::decodeBlocks(s, n, out, [&](__m128i a, __m128i b) {
            breaks = _mm_or_si128(breaks, _mm_or_si128(breaksOf(a), breaksOf(b)));
        });
        return _mm_movemask_epi8(breaks) != 0 ? kBreak : 0;
    }
#endif
    return records::decodeByTable(kDigit, s, n, out, sum);
}

}  // namespace

std::vector<std::uint8_t> ParseIntelHex(std::string_view text, HexVariant variant, HexStopInfo* stop, NamedBytes* named)
{
    const char* const begin = text.data();
    const char* end = begin + text.size();
    // An empty view may have a null data(), which memchr must not see.
    if (auto nul = text.empty() ? nullptr : static_cast<const char*>(std::memchr(begin, 0, text.size()))) end = nul;

    records::RecordImage image(0x00);  // bytes above the first 64 KiB that no record writes are 0x00
    std::uint64_t base = 0;
    std::uint8_t rec[kMaxRecord];
    std::uint8_t sum = 0;  // of the decoded bytes of a line
    HexStopInfo why{HexStop::EndOfText, static_cast<std::size_t>(end - begin)};

    bool inRecords = false;  // a record has been read: from here on every line must be one
    const char* p = begin;
    while (p < end) {
        if (isBreak(*p)) {
            ++p;
            continue;
        }
        if (*p != ':') {
            const char* const eol = lineEnd(p, end);
            if (inRecords && !records::isBlankLine(p, eol)) {
                why = {HexStop::NotRecord, static_cast<std::size_t>(p - begin)};
                break;
            }
            p = eol;
            continue;
        }
        const char* const colon = p++;
        auto fail = [&](HexStop reason, std::uint64_t value = 0) {
            why = {reason, static_cast<std::size_t>(colon - begin), value};
        };

        // Fast path: the count byte tells how long a well-formed line is; take it if a break (or
        // the end) sits exactly there and none inside.
        std::size_t n = 0;
        if (end - p >= 2) {
            const std::uint8_t hi = Digit(p[0]), lo = Digit(p[1]);
            if (((hi | lo) & kBreak) == 0) {
                const std::size_t guess = kMinRecord + static_cast<std::uint8_t>((hi << 4) + lo);
                const std::size_t chars = 2 * guess;
                if (static_cast<std::size_t>(end - p) >= chars && (p + chars == end || isBreak(p[chars])) &&
                    (decodePairs(p, guess, rec, sum) & kBreak) == 0) {
                    n = guess;
                    p += chars;
                }
            }
        }
        if (n == 0) {
            const char* eol = lineEnd(p, end);
            const std::size_t chars = static_cast<std::size_t>(eol - p);
            if (chars == 0 && !inRecords) {  // a lone ':' before the records
                p = eol;
                continue;
            }
            if (chars % 2 != 0 || chars / 2 < kMinRecord || chars / 2 > kMaxRecord) {
                fail(chars % 2 != 0           ? HexStop::OddDigits
                     : chars / 2 < kMinRecord ? HexStop::ShortRecord
                                              : HexStop::LongRecord);
                break;
            }
            n = chars / 2;
            decodePairs(p, n, rec, sum);
            p = eol;
        }

        inRecords = true;
        if (sum != 0) {
            fail(HexStop::BadChecksum);
            break;
        }
        const std::size_t count = rec[0];
        if (count > n - kMinRecord) {
            fail(HexStop::CountBeyondLine);
            break;
        }
        const unsigned offset = (unsigned{rec[1]} << 8) | rec[2];
        const std::uint8_t type = rec[3];
        if (type == 0) {
            std::uint64_t clash = 0;
            const auto put = image.write(base + offset, rec + 4, count, clash);
            if (put != records::RecordImage::Put::Done) {
                if (put == records::RecordImage::Put::TooLarge)
                    fail(HexStop::TooLarge, base + offset + count);
                else
                    fail(HexStop::Overlap, clash);
                break;
            }
        } else if (type == 2 || type == 4) {
            if (count != 2 || offset != 0) {
                fail(HexStop::BadExtended, type);
                break;
            }
            std::uint8_t h = rec[4];
            if (variant == HexVariant::FoldFlashBase && h == 0x08) h = 0x00;
            const std::uint64_t v = (unsigned{h} << 8) | rec[5];
            // The image itself grows lazily at the next data record: bytes above the first
            // window are 0x00 either way, and nothing is taken for a base that is never written.
            base = type == 2 ? v << 4 : v << 16;
        } else if (type == 1) {
            fail(HexStop::EndRecord);
            // What follows the end may be notes and blank lines, never another record (two files joined).
            for (const char* q = p; q < end; q = lineEnd(q, end)) {
                q = records::pastBlanksAndMark(q, end);
                if (q < end && *q == ':') {
                    why = {HexStop::AfterEnd, static_cast<std::size_t>(q - begin)};
                    break;
                }
            }
            break;
        } else if (type == 3 || type == 5) {
            if (count != 4) {
                fail(HexStop::BadExtended, type);
                break;
            }
        } else {
            // Start addresses (3, 5) only name where the program starts: reading goes on after them,
            // as data may follow. Types beyond 5 are undefined, and a file holding one is damaged.
            fail(HexStop::UnknownType, type);
            break;
        }
    }

    if (stop) *stop = why;
    if (named) *named = image.named();
    return std::move(image).take();
}

}  // namespace burnix
