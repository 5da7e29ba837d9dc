/*
 * Checks the part catalogue from three sides: the body table read directly, the exported
 * GetBodyInfo and GetDLLInfo calls, and the option model that turns per-slot flags into option
 * words and back. Parts 0 to 3 use the Tk10 layout, with 32 option words and blank value 0x00. The
 * remaining parts use the Tk60 layout, with 4 words and blank 0xFF. A threaded test checks that
 * concurrent callers of GetBodyInfo all get the same complete table.
 */
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <string>
#include <thread>

namespace burnix {
namespace {

// Every part as data, checked in one place: page count, word count, default words, slots.
TEST(BodyTable, EveryPartIsConsistent)
{
    for (int index = 0; index < kPartCount; ++index) {
        SCOPED_TRACE(index);
        const BodyRecord& body = *findBody(index);
        const bool tk10 = body.optionLayout == OptionLayout::Tk10;
        // The two series bits, 1 and 2, are what the exports test ORs together to get 3.
        EXPECT_EQ(body.seriesBit, tk10 ? 1u : 2u);
        EXPECT_EQ(body.optionWordCount, tk10 ? 32u : 4u);
        EXPECT_EQ(body.blankValue, tk10 ? 0x00 : 0xFF);
        // Flash size must be a whole number of pages.
        EXPECT_EQ(body.flashSize % body.pageSize, 0u);
        EXPECT_EQ(body.attachParams, (std::array<uint8_t, 4>{0x19, 0x8C, 0x00, 0x01}));
        EXPECT_EQ(body.customerStringFlag, 0u);
        // The default-word text holds exactly optionWordCount numbers.
        EXPECT_EQ(std::count(body.defaultWords, body.defaultWords + std::strlen(body.defaultWords), ','),
                  static_cast<long>(body.optionWordCount - 1));
        for (const ValueDescriptor& value : body.valueDescriptors) EXPECT_STREQ(value.name, "NA");
        for (const OptionDescriptor& option : body.optionDescriptors) {
            // Unused option slots are named NA and must have a zero mask, so they can never set
            // bits in a word.
            if (std::string(option.name) == "NA") {
                EXPECT_EQ(option.mask, 0u);
            }
        }
        // Default flags rebuild the default words exactly.
        std::array<uint32_t, 8> flags{};
        // optionFlagsFor fills the flags from the words. A default bit the flags cannot carry
        // would be lost on the way back and fail the comparison below.
        optionFlagsFor(index, defaultOptionWords(index), flags);
        EXPECT_EQ(optionWordsFor(index, flags), defaultOptionWords(index));
    }
    // An index outside 0 to kPartCount - 1 gives null, not a record.
    EXPECT_EQ(findBody(-1), nullptr);
    EXPECT_EQ(findBody(kPartCount), nullptr);
}

TEST(BodyTable, PageCountsAndProductCodeLookup)
{
    // The expected erase page count for each part index, in order.
    const std::array<uint32_t, kPartCount> pages{384, 512, 512, 1024, 256, 256, 256, 256, 256, 256};
    for (int i = 0; i < kPartCount; ++i) EXPECT_EQ(erasePageCount(*findBody(i)), pages[size_t(i)]);
    EXPECT_EQ(findBodyByProductCode(0x002D), 5);  // shared by TK60-A2..A6: the first one
    EXPECT_EQ(findBodyByProductCode(0x0024), 0);
    // An unknown product code gives no index rather than a fallback part.
    EXPECT_EQ(findBodyByProductCode(0x1234), std::nullopt);
}

TEST(BodyTable, DefaultWordParsesTheText)
{
    // DefaultWord(part, n) is the n-th number in the part's default-word text. These values match
    // the words the default-flag cases below expect FlagsToWords to produce.
    EXPECT_EQ(DefaultWord(0, 4), 0x0C0C0C0Cu);
    EXPECT_EQ(DefaultWord(0, 6), 0x00005AA5u);
    EXPECT_EQ(DefaultWord(0, 8), 0u);  // after the run of tabs and spaces
    EXPECT_EQ(DefaultWord(0, 12), 0xFFFFFFFFu);
    EXPECT_EQ(DefaultWord(0, 31), 0xFFFFFFFFu);
    EXPECT_EQ(DefaultWord(4, 0), 0x00FF5AA5u);
    EXPECT_EQ(DefaultWord(9, 3), 0x00FF00FFu);
}

TEST(CatalogueExports, BodyInfoEntries)
{
    BodyInfo* info = nullptr;
    // GetBodyInfo hands out a pointer to its table and returns the entry count.
    ASSERT_EQ(GetBodyInfo(&info), 10);
    ASSERT_NE(info, nullptr);
    uint32_t series = 0;
    // OR-ing every entry's series bit gives 3 only when both series appear.
    for (int i = 0; i < 10; ++i) series |= info[i].seriesBit;
    EXPECT_EQ(series, 3u);
    EXPECT_STREQ(info[3].partName, "TK10-B4");
    EXPECT_EQ(info[3].flashSize, 0x40000u);
    EXPECT_EQ(info[4].pageSize, 1024u);

    // There are eight option slots per part, named per layout, with NA filling the unused ones.
    const char* tk10Names[8] = {"LOCK", "SRAM_DIS", "SMEM_DIS", "WR_PROT", "IWDG_EN", "RST_STOP", "RST_STBY", "NA"};
    const char* tk60Names[8] = {"RDP", "WR_PROT", "WDG_SW", "nRST_STOP", "nRST_STDBY", "NA", "NA", "NA"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const bool tk10 = i < 4;
        for (int slot = 0; slot < 8; ++slot) {
            EXPECT_STREQ(info[i].optionItems[slot].name, (tk10 ? tk10Names : tk60Names)[slot]);
            // Only slot 2 of Tk60 parts (WDG_SW) defaults to 1; every other slot defaults to 0.
            EXPECT_EQ(info[i].optionItems[slot].defaultFlag, (!tk10 && slot == 2) ? 1u : 0u);
        }
        for (const BodyValueItem& value : info[i].valueItems) {
            EXPECT_STREQ(value.name, "NA");
            EXPECT_EQ(value.value, 0u);
        }
    }
    EXPECT_STREQ(info[0].optionItems[6].description, "Standby Mode reset control");

    uint32_t version = 0;
    GetDLLInfo(&version);
    EXPECT_EQ(version, 0x01020000u);
}

// Two threads asking at once (the desktop program's window and a worker, say) both see every entry
// whole, at the same address, every time.
TEST(CatalogueExports, BodyInfoIsWholeForConcurrentCallers)
{
    // Compares an entry's fields with its body record, including the slot-2 default and a set name
    // in the last value item. A half-filled entry fails the check.
    const auto whole = [](const BodyInfo& info, int index) {
        const BodyRecord& body = *findBody(index);
        const bool tk60 = body.optionLayout == OptionLayout::Tk60;
        return info.partName == body.partName && info.flashSize == body.flashSize && info.pageSize == body.pageSize &&
               info.optionItems[0].name == body.optionDescriptors[0].name &&
               info.optionItems[2].defaultFlag == (tk60 ? 1u : 0u) && info.valueItems[3].name != nullptr;
    };
    // The latch releases both threads together, so their calls overlap.
    std::latch start(2);
    std::atomic<int> torn{0};
    std::array<BodyInfo*, 2> seen{};
    const auto ask = [&](size_t thread) {
        start.arrive_and_wait();
        for (int round = 0; round < 2000; ++round) {
            BodyInfo* info = nullptr;
            // A wrong count, or a table address that changes between rounds, counts as torn.
            if (GetBodyInfo(&info) != kPartCount || (seen[thread] && info != seen[thread])) ++torn;
            seen[thread] = info;
            for (int i = 0; i < kPartCount; ++i)
                if (!whole(info[i], i)) ++torn;
        }
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    EXPECT_EQ(torn.load(), 0);
    // Both threads must end up with the same table address.
    EXPECT_EQ(seen[0], seen[1]);
}

// Flags to words, then back: the words a part gets for a set of flags.
struct OptionCase {
    const char* name;
    int bodyIndex;
    // A 1 sets the slot's option. The Tk10FlagTwoIsNotSet case shows that 2 leaves the words at
    // their defaults and reads back as 0.
    std::array<uint32_t, 8> flags;
    std::vector<std::pair<int, uint32_t>> words;  // (index, expected value)
    std::array<uint32_t, 8> readBack;             // flags WordsToFlags gives for the block
};

class OptionModel : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionModel, FlagsToWordsAndBack)
{
    const OptionCase& c = GetParam();
    JobRecord record{};
    record.bodyIndex = c.bodyIndex;
    std::copy(c.flags.begin(), c.flags.end(), record.optionFlags);
    // Sized to the part's option word count: 32 for Tk10, 4 for Tk60.
    std::vector<uint32_t> words(findBody(c.bodyIndex)->optionWordCount);
    FlagsToWords(record, words);
    for (const auto& [index, value] : c.words) EXPECT_EQ(words[size_t(index)], value) << "word " << index;

