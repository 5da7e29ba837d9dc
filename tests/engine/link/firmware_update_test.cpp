/*
 * Exercises both firmware updates on the simulated writer. The main firmware goes through a
 * separate loader device that the writer restarts into, and the sub-MCU firmware goes as tunnel
 * packets through the writer itself. Each test opens the writer and clears the log, so the
 * recorded exchanges begin with the update's first packet. sent() then splits them by product ID,
 * which separates the writer's 129-byte reports from the loader's 65-byte ones. Interceptors
 * rewrite chosen reports to fake wrong answers, and the destructor drops resource overrides so
 * that a missing image does not carry into the next test.
 */
#include "link/firmware_update.h"

#include "common/byte_sum.h"
#include "link/command.h"
#include "link/connect.h"
#include "support/fake_hid.h"
#include "support/intercept.h"
#include "support/operator.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "resources/resources.h"
#include "sim/simulator.h"

#include <gtest/gtest.h>

namespace burnix {
namespace {

using namespace testing_support;
using sim::ExchangeKind;

// Sizes of the stored main and sub-MCU images; the report counts below are derived from them.
constexpr size_t kMainImageSize = 17138;
constexpr size_t kSubImageSize = 4096;

class LinkFirmwareUpdate : public testing::Test {
protected:
    LinkFirmwareUpdate() : scoped_(sim_) { sim_.recordExchanges(); }
    ~LinkFirmwareUpdate() override
    {
        CloseWriter();
        // Resource overrides outlive the test, so they are dropped here, or a later test would
        // also find its image missing.
        clearResourceOverrides();
    }

    // The writer, open and past a handshake, as the connect sequence leaves it before an update.
    void openFresh()
    {
        ASSERT_TRUE(OpenWriter(protocol::kWriterProductId));
        // Clearing after the open leaves the open itself out of the log, so index 0 is the
        // update's first packet.
        sim_.clearExchanges();
    }

    std::vector<sim::Exchange> sent(uint16_t productId) const
    {
        std::vector<sim::Exchange> out;
        for (const sim::Exchange& e : sim_.exchanges())
            if (e.kind == ExchangeKind::SetFeature && e.productId == productId) out.push_back(e);
        return out;
    }

