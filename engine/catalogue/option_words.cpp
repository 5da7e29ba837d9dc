/*
 * Converts between a part's eight on/off option flags and its block of 32-bit option words, and
 * packs those words into bytes for transfer. The part's option layout picks one of two fixed rule
 * sets: Tk10, or the TK60 rules for any other layout. Building words starts from the part's
 * default words and rewrites only the fields its rules own, so every other word keeps its default.
 * Reading words back sets only the flag slots the layout covers. The JobRecord functions are thin
 * wrappers over optionWordsFor and optionFlagsFor.
 */
#include "catalogue/option_words.h"

#include "catalogue/body_table.h"
#include "link/protocol.h"

#include <algorithm>

namespace burnix {
namespace {

// Only exactly 1 counts as set, so a flag slot holding 2 reads as clear.
bool isSet(uint32_t flag) { return flag == 1; }

// Indexes up to word 31, so `w` must hold at least 32 words; nothing here checks that.
void tk10FlagsToWords(std::span<const uint32_t, 8> flags, std::span<uint32_t> w)
{
    enum { LOCK, SRAM_DIS, SMEM_DIS, WR_PROT, IWDG_EN, RST_STOP, RST_STBY };
    // These masks zero the bit fields rewritten below, so the ORs start from zero; word 4 keeps
    // only bits 8..15 from its earlier value.
    w[28] &= ~0x7u;
    w[4] &= 0x0000FF00u;
    w[6] &= 0xFFFF0000u;
    w[5] &= 0xFFFFFF00u;
    // The 0x5555 written into the low halves of words 0 and 8 makes tk10WordsToFlags' unlocked
    // test fail, so a set LOCK reads back as set; when clear, those two words keep their defaults.
    if (isSet(flags[LOCK])) {
        w[5] |= 0x7C;
        w[4] |= 0x83;
        w[6] |= 0xFF00;
        w[0] = 0x00005555;
        w[8] = 0x00005555;
    } else {
        w[5] |= 0xF3;
        w[4] |= 0x0C;
        w[6] |= 0x5AA5;
    }
    w[4] |= isSet(flags[SRAM_DIS]) ? 0x00030000u : 0x000C0000u;
    w[4] |= isSet(flags[SMEM_DIS]) ? 0x03000000u : 0x0C000000u;
    w[12] = isSet(flags[WR_PROT]) ? 0x00000000u : 0xFFFFFFFFu;
    if (isSet(flags[IWDG_EN])) w[28] |= 1;
    if (isSet(flags[RST_STOP])) w[28] |= 2;
    if (isSet(flags[RST_STBY])) w[28] |= 4;
    // The complement words are computed last so they match the final values; with WR_PROT set,
    // word 12 is 0 and word 15 is 0xFFFFFFFF.
    w[15] = ~w[12];
    w[31] = ~w[28];
}

void tk60FlagsToWords(std::span<const uint32_t, 8> flags, std::span<uint32_t> w)
{
    enum { RDP, WR_PROT, WDG_SW, nRST_STOP, nRST_STDBY };
    // Bits 16..31 survive; they hold the watchdog and reset bits cleared below and the byte
    // rebuilt at the end.
    w[0] &= 0xFFFF0000u;
    w[0] |= isSet(flags[RDP]) ? 0x00FFu : 0x5AA5u;
    // A clear WR_PROT leaves words 2 and 3 at their defaults.
    if (isSet(flags[WR_PROT])) w[2] = w[3] = 0xFF00FF00u;
    if (flags[WDG_SW] == 0) w[0] &= ~(1u << 16);  // tested for 0, unlike the others
    // These bits are active-low: a set flag clears its bit.
    if (isSet(flags[nRST_STOP])) w[0] &= ~(1u << 17);
    if (isSet(flags[nRST_STDBY])) w[0] &= ~(1u << 18);
    const uint32_t byte2 = (w[0] >> 16) & 0xFF;
    // Byte 3 becomes the complement of byte 2, so byte 2 = 0xF8 gives byte 3 = 0x07; bits 0..23
    // are kept.
    w[0] = (w[0] & 0x00FFFFFFu) | ((~byte2 & 0xFF) << 24);
}

void tk10WordsToFlags(std::span<const uint32_t> w, std::span<uint32_t, 8> flags)
{
    // LOCK reads clear only when word 4 has a bit of 0x0C and the low halves of words 0 and 8 are
    // both zero.
    const bool unlocked = (w[4] & 0xFF & 0x0C) != 0 && (w[0] & 0xFFFF) == 0 && (w[8] & 0xFFFF) == 0;
    flags[0] = unlocked ? 0 : 1;
    flags[1] = (w[4] & 0x000C0000u) == 0 ? 1 : 0;
    flags[2] = (w[4] & 0x0C000000u) == 0 ? 1 : 0;
    flags[3] = w[15] != 0 ? 1 : 0;  // the complement word decides, not word 12
    flags[4] = w[28] & 1;
    flags[5] = (w[28] >> 1) & 1;
    flags[6] = (w[28] >> 2) & 1;
}

void tk60WordsToFlags(std::span<const uint32_t> w, std::span<uint32_t, 8> flags)
{
    // Anything but the unprotected key in the low half is read protection: the chip treats it so, and
    // the 0x00FF that a set RDP writes must read back as set.
    flags[0] = (w[0] & 0xFFFF) != 0x5AA5 ? 1 : 0;
    // Set when no bit of bytes 0 and 2 is one in both words; the 0xFF00FF00 a set flag writes ANDs
    // to 0.
    flags[1] = (w[2] & w[3] & 0x00FF00FFu) == 0 ? 1 : 0;
    flags[2] = (w[0] >> 16) & 1;
    flags[3] = ((w[0] >> 17) & 1) == 0 ? 1 : 0;
    flags[4] = ((w[0] >> 18) & 1) == 0 ? 1 : 0;
}

}  // namespace

std::vector<uint32_t> optionWordsFor(int bodyIndex, std::span<const uint32_t, 8> flags)
{
    std::vector<uint32_t> words = defaultOptionWords(bodyIndex);
    const BodyRecord* body = findBody(bodyIndex);
    // An unknown part gets the default words unchanged.
    if (!body) return words;
    if (body->optionLayout == OptionLayout::Tk10)
        tk10FlagsToWords(flags, words);
    else
        tk60FlagsToWords(flags, words);
    return words;
}

void optionFlagsFor(int bodyIndex, std::span<const uint32_t> words, std::span<uint32_t, 8> flags)
{
    const BodyRecord* body = findBody(bodyIndex);
    // Leaves `flags` untouched for an unknown part or too few words.
    if (!body || words.size() < body->optionWordCount) return;
    if (body->optionLayout == OptionLayout::Tk10)
        tk10WordsToFlags(words, flags);
    else
        tk60WordsToFlags(words, flags);
}

void FlagsToWords(const JobRecord& record, std::span<uint32_t> words)
{
    const std::vector<uint32_t> built = optionWordsFor(record.bodyIndex, record.optionFlags);
    // Copies only as many words as both sides hold: a shorter span truncates, a longer one keeps
    // its tail.
    std::copy_n(built.begin(), std::min(built.size(), words.size()), words.begin());
}

void WordsToFlags(std::span<const uint32_t> words, JobRecord& record)
{
    optionFlagsFor(record.bodyIndex, words, record.optionFlags);
}

std::vector<uint8_t> wordsToBytes(std::span<const uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) protocol::writeLe(bytes, 4 * i, words[i], 4);
    return bytes;
}

std::vector<uint32_t> bytesToWords(std::span<const uint8_t> bytes)
{
    // Trailing bytes that do not fill a word are dropped, so 10 bytes give 2 words.
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) words[i] = protocol::readLe(bytes, 4 * i, 4);
    return words;
}

}  // namespace burnix
