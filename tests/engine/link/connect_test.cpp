/*
 * Drives the writer's connect sequence against the simulated writer. It covers the handshake with
 * its family, main-firmware and sub-MCU version checks, the operator's update questions, and
 * target attach and release, along with the faults that end each step. Tests read what the
 * simulator saw from its recorded exchanges. Waits run on a virtual clock, so time-outs show as
 * exact millisecond differences. The fixture installs the simulator as the HID backend, and tests
 * that swap the backend put the simulator back before the destructor closes the writer.
 */
#include "link/connect.h"

#include "link/command.h"
#include "support/fake_hid.h"
#include "support/operator.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "sim/simulator.h"

#include <gtest/gtest.h>

namespace burnix {
namespace {

using namespace testing_support;

class Connect : public testing::Test {
protected:
    // scoped_ is built from sim_, so sim_ must be declared before scoped_, as it is. Recording is
    // switched on so that commands() and the timing tests have a log to read.
    Connect() : scoped_(sim_) { sim_.recordExchanges(); }
    // Closing here means a test that stops at a failed ASSERT still leaves no device open for the
    // next test.
    ~Connect() override { CloseWriter(); }

    // The commands (operation, object) the writer received, in order.
    std::vector<uint16_t> commands() const
    {
        std::vector<uint16_t> seen;
        // Only 129-byte set-feature reports whose byte 1 is 0x55 count as commands. Bytes 3 and 4
        // form the code big-endian, so 0x07 then 0x02 gives 0x0702.
        for (const sim::Exchange& e : sim_.exchanges())
            if (e.kind == sim::ExchangeKind::SetFeature && e.bytes.size() == 129 && e.bytes[1] == 0x55)
                seen.push_back(uint16_t(e.bytes[3] << 8 | e.bytes[4]));
        return seen;
    }

