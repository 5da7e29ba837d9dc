// The runs a buffer's named bytes are kept in: merged in any order, clipped to the buffer, and asked
// about without a byte-by-byte walk.
#include "common/code_file.h"
#include "common/named_bytes.h"

#include <gtest/gtest.h>

namespace burnix {
namespace {

using Runs = std::vector<ByteRun>;

TEST(NamedBytes, RunsMergeWhateverOrderTheyComeIn)
{
    // Each case gives the runs in the order they are added and the sorted, merged runs expected
    // afterwards.
    struct Case {
        const char* name;
        Runs added;
        Runs want;
    };
    const Case cases[] = {
        {"in address order, apart", {{0, 4}, {8, 12}}, {{0, 4}, {8, 12}}},
        {"touching runs become one", {{0, 4}, {4, 8}}, {{0, 8}}},
        {"backwards and overlapping", {{20, 30}, {10, 15}, {12, 22}}, {{10, 30}}},
        {"one run swallowing several", {{2, 3}, {5, 6}, {8, 9}, {0, 10}}, {{0, 10}}},
        {"a run between two, touching neither", {{0, 2}, {10, 12}, {5, 6}}, {{0, 2}, {5, 6}, {10, 12}}},
        {"empty runs name nothing", {{5, 5}, {7, 3}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamedBytes named;
        // Runs are half-open [begin, end). So {0,4} and {4,8} touch and merge into {0,8}, while
        // {5,5} and the reversed {7,3} name nothing.
        for (const ByteRun& run : c.added) named.add(run.begin, run.end);
        EXPECT_EQ(named.runs(), c.want);
    }
}

TEST(NamedBytes, QuestionsAboutTheRuns)
{
    NamedBytes named;
    named.add(0x100, 0x110);
    named.add(0x200, 0x280);
    // 0x10F is the last byte of the first run, so [0x10F, 0x200) overlaps it. [0x110, 0x200) stops
    // just short of both runs.
    EXPECT_TRUE(named.overlaps(0x10F, 0x200));
    EXPECT_FALSE(named.overlaps(0x110, 0x200));
    EXPECT_TRUE(named.contains(0x27F));
    EXPECT_FALSE(named.contains(0x280));
    // The count is 0x10 bytes in the first run plus 0x80 in the second, which is 0x90.
    EXPECT_EQ(named.count(), 0x90u);
    EXPECT_EQ(named.end(), 0x280u);
    // The gap between the runs keeps them from covering [0, 0x280). whole(n) names [0, n), so
    // whole(0x27F) falls one byte short.
    EXPECT_FALSE(named.covers(0x280));
    EXPECT_TRUE(NamedBytes::whole(0x280).covers(0x280));
    EXPECT_FALSE(NamedBytes::whole(0x27F).covers(0x280));
}

TEST(NamedBytes, AnEngineCallersListIsSortedAndClippedToTheImage)
{
    // Engine ranges are offset and length. {0x10,0x10} and {0x18,0x10} overlap into [0x10, 0x28).
    // {0x300,0x200} is cut at the 0x400 image end, and {0x1000,4} lies wholly past it and is
    // dropped.
    const BurnixByteRange ranges[] = {{0x300, 0x200}, {0x10, 0x10}, {0x18, 0x10}, {0x1000, 4}};
    const NamedBytes named = NamedBytes::fromEngine(ranges, 4, 0x400);
    EXPECT_EQ(named.runs(), Runs({{0x10, 0x28}, {0x300, 0x400}}));
    // Back in engine form, the clipped run is offset 0x300 with length 0x400 - 0x300 = 0x100.
    const std::vector<BurnixByteRange> back = named.forEngine();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].offset, 0x300u);
    EXPECT_EQ(back[1].length, 0x100u);
}

// Loading at an offset names the data there; a load that keeps the buffer keeps its names too.
TEST(NamedBytes, PlacingCodeMovesItsNamesAlong)
{
    NamedBytes file;
    file.add(0, 4);
    file.add(8, 12);
    std::vector<uint8_t> buffer;
    NamedBytes named;
    const std::vector<uint8_t> data(12, 0x5A);
    // The file's runs {0,4} and {8,12} land shifted by the 0x100 placing offset.
    ASSERT_EQ(placeCode(buffer, named, data, file, 0x100, true, 0x1000), PlaceResult::Placed);
    EXPECT_EQ(named.runs(), Runs({{0x100, 0x104}, {0x108, 0x10C}}));
    // A second placement at 0, with all 12 bytes named, adds [0,12) alongside the earlier runs
    // instead of replacing them.
    ASSERT_EQ(placeCode(buffer, named, data, NamedBytes::whole(12), 0, false, 0x1000), PlaceResult::Placed);
    EXPECT_EQ(named.runs(), Runs({{0, 12}, {0x100, 0x104}, {0x108, 0x10C}}));
    // Refused: nothing changes.
    EXPECT_EQ(placeCode(buffer, named, data, file, 0xFF8, true, 0x1000), PlaceResult::TooLarge);
    // 0xFF8 plus 12 data bytes is 0x1004, which is past the 0x1000 limit given as the last
    // argument. That is why the call above is TooLarge.
    EXPECT_EQ(named.runs(), Runs({{0, 12}, {0x100, 0x104}, {0x108, 0x10C}}));
}

}  // namespace
}  // namespace burnix
