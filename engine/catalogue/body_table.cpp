/*
 * Holds the constant table of ten parts, built by two constexpr helpers that fill the fields
 * shared within each series. Callers reach records by body index or by product code. The default
 * option words are stored as comma-separated hex text and parsed on each request: DefaultWord
 * counts commas to reach a token and parseHexToken reads it. defaultOptionWords repeats that for
 * every word of a part.
 */
#include "catalogue/body_table.h"

#include <cctype>
#include <cstring>
#include <string>

namespace burnix {
namespace {

// The same four attach bytes go into every record through both helpers.
constexpr std::array<uint8_t, 4> kAttachParams{0x19, 0x8C, 0x00, 0x01};

// 32 words, word 0 first; the runs of tabs (and spaces before word 8) come from the original table.
constexpr const char* kTk10DefaultWords =
    "0x00000000,\t0x00000000,\t0x00000000,\t0x00000000,\t0x0C0C0C0C,\t0x000000F3,\t0x00005AA5,\t"
    "0x00000000,\t\t\t    0x00000000,\t0x00000000,\t0x00000000,\t0x00000000,\t0xFFFFFFFF,\t"
    "0x00000000,\t0x00000000,\t0x00000000,\t\t\t\t0x00000000,\t0x00000000,\t0x00000000,\t"
    "0x00000000,\t0x00000000,\t0x00000000,\t0x00000000,\t0x00000000,\t\t\t\t0x00000000,\t"
    "0x00000000,\t0x00000000,\t0x00000000,\t0x00000000,\t0x00000000,\t0x00000000,\t0xFFFFFFFF";

// Four tokens, which matches the optionWordCount of 4 that tk60 sets.
constexpr const char* kTk60DefaultWords = "0x00FF5AA5,\t0x00FF00FF,\t0x00FF00FF,\t0x00FF00FF";

// "NA" with a zero mask marks an unused slot. A zero mask makes a value's default come out as 0.
constexpr ValueDescriptor kNoValue{"NA", 0, 0, "NA"};
constexpr std::array<ValueDescriptor, 4> kNoValues{kNoValue, kNoValue, kNoValue, kNoValue};
constexpr OptionDescriptor kNoOption{"NA", 0, 0, 0, "NA"};

// Each option's second field is the index of the default word that its mask applies to. The eighth
// slot is empty.
constexpr std::array<OptionDescriptor, 8> kTk10Options{{
    {"LOCK", 4, 0x00000003, 0, "Lock device"},
    {"SRAM_DIS", 4, 0x00030000, 0, "SRAM boot control"},
    {"SMEM_DIS", 4, 0x03000000, 0, "System memory boot control"},
    {"WR_PROT", 15, 0xFFFFFFFF, 0, "Flash write protect"},
    {"IWDG_EN", 28, 0x00000001, 0, "IWDG start control"},
    {"RST_STOP", 28, 0x00000002, 0, "Stop mode reset control"},
    {"RST_STBY", 28, 0x00000004, 0, "Standby Mode reset control"},
    kNoOption,
}};

constexpr std::array<OptionDescriptor, 8> kTk60Options{{
    {"RDP", 0, 0x000000FF, 0, "Lock device"},
    {"WR_PROT", 2, 0x00FF00FF, 0, "Flash memory write protection"},
    {"WDG_SW", 0, 0x00010000, 0, "Select the watchdog event"},
    {"nRST_STOP", 0, 0x00020000, 0, "Reset event when entering Stop mode"},
    {"nRST_STDBY", 0, 0x00040000, 0, "Reset event when entering Standby mode"},
    kNoOption,
    kNoOption,
    kNoOption,
}};

// TK10 parts share blank value 0x00, 256-byte pages, 32 option words and series bit 1. They differ
// in chip ID, product code, flash size and ISP resource.
constexpr BodyRecord tk10(const char* name, uint32_t chipId, uint16_t productCode, uint32_t flashSize, uint32_t ispCode)
{
    return {name, 1,       chipId, productCode, kAttachParams,     0x00,      OptionLayout::Tk10, flashSize,
            256,  ispCode, 0,      32,          kTk10DefaultWords, kNoValues, kTk10Options};
}

// Every TK60 part has chip ID 0, blank value 0xFF, 0x40000 bytes of flash in 1024-byte pages (256
// erase pages) and ISP resource 3010.
constexpr BodyRecord tk60(const char* name, uint16_t productCode)
{
    return {name, 2,    0x00000000, productCode, kAttachParams,     0xFF,      OptionLayout::Tk60, 0x40000,
            1024, 3010, 0,          4,           kTk60DefaultWords, kNoValues, kTk60Options};
}

// Position here is the body index. Five TK60 entries share product code 0x002D, so a lookup by
// that code always yields index 5. TK10-B2 and B3 also share a chip ID.
constexpr std::array<BodyRecord, kPartCount> kBodies{{
    tk10("TK10-B1", 0x30298016, 0x0024, 0x18000, 3008),
    tk10("TK10-B2", 0x30298014, 0x0025, 0x20000, 3006),
    tk10("TK10-B3", 0x30298014, 0x0026, 0x20000, 3006),
    tk10("TK10-B4", 0x30298003, 0x0027, 0x40000, 3010),
    tk60("TK60-A1", 0x002A),
    tk60("TK60-A2", 0x002D),
    tk60("TK60-A3", 0x002D),
    tk60("TK60-A4", 0x002D),
    tk60("TK60-A5", 0x002D),
    tk60("TK60-A6", 0x002D),
}};

// Hexadecimal number after optional blanks, tabs and "0x"; stops at the first non-digit.
uint32_t parseHexToken(const char* token)
{
    while (*token == ' ' || *token == '\t') ++token;
    // After the prefix, digits accumulate in unsigned 32-bit arithmetic, so more than eight digits
    // wrap modulo 2^32. A token with no digits gives 0. For example, "\t0x0C0C0C0C" parses as
    // 0x0C0C0C0C.
    if (token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) token += 2;
    uint32_t value = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*token)); ++token) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*token)));
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

}  // namespace

