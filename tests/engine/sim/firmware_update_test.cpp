// The writer's firmware updates: the main-MCU loader under its own product ID and the sub-MCU
// tunnel through the running firmware.
#include "sim_host.h"

#include <gmock/gmock.h>

namespace burnix::sim::testing {
namespace {

using namespace protocol;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr uint32_t kOldMain = 0x80070000;
constexpr uint16_t kOldSub = 0x0103;

class SimFirmwareUpdate : public SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        WriterState& s = simulator.state();
        s.mainVersion = kOldMain;
        s.family = 2;
        s.subVersion = kOldSub;
    }

    // Sends the enter-update command and waits for the loader to enumerate.
    std::unique_ptr<HidDevice> enterLoader()
    {
        // Only the first six bytes of this 64-byte command payload are set; the rest stay zero.
        std::vector<uint8_t> enter(64, 0);
        const uint8_t head[] = {0x55, 0x21, 0x01, 0x09, 0x00, 0x86};
        std::copy(std::begin(head), std::end(head), enter.begin());
        EXPECT_TRUE(host->device->setFeature(report(enter)));
        // Right after the command the writer drops out of enumeration, and it comes back only once
        // loaderBootMs of virtual time has passed, under the loader product ID.
        EXPECT_THAT(simulator.enumerate(), IsEmpty());
        clock->advance(simulator.state().loaderBootMs);
        EXPECT_THAT(simulator.enumerate(), ElementsAre(kSimulatorPath));
        auto loader = simulator.open(kSimulatorPath);
        EXPECT_EQ(loader->attributes().productId, kLoaderProductId);
        EXPECT_EQ(loader->attributes().vendorId, writerVendorId());
        return loader;
    }

    // Loader packets are padded to kLoaderChunk and go out in reports of kLoaderReportSize, not
    // the command report size.
    static bool loaderPacket(HidDevice& loader, std::vector<uint8_t> payload)
    {
        payload.resize(kLoaderChunk, 0);
        return loader.setFeature(report(payload, kLoaderReportSize));
    }

    // kLoaderHeader, three zeros, the length as 24 bits big-endian, then the checksum high byte
    // first; 17138 bytes give length bytes 0x00, 0x42, 0xF2.
    static std::vector<uint8_t> header(size_t length, uint16_t checksum)
    {
        return {kLoaderHeader,
                0,
                0,
                0,
                uint8_t(length >> 16),
                uint8_t(length >> 8),
                uint8_t(length),
                uint8_t(checksum >> 8),
                uint8_t(checksum)};
    }

    // One report per kLoaderChunk piece, with report() zero-filling the shorter last one; the
    // first refused report ends the loop with false.
    static bool sendImage(HidDevice& loader, std::span<const uint8_t> image)
    {
        for (size_t at = 0; at < image.size(); at += kLoaderChunk)
            if (!loader.setFeature(
                    report(image.subspan(at, std::min(kLoaderChunk, image.size() - at)), kLoaderReportSize)))
                return false;
        return true;
    }

    // The answer is one full 1025-byte feature report; after the report ID the sum comes high byte
    // first.
    static std::vector<uint8_t> queryChecksum(HidDevice& loader)
    {
        EXPECT_TRUE(loaderPacket(loader, {kLoaderChecksumQuery}));
        std::vector<uint8_t> in(kFeatureInReportSize, 0);
        EXPECT_EQ(loader.getFeature(in), 1025);
        return {in[1], in[2]};
    }

    // After the start packet: the writer comes back in normal operation.
    std::vector<uint8_t> handshakeAfterRestart()
    {
        // The start packet takes the writer off the bus for normalBootMs, and the old handle is
        // dead, so the host reopens before the handshake.
        EXPECT_THAT(simulator.enumerate(), IsEmpty());
        clock->advance(simulator.state().normalBootMs);
        host->reopen();
        EXPECT_EQ(host->device->attributes().productId, kWriterProductId);
        EXPECT_TRUE(host->command(Handshake));
        return host->receive(8);
    }
};

TEST_F(SimFirmwareUpdate, MainFirmwareThroughTheLoader)
{
    auto loader = enterLoader();
    // The handle from before the restart leads nowhere.
    EXPECT_FALSE(host->command(Handshake));

    const std::vector<uint8_t> image = sequence(17138);
    const uint16_t sum = byteSum(image);
    ASSERT_TRUE(loaderPacket(*loader, header(image.size(), sum)));
    // The header starts an erase of 30 ms per started 512 bytes: (17138 / 512 + 1) * 30 = 1020 ms
    // before data may follow.
    clock->advance((17138 / 512 + 1) * 30);
    ASSERT_TRUE(sendImage(*loader, image));
    EXPECT_THAT(queryChecksum(*loader), ElementsAre(sum >> 8, sum & 0xFF));
    ASSERT_TRUE(loaderPacket(*loader, {kLoaderStart}));
    loader.reset();

    // The reply after the spoiled update below differs from this one in two bytes.
    EXPECT_THAT(handshakeAfterRestart(), ElementsAre(0x00, 0x00, 0x08, 0x80, 0x03, 0x01, 0x00, 0x03));
    EXPECT_EQ(simulator.state().mode, WriterMode::Normal);
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimFirmwareUpdate, DataDuringTheLoaderEraseSpoilsTheUpdate)
{
    auto loader = enterLoader();
    const std::vector<uint8_t> image = sequence(2000);
    const uint16_t sum = byteSum(image);
    ASSERT_TRUE(loaderPacket(*loader, header(image.size(), sum)));
    // The same rule gives (2000 / 512 + 1) * 30 = 120 ms, so data sent at 100 ms lands 20 ms into
    // the erase.
    clock->advance(100);  // the loader needs 120 ms for 2000 bytes
    ASSERT_TRUE(sendImage(*loader, image));
    // The early data is still taken, but the stored sum no longer matches; the start packet is
    // accepted too, and the whole breach counts once.
    EXPECT_THAT(queryChecksum(*loader), ::testing::Not(ElementsAre(sum >> 8, sum & 0xFF)));
    ASSERT_TRUE(loaderPacket(*loader, {kLoaderStart}));
    EXPECT_THAT(simulator.violations(), SizeIs(1));
    loader.reset();

    EXPECT_THAT(handshakeAfterRestart(), ElementsAre(0x00, 0x00, 0x07, 0x80, 0x03, 0x01, 0x00, 0x02));
}

