// The writer's command set in normal operation, driven with hand-built reports.
#include "sim_host.h"

#include "catalogue/option_words.h"

#include <gmock/gmock.h>

#include <functional>

namespace burnix::sim::testing {
namespace {

using namespace protocol;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Body indices for findBody, defaultState and blankTarget. kTk10B4 serves as a second chip ID and
// kTk60A6 as a second TK60 part.
constexpr int kTk10B1 = 0;
constexpr int kTk10B4 = 3;
constexpr int kTk60A1 = 4;
constexpr int kTk60A6 = 9;

using SimWriterCommands = SimulatorTest;

TEST_F(SimWriterCommands, HandshakeDeliversVersionsAndFamilyInOneFeatureReport)
{
    simulator.state().family = 2;
    ASSERT_TRUE(host->command(Handshake));

    std::vector<uint8_t> in(kFeatureInReportSize, 0);
    // The whole answer is one 1025-byte feature report: byte 0 is the report ID and the reply
    // starts at index 1.
    ASSERT_EQ(host->device->getFeature(in), 1025);
    EXPECT_THAT(std::vector<uint8_t>(in.begin(), in.begin() + 9),
                ElementsAre(0x00, 0x00, 0x00, 0x08, 0x80, 0x04, 0x01, 0x00, 0x02));
    EXPECT_THAT(simulator.violations(), IsEmpty());

    // The answer is one report: a second get-feature is a host error.
    EXPECT_EQ(host->device->getFeature(in), -1);
    // The second read fails with -1 and counts as exactly one violation.
    EXPECT_THAT(simulator.violations(), SizeIs(1));
}

TEST_F(SimWriterCommands, AttachAnswersByTargetPresenceIdentityAndLock)
{
    struct Case {
        const char* what;
        std::function<void(WriterState&)> prepare;
        uint32_t chipId;
        uint8_t layout;
        uint16_t expected;
    };
    const uint32_t tk10b1 = findBody(kTk10B1)->chipId;
    // Each case starts from defaultState(kTk10B1), so no case sees another's changes; prepare then
    // removes, swaps or locks the target. The TK60 cases attach with chip ID 0 and layout 14.
    const Case cases[] = {
        {"blank TK10 target", [](WriterState&) {}, tk10b1, 13, kStatusDone},
        {"no target", [](WriterState& s) { s.target.present = false; }, tk10b1, 13, kAttachNoTarget},
        {"other chip ID", [](WriterState&) {}, findBody(kTk10B4)->chipId, 13, kAttachIdFailure},
        {"other option layout", [](WriterState&) {}, tk10b1, 14, kAttachIdFailure},
        {"locked TK10", [](WriterState& s) { lockTarget(s.target); }, tk10b1, 13, kAttachLocked},
        {"TK60 under another TK60 part", [](WriterState& s) { s.target = blankTarget(kTk60A6); }, 0, 14, kStatusDone},
        {"locked TK60",
         [](WriterState& s) {
             s.target = blankTarget(kTk60A1);
             lockTarget(s.target);
         },
         0, 14, kAttachLocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simulator.state() = defaultState(kTk10B1);
        c.prepare(simulator.state());
        ASSERT_TRUE(host->attach(c.chipId, c.layout));
        EXPECT_EQ(host->status(), c.expected);
        // Every reply echoes the tag of the attach that caused it.
        EXPECT_EQ(host->lastEcho, host->tag);
    }
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimWriterCommands, ReleaseAnswersNoTargetWhenTheSocketIsEmpty)
{
    ASSERT_EQ(host->attachPart(kTk10B1), kStatusDone);
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), kStatusDone);

    // Release checks the socket too: with the target gone it answers kAttachNoTarget instead of
    // done.
    simulator.state().target.present = false;
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), kAttachNoTarget);
}

TEST_F(SimWriterCommands, AttachWithForeignParametersIsABreach)
{
    // Unlike Host::attach, bytes 13 to 15 stay zero. The writer still answers done but records one
    // violation.
    auto p = packet(TargetAttach, 1, findBody(kTk10B1)->chipId);
    p.resize(kAttachCommandSize);
    p[12] = 0x19;
    p[16] = 13;
    ASSERT_TRUE(host->sendPacket(p));
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_THAT(simulator.violations(), SizeIs(1));
}

TEST_F(SimWriterCommands, ProgramThenReadBackAcrossSeveralReports)
{
    ASSERT_EQ(host->attachPart(kTk10B1), kStatusDone);
    const std::vector<uint8_t> image = sequence(1000);
    EXPECT_EQ(host->write(ProgramFlash, image), kStatusDone);

    // 1500 bytes need several feature reports, which receive() joins. Past the 1000 programmed
    // bytes the default target's flash reads 0x00.
    const std::vector<uint8_t> back = host->read(ReadFlash, 1500);
    ASSERT_THAT(back, SizeIs(1500));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
    EXPECT_THAT(std::vector<uint8_t>(back.begin() + 1000, back.end()), Each(0x00));

    ASSERT_TRUE(host->command(ReadChipId, 4));
    // The chip ID comes back as four bytes, lowest first.
    EXPECT_EQ(host->receive(4), littleEndian(findBody(kTk10B1)->chipId, 4));
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimWriterCommands, ProgramWithWrongChecksumAnswersOneAndWritesNothing)
{
    ASSERT_EQ(host->attachPart(kTk10B1), kStatusDone);
    const std::vector<uint8_t> image = sequence(300);
    ASSERT_TRUE(host->command(ProgramFlash, 300, static_cast<uint16_t>(byteSum(image) + 1)));
    ASSERT_TRUE(host->sendData(image));
    EXPECT_EQ(host->status(), kStatusChecksumError);
    EXPECT_THAT(simulator.state().target.flash, Each(0x00));
}

