// Random projects saved and loaded: every field the file carries comes back, with the option flags
// as the option model reads back the words it wrote.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "project/record_text.h"
#include "project_support.h"

#include <gtest/gtest.h>

#include <random>

namespace burnix {
namespace {

using namespace testing_support;

// Joins 1 to 12 pieces picked from the list, mixing ASCII with multibyte UTF-8 pieces so names
// pass through the code-page conversion; the longest piece is 6 bytes, so a name is at most 72
// bytes before the caller adds its extension.
std::string randomName(std::mt19937& random)
{
    static const std::vector<std::string> pieces = {"fw", "App", " v2", "_",    "-",    ".",
                                                    "0",  "9",   "Z",   "固件", "版本", "é"};
    std::string name;
    const int count = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < count; ++i) name += pieces[random() % pieces.size()];
    return name;
}

TEST(ZavProperty, RandomProjectsComeBackWhole)
{
    ScratchDir dir;
    ScopedEnv codepage("BURNIX_CODEPAGE", "UTF-8");
    // The fixed seed draws the same 60 projects on every run, so a failure reported under a round
    // number from SCOPED_TRACE can be replayed.
    std::mt19937 random(1212);
    // Both records point their statusWord at this one value, so it holds the code of whichever
    // call ran last.
    int16_t status = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        JobRecord saved{};
        saved.statusWord = &status;
        saved.bodyIndex = static_cast<int>(random() % kPartCount);
        const BodyRecord& body = *findBody(saved.bodyIndex);
        // The image length is drawn from 0 to 40000 inclusive, so an empty image is among the
        // cases.
        std::vector<uint8_t> code(std::uniform_int_distribution<size_t>(0, 40000)(random));
        for (uint8_t& b : code) b = static_cast<uint8_t>(random());
        saved.codeData = code.data();
        saved.codeLength = static_cast<uint32_t>(code.size());
        // Each flag is set to 0 or 1 whatever the part's option model allows, which is why the
        // load is compared below against the model's read-back rather than against these raw
        // flags.
        for (uint32_t& flag : saved.optionFlags) flag = random() & 1;
        saved.autoStepMask = static_cast<uint8_t>(random() & 0x3F);
        saved.ispCodeChoice = std::array<uint8_t, 3>{0, 1, 0xFF}[random() % 3];
        setText(saved.codeFileName, randomName(random) + ".hex");
        // Only ISP choice 0 gets the fixed path text; choices 1 and 0xFF get a random name.
        setText(saved.ispCodePath, saved.ispCodeChoice == 0 ? "Default ISP" : randomName(random) + ".bin");
        // The 16 customer bytes start as 0xFF, then 0 to 16 of them from the front are overwritten
        // with printable bytes 0x20 to 0x7E.
        std::fill(std::begin(saved.customerString), std::end(saved.customerString), 0xFF);
        const size_t customerLength = random() % 17;
        for (size_t i = 0; i < customerLength; ++i)
            saved.customerString[i] = static_cast<uint8_t>(0x20 + random() % 0x5F);

        // The dialog lives until the end of the round, so every round's save is given the same
        // path and overwrites the previous file.
        SaveDialog dialog((dir.path() / "random.zav").string());
        ASSERT_EQ(SaveZAV(&saved), BURNIX_PASS);

        JobRecord loaded{};
        loaded.statusWord = &status;
        // Starting from index 0 shows the part is set from the file; the expected index is the
        // first part with the saved part's product code, which need not be saved.bodyIndex when
        // parts share a code.
        loaded.bodyIndex = 0;
        setText(loaded.zavPath, (dir.path() / "random.zav").string());
        ASSERT_EQ(LoadZAVFooter(&loaded), BURNIX_PASS);
        EXPECT_EQ(*findBodyByProductCode(body.productCode), loaded.bodyIndex);
        // expected starts as the loaded flags, so slots the option words do not describe compare
        // equal as loaded; optionFlagsFor then overwrites the slots it derives from the words the
        // saved flags turn into.
        std::array<uint32_t, 8> expected{};
        std::copy(std::begin(loaded.optionFlags), std::end(loaded.optionFlags), expected.begin());
        optionFlagsFor(saved.bodyIndex, optionWordsFor(saved.bodyIndex, saved.optionFlags), expected);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), loaded.optionFlags));
        EXPECT_EQ(loaded.codeLength, saved.codeLength);
        EXPECT_EQ(loaded.codeChecksum, saved.codeChecksum);
        EXPECT_EQ(loaded.autoStepMask, saved.autoStepMask);
        EXPECT_EQ(loaded.ispCodeChoice, saved.ispCodeChoice);
        EXPECT_STREQ(loaded.codeFileName, saved.codeFileName);
        EXPECT_STREQ(loaded.ispCodePath, saved.ispCodePath);
        EXPECT_TRUE(std::equal(saved.customerString, saved.customerString + 16, loaded.customerString));
        // The save writes customer id 5, as the layout test checks, so a load reports 5 whatever
        // the saved record held.
        EXPECT_EQ(loaded.customerId, 5);
        EXPECT_EQ(loaded.randomKey, saved.randomKey);
        EXPECT_EQ(loaded.atpgKey, saved.atpgKey);
        EXPECT_TRUE(std::equal(saved.saveTime, saved.saveTime + 6, loaded.saveTime));

        // The buffer is sized from the length the footer gave back; for an empty image both
        // vectors are empty and the comparison still holds.
        std::vector<uint8_t> back(loaded.codeLength);
        loaded.codeData = back.data();
        ASSERT_EQ(LoadZAVBuffer(&loaded), BURNIX_PASS);
        EXPECT_EQ(back, code);
    }
}

}  // namespace
}  // namespace burnix