    ScopedVirtualClock clock_;
    sim::Simulator sim_;
    ScopedBackend scoped_;
};

TEST_F(LinkFirmwareUpdate, MainFirmwareThroughTheLoader)
{
    sim_.state().mainVersion = 0x80070000;
    sim_.state().loaderBootMs = 3500;  // found on the fifth look, 4000 ms after the first
    openFresh();
    // A ScriptedOperator with no answers still collects error messages, which must stay empty.
    ScriptedOperator op;
    ASSERT_EQ(UpdateMainFirmware(), LinkStatus::Done);
    EXPECT_TRUE(op.errors.empty());
    EXPECT_TRUE(sim_.violations().empty()) << sim_.violations().front();

    const auto image = *findResource(ResourceType::FwCode, 3000);
    ASSERT_EQ(image.size(), kMainImageSize);
    // The loader's header must carry this byte sum of the image.
    const uint16_t checksum = byteSum(image);

    const auto& log = sim_.exchanges();
    ASSERT_FALSE(log.empty());
    // The enter command: a 64-byte packet in one 129-byte report.
    EXPECT_EQ(log[0].bytes.size(), 129u);
    // Byte 2 is copied from the report itself, so only the bytes around it are checked.
    EXPECT_EQ(std::vector<uint8_t>(log[0].bytes.begin() + 1, log[0].bytes.begin() + 7),
              (std::vector<uint8_t>{0x55, log[0].bytes[2], 0x01, 0x09, 0x00, 0x86}));
    uint64_t loaderOpenedAt = 0;
    for (const sim::Exchange& e : log)
        if (e.kind == ExchangeKind::Open && e.productId == protocol::kLoaderProductId) {
            loaderOpenedAt = e.atMs;
            break;
        }
    // Looks fall at 0, 1000, 2000, 3000 and 4000 ms after the enter command. The first look at or
    // after the 3500 ms boot is the fifth, so the loader opens 4000 ms in.
    EXPECT_EQ(loaderOpenedAt - log[0].atMs, 4000u);

    const auto loader = sent(protocol::kLoaderProductId);
    // 17138 bytes in 64-byte payloads need (17138 + 63) / 64 = 268 reports. The loader gets a
    // header, those 268 and two closing packets, 271 in all.
    const size_t imageReports = (kMainImageSize + 63) / 64;
    ASSERT_EQ(loader.size(), 1 + imageReports + 2);
    for (const sim::Exchange& e : loader) EXPECT_EQ(e.bytes.size(), 65u);
    // Byte 0 is the report ID, and the checksum sits big-endian in bytes 8 and 9.
    EXPECT_EQ(std::vector<uint8_t>(loader[0].bytes.begin(), loader[0].bytes.begin() + 10),
              (std::vector<uint8_t>{0, 0x33, 0, 0, 0, 0x00, 0x42, 0xF2, uint8_t(checksum >> 8), uint8_t(checksum)}));
    EXPECT_EQ(loader[1].atMs - loader[0].atMs, 1020u);  // the loader's erase time
    EXPECT_EQ(loader[imageReports + 1].bytes[1], 0x22);
    EXPECT_EQ(loader[imageReports + 2].bytes[1], 0x44);
    // After the last loader packet, the update waits 1000 ms before returning.
    EXPECT_EQ(clock_->nowMs() - loader.back().atMs, 1000u);

    // The restarted writer now reports the current firmware.
    ASSERT_TRUE(OpenWriter(protocol::kWriterProductId));
    EXPECT_EQ(handshake(), LinkStatus::Done);
}

TEST_F(LinkFirmwareUpdate, LoaderNeverAppears)
{
    sim_.state().mainVersion = 0x80070000;
    // The loader would boot only after 60 s, well past the search.
    sim_.state().loaderBootMs = 60'000;
    openFresh();
    ScriptedOperator op;
    const uint64_t before = clock_->nowMs();
    EXPECT_EQ(UpdateMainFirmware(), LinkStatus::NoWriter);
    EXPECT_EQ(clock_->nowMs() - before, 30'000u);  // 31 looks, 1000 ms apart
    EXPECT_TRUE(op.errors.empty());
}

TEST_F(LinkFirmwareUpdate, MissingMainImageStopsBeforeTheLoaderGetsAnything)
{
    // Overriding with nullopt makes the lookup for the main image come back empty.
    overrideResource(ResourceType::FwCode, 3000, std::nullopt);
    openFresh();
    ScriptedOperator op;
    EXPECT_EQ(UpdateMainFirmware(), LinkStatus::FirmwareMissing);
    // The image is checked before the loader gets any report, and no error message is shown for
    // it.
    EXPECT_TRUE(sent(protocol::kLoaderProductId).empty());
    EXPECT_TRUE(op.errors.empty());
}

TEST_F(LinkFirmwareUpdate, LoaderChecksumInTheWrongByteOrder)
{
    // Every loader report that passes through the interceptor has bytes 1 and 2 swapped, which the
    // update must take as a checksum mismatch.
    InterceptingBackend swapped(sim_, [](int, uint16_t productId, std::span<uint8_t> report) {
        if (productId == protocol::kLoaderProductId) std::swap(report[1], report[2]);
    });
    setBackend(&swapped);
    openFresh();
    ScriptedOperator op;
    EXPECT_EQ(UpdateMainFirmware(), LinkStatus::FirmwareChecksum);
    // The operator is shown the update error message once.
    EXPECT_EQ(op.errors, std::vector<std::string>{kUpdateErrorMessage});
    // No start packet follows a wrong checksum.
    EXPECT_NE(sent(protocol::kLoaderProductId).back().bytes[1], 0x44);
    // The simulator is restored before the local interceptor goes out of scope.
    setBackend(&sim_);
}

TEST_F(LinkFirmwareUpdate, ImageCutShortShowsTheErrorMessage)
{
    openFresh();
    ScriptedOperator op;
    sim_.setFaults({.failSetFeatureAt = 10});  // enter, header, then the 8th image report fails
    EXPECT_EQ(UpdateMainFirmware(), LinkStatus::NotSent);
    EXPECT_EQ(op.errors, std::vector<std::string>{kUpdateErrorMessage});
}

TEST_F(LinkFirmwareUpdate, WithoutAHostTheErrorGoesToStandardError)
{
    openFresh();
    // The second set-feature, right after the enter command, fails.
    sim_.setFaults({.failSetFeatureAt = 2});
    // With no ScriptedOperator in place, the error text goes to standard error, captured here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(UpdateMainFirmware(), LinkStatus::NotSent);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Please remove HW immediately"), std::string::npos);
}

TEST_F(LinkFirmwareUpdate, SubMcuThroughTheTunnel)
{
    sim_.state().subVersion = 0x0100;
    openFresh();
    ASSERT_EQ(UpdateSubFirmware(), LinkStatus::Done);
    EXPECT_EQ(sim_.state().subVersion, protocol::kSubFirmwareVersion);
    EXPECT_TRUE(sim_.violations().empty()) << sim_.violations().front();

    // enter, (read answer, begin), read answer, 37 x (data, read answer), end
    std::vector<uint32_t> dataCounts;
    for (const sim::Exchange& e : sent(protocol::kWriterProductId)) {
        ASSERT_EQ(e.bytes.size(), 129u);
        // Tunnel packets have 0x03 and 0x06 in bytes 3 and 4. Those whose byte 17 is not 0x5A are
        // counted as data, and their count sits little-endian in bytes 9 and 10.
        if (e.bytes[3] == 0x03 && e.bytes[4] == 0x06 && e.bytes[17] != 0x5A)
            dataCounts.push_back(e.bytes[9] | e.bytes[10] << 8);
    }
    // The 4096-byte image goes in 36 packets of 112 bytes and a last one of 64: 36 × 112 + 64 =
    // 4096.
    ASSERT_EQ(dataCounts.size(), 37u);
    EXPECT_EQ(std::count(dataCounts.begin(), dataCounts.end(), 112u), 36);
    EXPECT_EQ(dataCounts.back(), 64u);
}

TEST_F(LinkFirmwareUpdate, SubMcuAnswers)
{
    struct Case {
        const char* name;
        int wrongAnswerAt;  // which get-feature answers "ready" instead of "accepted"
        bool imageMissing;
        LinkStatus expected;
    };
    // Rows pick which get-feature answer is flipped: 1 (not ready), 2 (begin refused) or 5 (a data
    // answer).
    const Case cases[] = {
        {"all answers right", 0, false, LinkStatus::Done},       {"not ready", 1, false, LinkStatus::UpdateFailed},
        {"begin refused", 2, false, LinkStatus::UpdateFailed},   {"data refused", 5, false, LinkStatus::UpdateFailed},
        {"image missing", 0, true, LinkStatus::FirmwareMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_.state() = sim::defaultState(0);
        sim_.state().subVersion = 0x0100;
        // Overrides from the previous row are dropped first.
        clearResourceOverrides();
        if (c.imageMissing) overrideResource(ResourceType::FwCode, 3009, std::nullopt);
        InterceptingBackend twisted(sim_, [&](int number, uint16_t, std::span<uint8_t> report) {
            // A byte 3 of 0x00 becomes 0x41 and anything else becomes 0x00, so the chosen answer
            // always changes.
            if (number == c.wrongAnswerAt) report[3] = report[3] == 0x00 ? 0x41 : 0x00;
        });
        setBackend(&twisted);
        openFresh();
        EXPECT_EQ(UpdateSubFirmware(), c.expected);
        // A missing image is noticed after the sub-MCU said it was ready, before the begin payload.
        if (c.imageMissing) {
            EXPECT_EQ(sent(protocol::kWriterProductId).size(), 2u);
        }
        CloseWriter();
        // twisted is local to this row, so the simulator is put back before it goes.
        setBackend(&sim_);
    }
    sim_.state().subVersion = 0x0100;
    openFresh();
    // The first get-feature, the sub-MCU's ready answer, never arrives.
    sim_.setFaults({.failGetFeatureAt = 1});
    EXPECT_EQ(UpdateSubFirmware(), LinkStatus::NoAnswer);
}

}  // namespace
}  // namespace burnix