    // Declared first, so it is in place before the simulator is built and is torn down last.
    ScopedVirtualClock clock_;
    sim::Simulator sim_;
    ScopedBackend scoped_;
};

// One row per version combination: the family, main and sub versions the simulator reports, what
// handshake() alone returns, and the question ConnectWriter should ask, or null when it asks none.
struct HandshakeCase {
    uint8_t family;
    uint32_t mainVersion;
    uint16_t subVersion;
    LinkStatus expected;
    const char* question;
};

TEST_F(Connect, HandshakeChecksFamilyThenMainThenSubMcu)
{
    // The rows show the order of the checks. Family 2 with current versions already fails, and
    // family 2 with both versions old still gives NoCortexM3, not MainVersion. With the right
    // family, an old main version is reported ahead of an old sub version.
    const HandshakeCase cases[] = {
        {3, 0x80080000, 0x0104, LinkStatus::Done, nullptr},
        {2, 0x80080000, 0x0104, LinkStatus::NoCortexM3, kAskCortexM3Update},
        {2, 0x80070000, 0x0103, LinkStatus::NoCortexM3, kAskCortexM3Update},
        {3, 0x80070000, 0x0103, LinkStatus::MainVersion, kAskMainUpdate},
        {3, 0x80080000, 0x0103, LinkStatus::SubVersion, kAskSubUpdate},
    };
    for (const HandshakeCase& c : cases) {
        // The expected status, as a number, names the failing row in any failure message.
        SCOPED_TRACE(static_cast<int>(c.expected));
        sim_.state().family = c.family;
        sim_.state().mainVersion = c.mainVersion;
        sim_.state().subVersion = c.subVersion;
        ASSERT_TRUE(OpenWriter(protocol::kWriterProductId));
        EXPECT_EQ(handshake(), c.expected);
        CloseWriter();

        // The operator answers no to the first question, so any row that asks ends as
        // UpdateDeclined, and the recorded questions show which question was asked.
        ScriptedOperator no({false});
        EXPECT_EQ(ConnectWriter(0, false), c.question ? LinkStatus::UpdateDeclined : LinkStatus::Done);
        EXPECT_EQ(no.questions, c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
        CloseWriter();
    }
    EXPECT_TRUE(sim_.violations().empty());
}

TEST_F(Connect, HandshakeFailures)
{
    sim::Faults faults;
    // The first set-feature, the handshake command, fails, so nothing reaches the writer.
    faults.failSetFeatureAt = 1;
    sim_.setFaults(faults);
    EXPECT_EQ(ConnectWriter(0, true), LinkStatus::NotSent);
    CloseWriter();

    faults = {};
    // This time the command goes out but its answer never arrives.
    faults.failGetFeatureAt = 1;
    sim_.setFaults(faults);
    EXPECT_EQ(ConnectWriter(0, true), LinkStatus::NoAnswer);
    CloseWriter();

    sim_.setFaults({});
    // Clearing the log leaves only this connect's commands: a clean connect with attach sends
    // exactly the handshake, then the attach.
    sim_.clearExchanges();
    ASSERT_EQ(ConnectWriter(0, true), LinkStatus::Done);
    const std::vector<uint16_t> expected{protocol::Handshake, protocol::TargetAttach};
    EXPECT_EQ(commands(), expected);
}

TEST_F(Connect, AttachOutcomes)
{
    struct Case {
        const char* name;
        void (*setUp)(sim::Simulator&);
        LinkStatus attach;   // what attachTarget answers
        LinkStatus connect;  // what the connect sequence makes of it
        // Only a missing target makes the following release fail as well.
        LinkStatus release = LinkStatus::Done;
    };
    // Attach failures keep their own status through the connect sequence, except an unexpected
    // status word and a wrong tag, which ConnectWriter reports as AttachFailed.
    const Case cases[] = {
        {"attached", [](sim::Simulator&) {}, LinkStatus::Done, LinkStatus::Done},
        {"no target", [](sim::Simulator& s) { s.state().target.present = false; }, LinkStatus::TargetNoResponse,
         LinkStatus::TargetNoResponse, LinkStatus::ReleaseFailed},
        {"other part", [](sim::Simulator& s) { s.state().target = sim::blankTarget(3); }, LinkStatus::AttachIdFailure,
         LinkStatus::AttachIdFailure},
        {"locked", [](sim::Simulator& s) { sim::lockTarget(s.state().target); }, LinkStatus::TargetLocked,
         LinkStatus::TargetLocked},
        {"status 2",
         [](sim::Simulator& s) {
             // A forced status replaces the simulator's answer to the named command with the given
             // status value.
             s.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::TargetAttach, 2}});
         },
         LinkStatus::AttachFailed, LinkStatus::AttachFailed},
        {"status 4",
         [](sim::Simulator& s) {
             s.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::TargetAttach, 4}});
         },
         LinkStatus::UnexpectedStatus, LinkStatus::AttachFailed},
        {"wrong tag", [](sim::Simulator& s) { s.setFaults({.wrongTagAt = 1}); }, LinkStatus::TagMismatch,
         LinkStatus::AttachFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs once through attachTarget on a freshly opened writer and once through the
        // whole connect sequence. State and faults are reset first so that both runs start alike.
        for (bool throughConnect : {false, true}) {
            sim_.state() = sim::defaultState(0);
            sim_.setFaults({});
            c.setUp(sim_);
            if (throughConnect) {
                EXPECT_EQ(ConnectWriter(0, true), c.connect);
            } else {
                ASSERT_TRUE(OpenWriter(protocol::kWriterProductId));
                EXPECT_EQ(attachTarget(0), c.attach);
            }
            EXPECT_EQ(EndCall(true), c.release);
        }
    }
}

TEST_F(Connect, MissingAttachReplyCostsItsTimeOut)
{
    ASSERT_TRUE(OpenWriter(protocol::kWriterProductId));
    ASSERT_EQ(handshake(), LinkStatus::Done);
    sim_.setFaults({.dropAllReplies = true});
    // The clock is virtual, so the attach's full wait shows exactly: 1000 ms with no reply.
    const uint64_t before = clock_->nowMs();
    EXPECT_EQ(attachTarget(0), LinkStatus::NoAnswer);
    EXPECT_EQ(clock_->nowMs() - before, 1000u);
    CloseWriter();
    // The same missing reply inside the connect sequence becomes AttachFailed.
    EXPECT_EQ(ConnectWriter(0, true), LinkStatus::AttachFailed);
    // Release after the failure is not acknowledged either, and the writer is closed anyway.
    EXPECT_EQ(EndCall(true), LinkStatus::ReleaseFailed);
    EXPECT_FALSE(writerIsOpen());
    EXPECT_EQ(sim_.openDevices(), 0u);
}

TEST_F(Connect, WithoutAttachNoTargetIsNeeded)
{
    // Without a target, a connect that does not attach still succeeds, since only the handshake is
    // sent.
    sim_.state().target.present = false;
    sim_.clearExchanges();
    EXPECT_EQ(ConnectWriter(0, false), LinkStatus::Done);
    EXPECT_EQ(EndCall(false), LinkStatus::Done);
    EXPECT_EQ(commands(), std::vector<uint16_t>{protocol::Handshake});
}

