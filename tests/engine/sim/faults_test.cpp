// Fault injection, the transfer record and the timing model.
#include "sim_host.h"

#include <gmock/gmock.h>

namespace burnix::sim::testing {
namespace {

using namespace protocol;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using SimFaults = SimulatorTest;

TEST_F(SimFaults, AFailedSetFeatureNeverReachesTheWriter)
{
    // The second set-feature fails at the host and the writer never sees that command, so only two
    // replies are queued and the third status read finds none.
    simulator.setFaults({.failSetFeatureAt = 2});
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_FALSE(host->command(TargetRelease));
    EXPECT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_EQ(host->status(), std::nullopt);  // the second command had no reply
}

TEST_F(SimFaults, FailedAndShortGetFeatures)
{
    // The first get-feature fails with -1 and the second is cut short to 512 bytes; the simulator
    // records no protocol violation for either.
    simulator.setFaults({.failGetFeatureAt = 1, .shortGetFeatureAt = 2});
    ASSERT_TRUE(host->command(ReadOffLineInfo, 256));
    std::vector<uint8_t> in(kFeatureInReportSize, 0);
    EXPECT_EQ(host->device->getFeature(in), -1);
    EXPECT_EQ(host->device->getFeature(in), 512);
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimFaults, DroppedRepliesCostTheWholeTimeOut)
{
    // The first reply is dropped, so the status read waits its full 1000 ms on the simulated
    // clock, while the next command's reply still arrives.
    simulator.setFaults({.dropReplyAt = 1});
    ASSERT_TRUE(host->command(TargetRelease));
    const uint64_t start = clock->nowMs();
    EXPECT_EQ(host->status(1000), std::nullopt);
    EXPECT_EQ(clock->nowMs() - start, 1000u);
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), kStatusDone);

    // With every reply dropped, even two queued commands give no status.
    simulator.setFaults({.dropAllReplies = true});
    ASSERT_TRUE(host->command(TargetRelease));
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), std::nullopt);
}

TEST_F(SimFaults, WrongTagAndForcedStatus)
{
    // The first reply carries a tag other than the command's, yet status still reads it as done;
    // the forced status makes TargetAttach answer 4, this time with the right tag.
    simulator.setFaults({.wrongTagAt = 1, .forceStatus = std::pair<uint16_t, uint16_t>{TargetAttach, 4}});
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_NE(host->lastEcho, host->tag);
    EXPECT_EQ(host->attachPart(0), 4);
    EXPECT_EQ(host->lastEcho, host->tag);
}

TEST_F(SimFaults, TheWriterVanishes)
{
    // After two reports the writer is gone: later transfers fail, it no longer enumerates and
    // cannot be opened; clearing the faults brings it back under the same path.
    simulator.setFaults({.vanishAfterReports = 2});
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_FALSE(host->command(TargetRelease));
    std::vector<uint8_t> in(kFeatureInReportSize, 0);
    EXPECT_EQ(host->device->getFeature(in), -1);
    EXPECT_THAT(simulator.enumerate(), IsEmpty());
    EXPECT_EQ(simulator.open(kSimulatorPath), nullptr);

    simulator.setFaults({});
    EXPECT_THAT(simulator.enumerate(), ElementsAre(kSimulatorPath));
}

TEST_F(SimFaults, CorruptReadInvertsOneByteOfTheStreamOnly)
{
    // Byte 1030 of the read stream is inverted from 0x00 to 0xFF, while the simulated flash keeps
    // 0x00.
    simulator.setFaults({.corruptReadAt = 1030});
    ASSERT_EQ(host->attachPart(0), kStatusDone);
    const std::vector<uint8_t> back = host->read(ReadFlash, 2048);
    ASSERT_EQ(back.size(), 2048u);
    for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], i == 1030 ? 0xFF : 0x00) << i;
    EXPECT_EQ(simulator.state().target.flash[1030], 0x00);
}

TEST_F(SimFaults, EveryTransferIsRecorded)
{
    // The log is cleared first so it holds only the four transfers below: the command, the 8-byte
    // receive, the timed-out read and the close on reset.
    simulator.clearExchanges();
    ASSERT_TRUE(host->command(Handshake));
    ASSERT_EQ(host->receive(8).size(), 8u);
    clock->advance(5);
    EXPECT_EQ(host->status(20), std::nullopt);
    host->device.reset();

    const auto& log = simulator.exchanges();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, ExchangeKind::SetFeature);
    EXPECT_EQ(log[0].bytes, report(packet(Handshake, host->tag)));
    EXPECT_EQ(log[1].kind, ExchangeKind::GetFeature);
    EXPECT_EQ(log[1].bytes.size(), kFeatureInReportSize);
    EXPECT_EQ(log[2].kind, ExchangeKind::ReadInput);
    EXPECT_FALSE(log[2].ok);
    // The read gave up 25 ms after the receive: 5 ms of advance plus the 20 ms time-out.
    EXPECT_EQ(log[2].atMs, log[1].atMs + 25);  // stamped when the read gave up
    EXPECT_EQ(log[3].kind, ExchangeKind::Close);
    // Each entry carries the writer's product id, and no device stays open after the reset.
    for (const Exchange& e : log) EXPECT_EQ(e.productId, kWriterProductId);
    EXPECT_EQ(simulator.openDevices(), 0u);
}

TEST_F(SimFaults, TimingModelDelaysRepliesAndKeepsLateOnesQueued)
{
    // With timing on, a reply is held back until its command's modelled time has passed.
    simulator.state().timing.enabled = true;
    ASSERT_EQ(host->attachPart(0), kStatusDone);

    const uint64_t start = clock->nowMs();
    ASSERT_TRUE(host->command(ErasePages, 10));  // 10 pages of 25 ms, and 1 ms for the report
    // The 1 ms report is charged but not slept yet (the wire is paced in longer steps); the read's
    // own time-out runs from now.
    EXPECT_EQ(host->status(100), std::nullopt);
    EXPECT_EQ(clock->nowMs() - start, 100u);
    EXPECT_EQ(host->status(1000), kStatusDone);
    // The 100 ms already spent counts toward the 251 ms, so the second read returns 251 ms after
    // the start, not 100 + 251.
    EXPECT_EQ(clock->nowMs() - start, 251u);
    EXPECT_EQ(host->lastEcho, host->tag);
}

}  // namespace
}  // namespace burnix::sim::testing