TEST_F(SimWriterCommands, ProgramBeyondTheFlashAnswersTwo)
{
    ASSERT_EQ(host->attachPart(kTk10B1), kStatusDone);
    // One byte more than the part's flash is refused with kAttachFailed, and no byte is written.
    const std::vector<uint8_t> image(findBody(kTk10B1)->flashSize + 1, 0x5A);
    EXPECT_EQ(host->write(ProgramFlash, image), kAttachFailed);
    EXPECT_THAT(simulator.state().target.flash, Each(0x00));
}

TEST_F(SimWriterCommands, ErasePagesBlanksOnlyTheCountedPages)
{
    ASSERT_EQ(host->attachPart(kTk10B1), kStatusDone);
    ASSERT_EQ(host->write(ProgramFlash, std::vector<uint8_t>(1024, 0x77)), kStatusDone);
    // The length field carries the page count. With 3 pages, bytes 0 to 767 are blanked and byte
    // 768 keeps 0x77: pages of 256 bytes from address 0.
    ASSERT_TRUE(host->command(ErasePages, 3));
    EXPECT_EQ(host->status(), kStatusDone);
    const auto& flash = simulator.state().target.flash;
    EXPECT_EQ(flash[767], 0x00);
    EXPECT_EQ(flash[768], 0x77);
}

class SimWholeChipErase : public SimulatorTest, public ::testing::WithParamInterface<int> {
protected:
    // Passing the parameter on gives each run a writer whose default target is that part.
    SimWholeChipErase() : SimulatorTest(GetParam()) {}
};

TEST_P(SimWholeChipErase, UnlocksALockedTargetAndRestoresDefaultWords)
{
    WriterState& state = simulator.state();
    lockTarget(state.target);
    state.target.flash.assign(state.target.flash.size(), 0x3C);
    ASSERT_TRUE(isLocked(state.target));

    // A locked target answers attach with kAttachLocked. It then refuses a page erase with
    // kAttachFailed plus one violation, and takes the whole-chip erase.
    ASSERT_EQ(host->attachPart(GetParam()), kAttachLocked);
    // A locked target takes nothing but the whole-chip erase.
    ASSERT_TRUE(host->command(ErasePages, 1));
    EXPECT_EQ(host->status(), kAttachFailed);
    EXPECT_THAT(simulator.violations(), SizeIs(1));

    ASSERT_TRUE(host->command(EraseWholeChip));
    EXPECT_EQ(host->status(), kStatusDone);
    ASSERT_TRUE(host->command(TargetRelease));
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_EQ(host->attachPart(GetParam()), kStatusDone);

    EXPECT_FALSE(isLocked(state.target));
    EXPECT_EQ(state.target.optionWords, defaultOptionWords(GetParam()));
    // The 0x3C fill is gone: the erase rewrote every byte to the part's blank value.
    EXPECT_THAT(state.target.flash, Each(findBody(GetParam())->blankValue));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, SimWholeChipErase, ::testing::Values(kTk10B1, kTk60A1));

