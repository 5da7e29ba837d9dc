// Pieces the two text record readers (Intel HEX, S-record) share: line breaks, hex digit pairs decoded
// 16 bytes at a time, record-sized copies and the growing image they fill. Internal to burnix_common.
#pragma once

#include "common/intel_hex.h"
#include "common/named_bytes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace burnix::records {

inline bool isBreak(char c) { return c == '\r' || c == '\n'; }

// First CR or LF at or after p, or end.
inline const char* lineEnd(const char* p, const char* end)
{
    auto lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = lf ? lf : end;
    auto cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
    return cr ? cr : stop;
}

// True if [p, end) holds only blanks and tabs.
inline bool isBlankLine(const char* p, const char* end)
{
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t') return false;
    return true;
}

// Where a record would start on a line after the end record: past blanks and a byte-order mark, which a
// file joined to another brings along. The records are looked for by the caller.
inline const char* pastBlanksAndMark(const char* p, const char* end)
{
    while (p < end && (isBreak(*p) || *p == ' ' || *p == '\t')) ++p;
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    return p;
}

// The value of a hex digit of either case by the rule (c & 0x0F) + (c & 0x40 ? 9 : 0); it is only meaningful
// for hex digits, so a reader that must reject other characters checks them separately.
constexpr std::uint8_t looseDigit(unsigned char c)
{
    return static_cast<std::uint8_t>((c & 0x0F) + ((c & 0x40) ? 9 : 0));
}

inline bool isHexDigit(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'f');
}

// Decodes n character pairs into out by a reader's digit table, which marks the characters it cares about in
// bit 7; the byte sum goes to `sum`. Returns the OR of the table values, so the mark shows if any was there.
inline std::uint8_t decodeByTable(const std::array<std::uint8_t, 256>& digit, const char* s, std::size_t n,
                                  std::uint8_t* out, std::uint8_t& sum)
{
    std::uint8_t flags = 0;
    unsigned total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t hi = digit[static_cast<unsigned char>(s[2 * i])];
        const std::uint8_t lo = digit[static_cast<unsigned char>(s[2 * i + 1])];
        flags |= hi | lo;
        out[i] = static_cast<std::uint8_t>((hi << 4) + lo);
        total += out[i];
    }
    sum = static_cast<std::uint8_t>(total);
    return flags;
}

#if defined(__SSE2__)
// Digit values of 16 characters by looseDigit's rule.
inline __m128i digitsOf(__m128i c)
{
    const __m128i letter = _mm_cmpeq_epi8(_mm_and_si128(c, _mm_set1_epi8(0x40)), _mm_set1_epi8(0x40));
    return _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
}

// 16 digit values (8 pairs, first digit in the low byte of each 16-bit lane) to 8 bytes in the
// low byte of each lane.
inline __m128i pairsOf(__m128i d)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i v = _mm_add_epi16(_mm_slli_epi16(_mm_and_si128(d, low), 4), _mm_srli_epi16(d, 8));
    return _mm_and_si128(v, low);
}

// 0xFF in every lane whose character is a hex digit of either case. Unsigned "x - lo < n" is done as a
// signed compare of values moved down by 0x80, which SSE2 has.
inline __m128i hexDigitsOf(__m128i c)
{
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i digit = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(c, _mm_set1_epi8('0')), bias),
                                         _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(lower, _mm_set1_epi8('a')), bias),
                                          _mm_set1_epi8(static_cast<char>(0x80 + 6)));
    return _mm_or_si128(digit, letter);
}

// Decodes n >= 16 character pairs into out, 16 bytes at a time: whole blocks, then one last block that overlaps
// the previous one (it decodes the same bytes again and never touches characters beyond the 2n given).
// `look(a, b)` sees the 32 characters of every block, so a reader can check them on the way. Returns the low
// byte of the sum of the n bytes, taken from the registers: summing `out` afterwards would load across the
// overlapping stores, which the processor cannot forward.
template <class Look>
inline std::uint8_t decodeBlocks(const char* s, std::size_t n, std::uint8_t* out, Look&& look)
{
    // 16 - k zero bytes then k 0xFF bytes, at kTail + k: the last k bytes of a block are the new ones.
    alignas(16) static constexpr std::uint8_t kTail[32] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i zero = _mm_setzero_si128();
    auto block = [&](std::size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * at + 16));
        look(a, b);
        const __m128i bytes = _mm_packus_epi16(pairsOf(digitsOf(a)), pairsOf(digitsOf(b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
        return bytes;
    };
    __m128i sum = zero;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) sum = _mm_add_epi64(sum, _mm_sad_epu8(block(i), zero));
    if (i < n) {
        const __m128i fresh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTail + (n - i)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(block(n - 16), fresh), zero));
    }
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(sum) + _mm_extract_epi16(sum, 4));
}
#endif

