// The writer's off-line store: image download, info block write and read.
#include "sim_host.h"

#include <gmock/gmock.h>

namespace burnix::sim::testing {
namespace {

using namespace protocol;
using ::testing::Each;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class SimOffLineStore : public SimulatorTest {
protected:
    // The image download: command, the pause the writer needs to clear its store, the data.
    std::optional<uint16_t> downloadImage(std::span<const uint8_t> image, uint32_t address = 0)
    {
        // Returns nullopt when the command or the data is refused, or when no reply comes within
        // 10 s. The 2000 ms is the pause the writer needs before the data, as the last test shows.
        if (!host->command(DownloadOffLineImage, static_cast<uint32_t>(image.size()), byteSum(image), address))
            return std::nullopt;
        clock->advance(2000);
        if (!host->sendData(image)) return std::nullopt;
        return host->status(10000);
    }
};

TEST_F(SimOffLineStore, AnEmptyStoreReadsAllFF)
{
    // An empty store answers a 256-byte info read with 0xFF throughout.
    const std::vector<uint8_t> info = host->read(ReadOffLineInfo, 256);
    ASSERT_THAT(info, SizeIs(256));
    EXPECT_THAT(info, Each(0xFF));
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimOffLineStore, ImageAndInfoBlockRoundTrip)
{
    const std::vector<uint8_t> image = sequence(3000, 9);
    EXPECT_EQ(downloadImage(image, 0x100), kStatusDone);
    const std::vector<uint8_t> block = sequence(79, 3);
    EXPECT_EQ(host->write(WriteOffLineInfo, block), kStatusDone);

    const std::vector<uint8_t> info = host->read(ReadOffLineInfo, 256);
    ASSERT_THAT(info, SizeIs(256));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), info.begin()));
    // Only the 79 written bytes change; the other 177 of the 256 stay 0xFF.
    EXPECT_THAT(std::vector<uint8_t>(info.begin() + 79, info.end()), Each(0xFF));
    EXPECT_EQ(simulator.state().offLine.image, image);
    EXPECT_EQ(simulator.state().offLine.imageAddress, 0x100u);
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimOffLineStore, ADownloadCutShortLeavesNoProject)
{
    // This 191-byte block reads back as all 0xFF after the cut-short download. So starting a
    // download clears the info too, and an unfinished one puts nothing back.
    ASSERT_EQ(host->write(WriteOffLineInfo, sequence(191)), kStatusDone);
    const std::vector<uint8_t> image = sequence(1000);
    ASSERT_TRUE(host->command(DownloadOffLineImage, 1000, byteSum(image)));
    clock->advance(2000);
    ASSERT_TRUE(host->sendData(std::span(image).first(256)));

    host->reopen();  // the host gave up; a new call reads the info
    EXPECT_THAT(host->read(ReadOffLineInfo, 256), Each(0xFF));
}

TEST_F(SimOffLineStore, ChecksumMismatchAnswersOneAndKeepsNothing)
{
    const std::vector<uint8_t> image = sequence(500);
    // XOR with 1 flips the lowest bit, so the announced sum can never match.
    ASSERT_TRUE(host->command(DownloadOffLineImage, 500, static_cast<uint16_t>(byteSum(image) ^ 1)));
    clock->advance(2000);
    ASSERT_TRUE(host->sendData(image));
    EXPECT_EQ(host->status(), kStatusChecksumError);
    EXPECT_THAT(simulator.state().offLine.image, IsEmpty());

    const std::vector<uint8_t> block = sequence(79);
    // The info write needs no pause before its data. Neither checksum error counts as a violation.
    ASSERT_TRUE(host->command(WriteOffLineInfo, 79, static_cast<uint16_t>(byteSum(block) + 2)));
    ASSERT_TRUE(host->sendData(block));
    EXPECT_EQ(host->status(), kStatusChecksumError);
    EXPECT_THAT(host->read(ReadOffLineInfo, 256), Each(0xFF));
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimOffLineStore, ImageDataWithoutThePauseIsABreach)
{
    const std::vector<uint8_t> image = sequence(200);
    ASSERT_TRUE(host->command(DownloadOffLineImage, 200, byteSum(image)));
    // One millisecond short of 2000: the writer still answers done but records the breach.
    clock->advance(1999);
    ASSERT_TRUE(host->sendData(image));
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_THAT(simulator.violations(), SizeIs(1));
}

}  // namespace
}  // namespace burnix::sim::testing