    JobRecord back{};
    back.bodyIndex = c.bodyIndex;
    std::fill(std::begin(back.optionFlags), std::end(back.optionFlags), 9u);  // untouched slots stay 9
    WordsToFlags(words, back);
    // WordsToFlags writes only the slots the layout uses: 7 for Tk10 parts (index below 4) and 5
    // for Tk60 parts. The remaining slots must still hold the 9 filled in above.
    const size_t covered = c.bodyIndex < 4 ? 7 : 5;
    for (size_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(back.optionFlags[slot], slot < covered ? c.readBack[slot] : 9u) << "slot " << slot;
}

// Each case gives a part index, the slot flags, only the words it checks and the flags expected
// back; empty braces mean all zero. For example, all-zero flags on part 5 clear the slot-2
// default, so word 0 becomes 0x01FE5AA5 instead of the default 0x00FF5AA5.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionModel,
    testing::Values(
        OptionCase{"Tk10Defaults",
                   0,
                   {},
                   {{4, 0x0C0C0C0C}, {5, 0xF3}, {6, 0x5AA5}, {12, 0xFFFFFFFF}, {15, 0}, {28, 0}, {31, 0xFFFFFFFF}},
                   {}},
        OptionCase{"Tk10Lock", 1, {1}, {{0, 0x5555}, {4, 0x0C0C0C83}, {5, 0x7C}, {6, 0xFF00}, {8, 0x5555}}, {1}},
        OptionCase{"Tk10BootControls", 2, {0, 1, 1}, {{4, 0x03030C0C}}, {0, 1, 1}},
        OptionCase{"Tk10WriteProtect", 3, {0, 0, 0, 1}, {{12, 0}, {15, 0xFFFFFFFF}}, {0, 0, 0, 1}},
        OptionCase{"Tk10ResetControls", 0, {0, 0, 0, 0, 1, 1, 1}, {{28, 7}, {31, 0xFFFFFFF8}}, {0, 0, 0, 0, 1, 1, 1}},
        OptionCase{"Tk10FlagTwoIsNotSet", 0, {2, 2, 2, 2, 2, 2, 2}, {{4, 0x0C0C0C0C}, {28, 0}}, {}},
        OptionCase{"Tk60Defaults",
                   4,
                   {0, 0, 1},
                   {{0, 0x00FF5AA5}, {1, 0x00FF00FF}, {2, 0x00FF00FF}, {3, 0x00FF00FF}},
                   {0, 0, 1}},
        OptionCase{"Tk60WatchdogHardware", 5, {}, {{0, 0x01FE5AA5}}, {}},
        OptionCase{"Tk60ResetControls", 6, {0, 0, 1, 1, 1}, {{0, 0x06F95AA5}}, {0, 0, 1, 1, 1}},
        // RDP writes 0x00FF: anything but the unprotected key 0x5AA5 reads back as protected.
        OptionCase{"Tk60ReadProtect", 7, {1, 0, 1}, {{0, 0x00FF00FF}}, {1, 0, 1}},
        OptionCase{"Tk60WriteProtect", 9, {0, 1, 1}, {{2, 0xFF00FF00}, {3, 0xFF00FF00}, {1, 0x00FF00FF}}, {0, 1, 1}}),
    [](const testing::TestParamInfo<OptionCase>& tested) { return std::string(tested.param.name); });

TEST(OptionModel, ByteLayoutIsLittleEndian)
{
    const std::vector<uint32_t> words{0x01FE5AA5, 0x00FF00FF};
    // Each word is laid out low byte first: 0x01FE5AA5 becomes A5 5A FE 01.
    const std::vector<uint8_t> bytes = wordsToBytes(words);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA5, 0x5A, 0xFE, 0x01, 0xFF, 0x00, 0xFF, 0x00}));
    // bytesToWords must undo the layout exactly.
    EXPECT_EQ(bytesToWords(bytes), words);
}

}  // namespace
}  // namespace burnix