// Record-sized copy (at most 255 bytes). A plain memcpy of a run-time length gets inlined as
// `rep movs`, whose start-up cost dwarfs a 16-byte record.
inline void copyRecord(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    for (; n >= 16; n -= 16, dst += 16, src += 16) std::memcpy(dst, src, 16);
    if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// The image a reader fills record by record: the first 64 KiB start as 0xFF, bytes added by growth
// take `growthFill`. Its length is the end mark, the highest end of any record written; memory is only
// taken below it (in whole 64 KiB windows). It keeps which bytes records have written, one bit a byte, so
// two records that give one byte different values are caught (the same bytes twice are fine) in time and
// memory that grow only with the image, however the records are scattered.
class RecordImage {
public:
    static constexpr std::size_t kWindow = 0x10000;

    enum class Put { Done, TooLarge, Differs };

    explicit RecordImage(std::uint8_t growthFill)
        : bytes_(kWindow, 0xFF), written_(kWindow / 64, 0), growthFill_(growthFill)
    {
    }

    // Copies a record's data to `at`. TooLarge if the image would exceed kMaxHexImageSize; Differs, with the
    // image offset of the first such byte in `clash`, if the record gives a byte already written another
    // value. Nothing is written then.
    Put write(std::uint64_t at, const std::uint8_t* data, std::size_t count, std::uint64_t& clash)
    {
        const std::uint64_t need = at + count;
        if (need > kMaxHexImageSize) return Put::TooLarge;
        if (count == 0) return Put::Done;
        // Nothing is written at or above the end mark: records in address order skip the comparison.
        if (at < endMark_ && !agrees(at, std::min(need, endMark_), data, clash)) return Put::Differs;
        if (need > bytes_.size()) {
            // Whole windows, so a file written in address order grows the image rarely.
            std::uint64_t grown = (need + kWindow - 1) / kWindow * kWindow;
            grown = std::min<std::uint64_t>(grown, kMaxHexImageSize);
            bytes_.resize(static_cast<std::size_t>(grown), growthFill_);
            written_.resize(static_cast<std::size_t>((grown + 63) / 64), 0);
        }
        copyRecord(bytes_.data() + at, data, count);
        mark(at, need);
        endMark_ = std::max(endMark_, need);
        return Put::Done;
    }

    // The bytes the records wrote.
    NamedBytes named() const
    {
        NamedBytes out;
        std::uint64_t runStart = 0;
        bool inRun = false;
        const auto edge = [&](bool written, std::uint64_t at) {
            if (written == inRun) return;
            if (written)
                runStart = at;
            else
                out.add(runStart, at);
            inRun = written;
        };
        for (std::uint64_t i = 0; i < endMark_;) {
            // A word of bytes all written or all not is passed at once.
            const std::uint64_t word = written_[i / 64];
            if (i % 64 == 0 && (word == 0 || word == ~std::uint64_t{0})) {
                edge(word != 0, i);
                i += 64;
                continue;
            }
            edge(isWritten(i), i);
            ++i;
        }
        if (inRun) out.add(runStart, endMark_);
        return out;
    }

    std::vector<std::uint8_t> take() &&
    {
        bytes_.resize(static_cast<std::size_t>(endMark_));
        return std::move(bytes_);
    }

private:
    bool isWritten(std::uint64_t i) const { return (written_[i / 64] >> (i % 64)) & 1; }

    void mark(std::uint64_t from, std::uint64_t to)
    {
        for (std::uint64_t i = from; i < to;) {
            if (i % 64 == 0 && to - i >= 64) {
                written_[i / 64] = ~std::uint64_t{0};
                i += 64;
            } else {
                written_[i / 64] |= std::uint64_t{1} << (i % 64);
                ++i;
            }
        }
    }

    // True when the bytes of [from, to) written before hold what `data` (from `from`) gives; else false, with
    // the first that differs in `clash`.
    bool agrees(std::uint64_t from, std::uint64_t to, const std::uint8_t* data, std::uint64_t& clash) const
    {
        for (std::uint64_t i = from; i < to;) {
            if (i % 64 == 0 && to - i >= 64 && written_[i / 64] == 0) {
                i += 64;
                continue;
            }
            if (isWritten(i) && bytes_[static_cast<std::size_t>(i)] != data[i - from]) {
                clash = i;
                return false;
            }
            ++i;
        }
        return true;
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> written_;  // one bit for each byte of bytes_
    std::uint8_t growthFill_;
    std::uint64_t endMark_ = 0;
};

}  // namespace burnix::records
