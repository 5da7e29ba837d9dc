#include "common/code_file.h"

#include <gtest/gtest.h>

namespace burnix {
namespace {

TEST(CodeFile, OnlyAProjectIsToldByItsName)
{
    EXPECT_EQ(codeFileKind("p.ZaV"), CodeFileKind::Project);
    EXPECT_EQ(codeFileKind("/x.zav/p.zav"), CodeFileKind::Project);
    for (const char* name : {"a.hex", "a.bin", "zav", "p.zav.bin", "a.s19"})
        EXPECT_EQ(codeFileKind(name), CodeFileKind::Code) << name;
}

TEST(CodeFile, PlacingFollowsTheLoadAreaRules)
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
