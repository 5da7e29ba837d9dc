#include "common/byte_sum.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace burnix {
namespace {

TEST(ByteSum, KeepsTheLowSixteenBitsOfAnyByteSequence)
{
    EXPECT_EQ(byteSum(std::vector<uint8_t>(0x18000, 0xFF)), 0x8000);
    EXPECT_EQ(byteSum(std::vector<uint8_t>(0x40000, 0xFF)), 0x0000);
    EXPECT_EQ(byteSum(std::vector<uint8_t>{}), 0);
    // Characters count as the bytes they are, never as negative numbers.
    EXPECT_EQ(byteSum(std::string_view("\xFF\x01", 2)), 0x100);
    static_assert(byteSum(std::string_view("\x80\x80\x80")) == 0x180);
}

}  // namespace
}  // namespace burnix