TEST_F(Connect, ReleaseOutcomes)
{
    // Release status 0 is success, 3 maps to TargetNoResponse and 7 to UnexpectedStatus.
    const std::pair<uint16_t, LinkStatus> cases[] = {
        {0, LinkStatus::Done}, {3, LinkStatus::TargetNoResponse}, {7, LinkStatus::UnexpectedStatus}};
    for (const auto& [status, expected] : cases) {
        // Each round connects afresh, so the forced status hits only the release that follows.
        ASSERT_EQ(ConnectWriter(0, true), LinkStatus::Done);
        sim_.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::TargetRelease, status}});
        EXPECT_EQ(releaseTarget(), expected);
        sim_.setFaults({});
        CloseWriter();
    }
}

TEST_F(Connect, NoWriter)
{
    // A backend with no devices added makes the connect fail at once.
    FakeBackend empty;
    setBackend(&empty);
    EXPECT_EQ(ConnectWriter(0, true), LinkStatus::NoWriter);
    // The simulator goes back in place so that the destructor's CloseWriter acts on it, not on a
    // local that is about to go out of scope.
    setBackend(&sim_);
}

// ---- the update questions -------------------------------------------------------------------

TEST_F(Connect, YesUpdatesBothProcessorsThenAttaches)
{
    // Both versions are old, so the operator is asked twice, main first, and answers yes both
    // times.
    sim_.state().mainVersion = 0x80070000;
    sim_.state().subVersion = 0x0100;
    ScriptedOperator yes({true, true});
    EXPECT_EQ(ConnectWriter(0, true), LinkStatus::Done);
    EXPECT_EQ(yes.questions, (std::vector<std::string>{kAskMainUpdate, kAskSubUpdate}));
    EXPECT_TRUE(yes.errors.empty());
    // After the updates, the simulator carries the firmware versions the protocol expects.
    EXPECT_EQ(sim_.state().mainVersion, protocol::kMainFirmwareVersion);
    EXPECT_EQ(sim_.state().subVersion, protocol::kSubFirmwareVersion);
    // The attach is the last command, so the connect goes on to attach only after both updates.
    EXPECT_EQ(commands().back(), protocol::TargetAttach);
    EXPECT_TRUE(sim_.violations().empty()) << sim_.violations().front();
    EndCall(true);
}

TEST_F(Connect, TheQuestionComesAgainWhileTheVersionStillDiffers)
{
    sim_.state().mainVersion = 0x80070000;
    sim_.state().mainVersionAfterUpdate = 0x80070001;  // the update "succeeds" but changes nothing useful
    // The first yes runs the update. The version still differs, so the same question comes back,
    // and the no ends the connect.
    ScriptedOperator op({true, false});
    EXPECT_EQ(ConnectWriter(0, true), LinkStatus::UpdateDeclined);
    EXPECT_EQ(op.questions, (std::vector<std::string>{kAskMainUpdate, kAskMainUpdate}));
    CloseWriter();
}

TEST_F(Connect, AFailedUpdateEndsTheConnect)
{
    sim_.state().subVersion = 0x0100;
    // Only the sub version is old, so one question is asked. The handshake's answer counts as
    // get-feature 1.
    ScriptedOperator yes({true});
    sim_.setFaults({.failGetFeatureAt = 2});  // the sub-MCU's ready answer never comes
    EXPECT_EQ(ConnectWriter(0, true), LinkStatus::UpdateFailed);
    // A failed update leaves the old version in place.
    EXPECT_EQ(sim_.state().subVersion, 0x0100);
    CloseWriter();
}

TEST_F(Connect, TheWriterIsLookedForAgainTwoSecondsAfterAnUpdate)
{
    sim_.state().subVersion = 0x0100;
    ScriptedOperator yes({true});
    ASSERT_EQ(ConnectWriter(0, false), LinkStatus::Done);
    // The last tunnel packet (the end payload) and the next open lie 2000 ms apart.
    const auto& log = sim_.exchanges();
    // lastTunnel takes the time of each tunnel packet (bytes 3 and 4 equal 0x03 and 0x06).
    // reopened keeps the time of the last open seen once any tunnel packet has been logged.
    uint64_t lastTunnel = 0, reopened = 0;
    for (const sim::Exchange& e : log) {
        if (e.kind == sim::ExchangeKind::SetFeature && e.bytes[3] == 0x03 && e.bytes[4] == 0x06) lastTunnel = e.atMs;
        if (e.kind == sim::ExchangeKind::Open && lastTunnel) reopened = e.atMs;
    }
    EXPECT_EQ(reopened - lastTunnel, 2000u);
    CloseWriter();
}

}  // namespace
}  // namespace burnix
