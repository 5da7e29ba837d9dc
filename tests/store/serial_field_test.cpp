#include "store/serial_field.h"

#include <gtest/gtest.h>

namespace burnix {
namespace {

TEST(SerialField, TextPaddedWithFfThenTheNumberLittleEndian)
{
    const auto field = composeSerialField("LOT7-", 0x12345678);
    ASSERT_TRUE(field);
    const SerialField expected = {'L',  'O',  'T',  '7',  '-',  0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(*field, expected);
    // Shown as the flash holds it: the string up to the padding, then the 32-bit number.
    EXPECT_EQ(serialFieldText(*field), "LOT7- 0x12345678");
    EXPECT_EQ(serialFieldText("LOT7-", 42), "LOT7- 0x0000002A");
    EXPECT_EQ(serialFieldText("", 0), " 0x00000000");

    // Twelve bytes fill the text part exactly; the bytes go in as given, whatever they are.
    const auto full = composeSerialField(std::string("ABCDEFGHIJ\xC3\xA9", 12), 0);
    ASSERT_TRUE(full);
    EXPECT_EQ((*full)[11], 0xA9);
    EXPECT_EQ((*full)[12], 0x00);
    EXPECT_EQ(serialFieldText(*full), std::string("ABCDEFGHIJ\xC3\xA9", 12) + " 0x00000000");

    std::string error;
    EXPECT_FALSE(composeSerialField("LOT-2026-12-A", 1, &error));
    EXPECT_EQ(error, "the serial string \"LOT-2026-12-A\" is 13 bytes long; it may have at most 12");
}

TEST(SerialField, PlacedIntoTheImageWithinFlashOnly)
{
    const SerialField field = *composeSerialField("S", 7);
    constexpr uint32_t kFlash = 0x40000;

    // An image that ends before the field grows with the blank value up to the field's end.
    std::vector<uint8_t> image(8, 0x11);
    ASSERT_TRUE(placeSerialField(image, 0x3FFF0, field, kFlash, 0xFF));
    ASSERT_EQ(image.size(), size_t{kFlash});
    EXPECT_EQ(image[7], 0x11);
    EXPECT_EQ(image[8], 0xFF);
    EXPECT_EQ(image[0x3FFF0], 'S');
    EXPECT_EQ(image[0x3FFFC], 7);

    // Inside the image only the sixteen bytes change.
    std::vector<uint8_t> inside(64, 0x22);
    ASSERT_TRUE(placeSerialField(inside, 8, field, kFlash, 0x00));
    EXPECT_EQ(inside.size(), 64u);
    EXPECT_EQ(inside[7], 0x22);
    EXPECT_EQ(inside[8], 'S');
    EXPECT_EQ(inside[24], 0x22);

    // A field that would run past the end of flash is refused and the image left as it was.
    for (const uint32_t address : {0x3FFF1u, 0x40000u, 0xFFFFFFF8u}) {
        std::vector<uint8_t> kept(8, 0x33);
        std::string error;
        EXPECT_FALSE(placeSerialField(kept, address, field, kFlash, 0xFF, &error)) << address;
        EXPECT_EQ(kept, std::vector<uint8_t>(8, 0x33));
        EXPECT_NE(error.find("past the end of flash at 0x3FFFF"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace burnix
