/*
 * Tests for the two functions that fill a JobRecord from a BodyInfo part entry.
 * resetProductionSettings is run on a record filled with values to check which fields it clears,
 * fills with 0xFF or derives from the part, and which it leaves. setDefaultOptions is checked to
 * overwrite the option flags and values with the part's defaults.
 */
#include "common/job_defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace burnix {
namespace {

// True for a count of 0, as std::all_of is on an empty range.
bool allBytes(const uint8_t* bytes, size_t count, uint8_t value)
{
    return std::all_of(bytes, bytes + count, [value](uint8_t b) { return b == value; });
}

// A record that carried a project and a production run gets a new record's settings for the part;
// what the part change must not touch stays.
TEST(JobDefaults, ResetForAPartKeepsWhatIsNotAProductionSetting)
{
    BodyInfo part{};
    part.flashSize = 0x20000;
    JobRecord record{};
    std::strcpy(record.zavPath, "/p/old.zav");
    std::strcpy(record.codeFileName, "old.hex");
    std::strcpy(record.ispCodePath, "isp.hex");
    std::strcpy(record.formTo, "Factory");
    std::memset(record.customerString, 'C', sizeof record.customerString);
    std::memset(record.serialString, 'S', sizeof record.serialString);
    record.ispCodeChoice = 1;
    record.serialFlags = 3;
    record.serialAddress = 0x100;
    record.serialNumber = 77;
    record.maxCounter = 500;
    record.autoStepMask = 0x04;
    record.optionFlags[0] = 1;
    record.valueOptions[1] = 9;

    resetProductionSettings(record, part);
    EXPECT_STREQ(record.zavPath, "");
    EXPECT_STREQ(record.codeFileName, "");
    EXPECT_STREQ(record.ispCodePath, "");
    EXPECT_TRUE(allBytes(record.customerString, sizeof record.customerString, 0xFF));
    EXPECT_TRUE(allBytes(record.serialString, sizeof record.serialString, 0xFF));
    EXPECT_EQ(record.ispCodeChoice, 0xFF);
    EXPECT_EQ(record.serialFlags, 0);
    // The serial address is 16 bytes below the end of the part's flash: 0x20000 - 16 = 0x1FFF0.
    EXPECT_EQ(record.serialAddress, 0x20000u - 16);
    EXPECT_EQ(record.serialNumber, 0u);
    EXPECT_EQ(record.maxCounter, 0);
    // The earlier mask 0x04 is replaced by 0x1F, not combined with it.
    EXPECT_EQ(record.autoStepMask, 0x1F);
    // formTo and the options are not production settings, so their values survive.
    EXPECT_STREQ(record.formTo, "Factory");
    EXPECT_EQ(record.optionFlags[0], 1u);
    EXPECT_EQ(record.valueOptions[1], 9u);
}

TEST(JobDefaults, OptionsComeFromThePartsEntry)
{
    BodyInfo part{};
    part.optionItems[2].defaultFlag = 1;
    part.valueItems[3].value = 6;
    JobRecord record{};
    // Every flag starts at 7, so any flag left untouched would show.
    std::fill(std::begin(record.optionFlags), std::end(record.optionFlags), 7u);
    setDefaultOptions(record, part);
    // Only optionItems[2] is set; BodyInfo{} leaves the other defaults at 0.
    EXPECT_EQ(std::vector<uint32_t>(record.optionFlags, record.optionFlags + 8),
              (std::vector<uint32_t>{0, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(record.valueOptions, record.valueOptions + 4), (std::vector<uint32_t>{0, 0, 0, 6}));
}

}  // namespace
}  // namespace burnix