TEST_F(SimFirmwareUpdate, TheLoaderTakesOnlyItsOwnReportSize)
{
    auto loader = enterLoader();
    // Without a size, report() uses the command report size, so the transfer itself is refused.
    EXPECT_FALSE(loader->setFeature(report(header(64, 0))));
    EXPECT_THAT(simulator.violations(), SizeIs(1));
}

class SimSubMcuUpdate : public SimFirmwareUpdate {
protected:
    // A TunnelToSub packet whose length field holds the payload size, with byte 12 set to 1 and
    // the payload appended, all in one command report.
    bool pass(std::span<const uint8_t> payload)
    {
        auto p = packet(TunnelToSub, ++host->tag, 0, static_cast<uint32_t>(payload.size()));
        p[12] = 1;
        p.insert(p.end(), payload.begin(), payload.end());
        return host->sendPacket(p);
    }

    // Empty when the request is refused; receive() may also return fewer bytes when no feature
    // report is ready.
    std::vector<uint8_t> answer()
    {
        auto p = packet(ReadSubAnswer, ++host->tag, 0, 3);
        p[12] = 1;
        if (!host->sendPacket(p)) return {};
        return host->receive(3);
    }

    // Enter, begin, the pieces and the end, checking each answer; returns the sub version after.
    uint16_t update(std::span<const uint8_t> image, uint16_t announcedSum, size_t beginSize = 13)
    {
        // Unlike the 0x00, 0x86 that sends the writer into its loader, these address bytes leave
        // the writer running.
        auto enter = packet(EnterUpdate, ++host->tag);
        enter[4] = 0x00;
        enter[5] = 0x8A;
        EXPECT_TRUE(host->sendPacket(enter));
        EXPECT_THAT(answer(), ElementsAre(0xA5, 0x5A, 0x00));

        const uint32_t n = static_cast<uint32_t>(image.size());
        // A three-byte lead, four zeros, the size as 32 bits big-endian and the announced sum as
        // 16 bits big-endian: 13 bytes. 4096 gives 00 00 10 00, and a larger beginSize pads with
        // zeros.
        std::vector<uint8_t> begin = {0x5A,
                                      0xA5,
                                      0x80,
                                      0,
                                      0,
                                      0,
                                      0,
                                      uint8_t(n >> 24),
                                      uint8_t(n >> 16),
                                      uint8_t(n >> 8),
                                      uint8_t(n),
                                      uint8_t(announcedSum >> 8),
                                      uint8_t(announcedSum)};
        begin.resize(beginSize, 0);
        EXPECT_TRUE(pass(begin));
        EXPECT_THAT(answer(), ElementsAre(0xA5, 0x5A, 0x41));
        for (size_t at = 0; at < image.size(); at += kSubDataPiece) {
            EXPECT_TRUE(pass(image.subspan(at, std::min(kSubDataPiece, image.size() - at))));
            EXPECT_THAT(answer(), ElementsAre(0xA5, 0x5A, 0x41));
        }
        // The end gets no answer read; the result is taken straight from the state, so a refused
        // image shows as the old version.
        EXPECT_TRUE(pass(std::vector<uint8_t>{0x5A, 0xA5, 0x88}));
        return simulator.state().subVersion;
    }
};

TEST_F(SimSubMcuUpdate, ImageThroughTheTunnel)
{
    const std::vector<uint8_t> image = sequence(4096);
    // The begin payload may carry two bytes of zero padding.
    for (size_t beginSize : {13, 15}) {
        SCOPED_TRACE(beginSize);
        // Reset before each size, so each run must raise the version on its own.
        simulator.state().subVersion = kOldSub;
        EXPECT_EQ(update(image, byteSum(image), beginSize), kSubFirmwareVersion);
    }
    EXPECT_THAT(simulator.violations(), IsEmpty());
    // The tunnel never restarts the writer: the same handle still shows the writer product ID.
    EXPECT_EQ(host->device->attributes().productId, kWriterProductId);
}

TEST_F(SimSubMcuUpdate, AChecksumThatDoesNotMatchKeepsTheOldFirmware)
{
    const std::vector<uint8_t> image = sequence(300);
    // The cast keeps sum + 1 within 16 bits, so it always differs from the real sum.
    EXPECT_EQ(update(image, static_cast<uint16_t>(byteSum(image) + 1)), kOldSub);
}

TEST_F(SimSubMcuUpdate, TunnelWithoutEnteringIsABreach)
{
    // Without the enter command the answer read is refused, and the end payload, though taken as a
    // transfer, is the second violation.
    EXPECT_THAT(answer(), IsEmpty());
    EXPECT_TRUE(pass(std::vector<uint8_t>{0x5A, 0xA5, 0x88}));
    EXPECT_THAT(simulator.violations(), SizeIs(2));
}

}  // namespace
}  // namespace burnix::sim::testing
