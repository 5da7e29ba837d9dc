#include "common/code_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace burnix {
namespace {

namespace fs = std::filesystem;

class CodeFile : public testing::Test {
protected:
    CodeFile() : dir_(fs::temp_directory_path() / ("burnix-code-file-" + std::to_string(::getpid())))
    {
        fs::create_directories(dir_);
    }
    ~CodeFile() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& content)
    {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return dir_ / name;
    }

    fs::path dir_;
};

TEST_F(CodeFile, KindFollowsTheExtensionInAnyCase)
{
    EXPECT_EQ(codeFileKind("a.hex"), CodeFileKind::IntelHex);
    EXPECT_EQ(codeFileKind("A.HeX"), CodeFileKind::IntelHex);
    EXPECT_EQ(codeFileKind("p.ZaV"), CodeFileKind::Project);
    EXPECT_EQ(codeFileKind("a.bin"), CodeFileKind::Binary);
    EXPECT_EQ(codeFileKind("hex"), CodeFileKind::Binary);
    EXPECT_EQ(codeFileKind("a.hex.bin"), CodeFileKind::Binary);
}

TEST_F(CodeFile, ReadsHexFoldedBinaryAsIsAndRefusesWhatCannotBeRead)
{
    const auto hex = readCodeFile(write("a.HEX", ":020000040800F2\n:0200100041426B\n:00000001FF\n"));
    ASSERT_TRUE(hex);
    ASSERT_EQ(hex->size(), 0x12u);
    EXPECT_EQ((*hex)[0], 0xFF);
    EXPECT_EQ((*hex)[0x10], 0x41);

    // The same text under another name is just bytes.
    const auto binary = readCodeFile(write("a.txt", ":00000001FF\n"));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->size(), 12u);

    EXPECT_EQ(readCodeFile(write("empty.bin", ""))->size(), 0u);
    bool tooLarge = true;
    EXPECT_FALSE(readCodeFile(dir_ / "missing.hex", &tooLarge));
    EXPECT_FALSE(tooLarge);
    EXPECT_FALSE(readCodeFile(dir_));  // a folder is no code file

    // Data far above any flash: refused as too large, never taken as the shorter image before it.
    EXPECT_FALSE(readCodeFile(write("far.hex", ":020000040800F2\n:0100000011EE\n:020000041FFFDC\n:0100000022DD\n"), &tooLarge));
    EXPECT_TRUE(tooLarge);
}

TEST_F(CodeFile, PlacingFollowsTheLoadAreaRules)
{
    const std::vector<uint8_t> data(1000, 0x11);
    std::vector<uint8_t> buffer;
    ASSERT_EQ(placeCode(buffer, data, 0, true, 0x18000), PlaceResult::Placed);
    EXPECT_EQ(buffer, data);

    // A second file without clearing keeps the first, grows the buffer and fills gaps with 0xFF.
    ASSERT_EQ(placeCode(buffer, std::vector<uint8_t>(4, 0x22), 1200, false, 0x18000), PlaceResult::Placed);
    ASSERT_EQ(buffer.size(), 1204u);
    EXPECT_EQ(buffer[999], 0x11);
    EXPECT_EQ(buffer[1000], 0xFF);
    EXPECT_EQ(buffer[1203], 0x22);

    // The IAP area of a 256 KiB part, into an empty buffer.
    std::vector<uint8_t> iap;
    ASSERT_EQ(defaultIapAddress(0x40000), 0x3EC00u);
    ASSERT_EQ(placeCode(iap, data, defaultIapAddress(0x40000), true, 0x40000), PlaceResult::Placed);
    EXPECT_EQ(iap.size(), 0x3EC00u + 1000);
    EXPECT_EQ(iap[0x3EBFF], 0xFF);

    // Exactly to the end of flash fits; one byte more, or an offset far beyond, does not.
    std::vector<uint8_t> kept{1, 2, 3};
    EXPECT_EQ(placeCode(kept, data, 0x18000 - 1000, true, 0x18000), PlaceResult::Placed);
    kept = {1, 2, 3};
    EXPECT_EQ(placeCode(kept, data, 0x18000 - 999, true, 0x18000), PlaceResult::TooLarge);
    EXPECT_EQ(placeCode(kept, data, 0xFFFFFFFFull, false, 0x18000), PlaceResult::TooLarge);
    EXPECT_EQ(kept, (std::vector<uint8_t>{1, 2, 3}));

    // Without a limit anything goes; an empty file clears the buffer.
    EXPECT_EQ(placeCode(kept, {}, 0, true, std::nullopt), PlaceResult::Placed);
    EXPECT_TRUE(kept.empty());
}

}  // namespace
}  // namespace burnix