TEST(SimTargetLock, LockingKeepsTheOtherOptions)
{
    TargetState tk10 = blankTarget(kTk10B1);
    // Lock changes only flag 0, from 0 to 1; the other seven survive the trip through the option
    // words.
    std::array<uint32_t, 8> flags{0, 1, 0, 1, 1, 0, 0, 0};
    tk10.optionWords = optionWordsFor(kTk10B1, flags);
    lockTarget(tk10);
    std::array<uint32_t, 8> after{};
    optionFlagsFor(kTk10B1, tk10.optionWords, after);
    EXPECT_EQ(after, (std::array<uint32_t, 8>{1, 1, 0, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(isLocked(tk10));

    TargetState tk60 = blankTarget(kTk60A1);
    EXPECT_FALSE(isLocked(tk60));
    lockTarget(tk60);
    EXPECT_EQ(tk60.optionWords[0], 0x00FF00FFu);
    EXPECT_TRUE(isLocked(tk60));
}

class SimOptionWords : public SimulatorTest {
protected:
    SimOptionWords() : SimulatorTest(kTk60A1) {}
};

TEST_F(SimOptionWords, WriteThenReadBack)
{
    ASSERT_EQ(host->attachPart(kTk60A1), kStatusDone);
    const std::vector<uint8_t> block = {0xA5, 0x5A, 0xFE, 0x01, 0xFF, 0x00, 0xFF, 0x00,
                                        0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    EXPECT_EQ(host->write(WriteOptionWords, block), kStatusDone);
    EXPECT_EQ(host->read(ReadOptionWords, 16), block);
    EXPECT_THAT(simulator.violations(), IsEmpty());
}

TEST_F(SimOptionWords, WrongChecksumOrLengthChangesNothing)
{
    ASSERT_EQ(host->attachPart(kTk60A1), kStatusDone);
    const std::vector<uint8_t> block(16, 0x11);
    // A sum of 0x1234 that does not fit the data gives a checksum error with no violation. The
    // 20-byte block further down is refused with kAttachFailed and does count as one.
    ASSERT_TRUE(host->command(WriteOptionWords, 16, 0x1234));
    ASSERT_TRUE(host->sendData(block));
    EXPECT_EQ(host->status(), kStatusChecksumError);
    EXPECT_THAT(simulator.violations(), IsEmpty());

    const std::vector<uint8_t> tooLong(20, 0x11);
    EXPECT_EQ(host->write(WriteOptionWords, tooLong), kAttachFailed);
    EXPECT_THAT(simulator.violations(), SizeIs(1));
    // Neither failed write touches the option words.
    EXPECT_EQ(simulator.state().target.optionWords, defaultOptionWords(kTk60A1));
}

TEST_F(SimWriterCommands, TargetCommandsWithoutAttachAreRefusedAndRecorded)
{
    // Replies say 2; reads deliver nothing.
    EXPECT_EQ(host->write(ProgramFlash, sequence(200)), kAttachFailed);
    ASSERT_TRUE(host->command(ErasePages, 1));
    EXPECT_EQ(host->status(), kAttachFailed);
    ASSERT_TRUE(host->command(EraseWholeChip));
    EXPECT_EQ(host->status(), kAttachFailed);
    EXPECT_THAT(host->read(ReadFlash, 16), IsEmpty());
    EXPECT_THAT(host->read(ReadChipId, 4), IsEmpty());
    // Five refusals, five violations. The two reads come back empty because receive() stops at the
    // first failed get-feature.
    EXPECT_THAT(simulator.violations(), SizeIs(5));

    // After a release the target is gone again.
    ASSERT_EQ(host->attachPart(kTk10B1), kStatusDone);
    ASSERT_TRUE(host->command(TargetRelease));
    ASSERT_EQ(host->status(), kStatusDone);
    // Release drops the attach, so the option word read that follows is refused as the sixth
    // violation.
    EXPECT_THAT(host->read(ReadOptionWords, 128), IsEmpty());
    EXPECT_THAT(simulator.violations(), SizeIs(6));
}

TEST_F(SimWriterCommands, MalformedTransfersAreRecorded)
{
    struct Case {
        const char* what;
        std::function<bool(Host&)> send;
        bool transferOk;
    };
    const Case cases[] = {
        {"short report", [](Host& h) { return h.device->setFeature(std::vector<uint8_t>(65, 0)); }, false},
        {"report ID 1",
         [](Host& h) {
             auto r = report(packet(Handshake, 1));
             r[0] = 1;
             return h.device->setFeature(r);
         },
         false},
        {"no lead byte",
         [](Host& h) {
             return h.device->setFeature(report(std::vector<uint8_t>{0x54, 1}));
         },
         true},
        {"unknown command", [](Host& h) { return h.sendPacket(packet(0x0999, 1)); }, true},
        {"stray bytes past the packet",
         [](Host& h) {
             // Byte 39 is nonzero; it lies inside the report but past the 16-byte packet.
             auto p = packet(TargetRelease, 1);
             p.resize(40);
             p[39] = 1;
             return h.sendPacket(p);
         },
         true},
        {"get-feature with nothing announced",
         [](Host& h) {
             std::vector<uint8_t> in(kFeatureInReportSize, 0);
             return h.device->getFeature(in) > 0;
         },
         false},
    };
    // Each malformed transfer adds exactly one violation. The last recorded exchange's ok flag
    // matches the transfer result: a short report, report ID 1 and an unannounced get-feature fail
    // the transfer; the rest are accepted and only recorded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = simulator.violations().size();
        EXPECT_EQ(c.send(*host), c.transferOk);
        EXPECT_EQ(simulator.violations().size(), before + 1);
        EXPECT_EQ(simulator.exchanges().back().ok, c.transferOk);
    }
}

TEST_F(SimWriterCommands, DataPaddedWithNonZeroBytesIsABreach)
{
    ASSERT_EQ(host->attachPart(kTk10B1), kStatusDone);
    std::vector<uint8_t> data(128, 0x01);
    // 100 bytes are announced while the report carries 128 bytes of 0x01. The writer uses the
    // first 100 and answers done, but the nonzero bytes beyond them are the violation.
    ASSERT_TRUE(host->command(ProgramFlash, 100, byteSum(std::span(data).first(100))));
    ASSERT_TRUE(host->device->setFeature(report(data)));
    EXPECT_EQ(host->status(), kStatusDone);
    EXPECT_THAT(simulator.violations(), SizeIs(1));
}

}  // namespace
}  // namespace burnix::sim::testing