std::span<const BodyRecord, kPartCount> bodyTable() { return kBodies; }

const BodyRecord* findBody(int bodyIndex)
{
    // Any index outside 0..9 gives null rather than a record.
    if (bodyIndex < 0 || bodyIndex >= kPartCount) return nullptr;
    return &kBodies[static_cast<size_t>(bodyIndex)];
}

std::optional<int> findBodyByProductCode(uint16_t productCode)
{
    // A linear scan that returns the first match, so of parts sharing a code only the earliest is
    // ever found.
    for (int i = 0; i < kPartCount; ++i)
        if (kBodies[static_cast<size_t>(i)].productCode == productCode) return i;
    return std::nullopt;
}

// The function skips wordIndex commas and then parses the token that follows. parseHexToken steps
// over the tabs and spaces left after each comma. For example, wordIndex 4 of a TK10 reaches
// "\t0x0C0C0C0C". An index past the last token returns 0, and so does an unknown body.
uint32_t DefaultWord(int bodyIndex, uint32_t wordIndex)
{
    const BodyRecord* body = findBody(bodyIndex);
    if (!body) return 0;
    const char* token = body->defaultWords;
    for (uint32_t i = 0; i < wordIndex; ++i) {
        token = std::strchr(token, ',');
        if (!token) return 0;  // fewer tokens than asked for
        ++token;
    }
    return parseHexToken(token);
}

std::vector<uint32_t> defaultOptionWords(int bodyIndex)
{
    const BodyRecord* body = findBody(bodyIndex);
    std::vector<uint32_t> words;
    if (!body) return words;
    words.reserve(body->optionWordCount);
    // Each call rescans from the start, so the 32 TK10 words cost 0+1+…+31 = 496 comma searches in
    // all.
    for (uint32_t i = 0; i < body->optionWordCount; ++i) words.push_back(DefaultWord(bodyIndex, i));
    return words;
}

// Ceiling division that requires a nonzero pageSize. For example, 0x18000 / 256 gives 384 pages
// and 0x40000 / 1024 gives 256. A partial last page would still count as one.
uint32_t erasePageCount(const BodyRecord& body) { return (body.flashSize + body.pageSize - 1) / body.pageSize; }

}  // namespace burnix
