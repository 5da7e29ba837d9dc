/*
 * Checks the HID transport on a scripted fake backend. It covers which device OpenWriter picks and
 * closes, how streams are cut into full-size feature reports behind a report ID, how received
 * reports are trimmed to the caller's buffer, and how status replies wait on the virtual clock.
 * Each fake device logs its opens, closes, reports and reads, and tests compare those logs with
 * the expected traffic. Opening again closes the handle held before.
 */
#include "link/transport.h"

#include "support/fake_hid.h"
#include "link/protocol.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <numeric>

namespace burnix {
namespace {

using namespace testing_support;
using protocol::kWriterProductId;
using protocol::writerVendorId;

// A script whose vendor ID is the writer's and whose product ID is the writer's or the one given.
FakeDeviceScript writer(uint16_t productId = kWriterProductId)
{
    FakeDeviceScript script;
    script.attributes = {writerVendorId(), productId};
    return script;
}

class Transport : public testing::Test {
protected:
    // scoped_ is built from backend_, which is declared before it.
    Transport() : scoped_(backend_) {}
    ~Transport() override { CloseWriter(); }

    FakeBackend backend_;
    ScopedBackend scoped_;
    ScopedVirtualClock clock_;
};

TEST_F(Transport, OpensTheFirstWriterAndSkipsOtherDevices)
{
    FakeDeviceScript keyboard;
    // Right product ID but another vendor, so the vendor must match as well.
    keyboard.attributes = {0x046D, kWriterProductId};
    FakeDeviceScript locked = writer();
    // A device that refuses to open is passed over.
    locked.opens = false;
    FakeDeviceScript tooShort = writer();
    tooShort.inputReportLength = 4;  // a status reply cannot be read from it

    FakeDeviceLog& keyboardLog = backend_.add("kbd", keyboard);
    FakeDeviceLog& loaderLog = backend_.add("loader", writer(protocol::kLoaderProductId));
    backend_.add("no-permission", locked);
    FakeDeviceLog& shortLog = backend_.add("short", tooShort);
    FakeDeviceLog& firstLog = backend_.add("first", writer());
    FakeDeviceLog& secondLog = backend_.add("second", writer());

    ASSERT_TRUE(OpenWriter(kWriterProductId));
    // Enumeration tells vendor and product: devices that are not this writer are never opened.
    EXPECT_EQ(keyboardLog.opened, 0);
    EXPECT_EQ(loaderLog.opened, 0);
    // The too-short device is opened, found unusable and closed again before the first usable
    // writer is kept.
    EXPECT_EQ(shortLog.closed, 1);
    EXPECT_EQ(firstLog.opened, 1);
    EXPECT_EQ(firstLog.closed, 0);
    EXPECT_EQ(secondLog.opened, 0);  // a second writer is never looked at

    // Opening again closes the first handle before looking.
    ASSERT_TRUE(OpenWriter(protocol::kLoaderProductId));
    EXPECT_EQ(firstLog.closed, 1);
    EXPECT_EQ(loaderLog.opened, 1);
    CloseWriter();
    CloseWriter();  // never fails
    // The loader handle was closed once, by the first CloseWriter.
    EXPECT_EQ(loaderLog.closed, 1);
    EXPECT_FALSE(writerIsOpen());
}

TEST_F(Transport, NoWriterPresent)
{
    backend_.add("loader", writer(protocol::kLoaderProductId));
    EXPECT_FALSE(OpenWriter(kWriterProductId));
    EXPECT_FALSE(writerIsOpen());
    int16_t progress = -1;
    const std::vector<uint8_t> data(10, 1);
    // With no writer open, a send moves nothing and a status read returns nothing.
    EXPECT_EQ(SendFeatureStream(data, &progress, 128), 0u);
    EXPECT_FALSE(ReadStatusReply(1000).has_value());
}

TEST_F(Transport, SendPadsEveryReportToFullSizeAndReportsProgress)
{
    FakeDeviceLog& log = backend_.add("w", writer());
    ASSERT_TRUE(OpenWriter(kWriterProductId));

    std::vector<uint8_t> data(300);
    // Bytes count 1, 2, 3 and so on, so each position in the reports can be traced back to the
    // data.
    std::iota(data.begin(), data.end(), uint8_t{1});
    int16_t progress = -1;
    // 300 bytes at 128 per report make three reports: 128, 128 and 44.
    EXPECT_EQ(SendFeatureStream(data, &progress, 128), 300u);
    EXPECT_EQ(progress, 100);
    ASSERT_EQ(log.setFeatures.size(), 3u);
    for (const auto& report : log.setFeatures) {
        EXPECT_EQ(report.size(), 129u);
        EXPECT_EQ(report[0], 0);  // report ID
    }
    // The payload starts at index 1, after the report ID. So data[128] opens the second report,
    // and data[299], the 44th byte of the third, sits at index 44, with zero padding after it.
    EXPECT_EQ(log.setFeatures[1][1], data[128]);
    EXPECT_EQ(log.setFeatures[2][44], data[299]);
    EXPECT_TRUE(
        std::all_of(log.setFeatures[2].begin() + 45, log.setFeatures[2].end(), [](uint8_t b) { return b == 0; }));

    // The loader's reports are 65 bytes.
    log.setFeatures.clear();
    // A 64-byte payload size gives 65-byte reports, and 65 bytes need two of them, the second
    // carrying one byte.
    EXPECT_EQ(SendFeatureStream(std::span(data).first(65), nullptr, 64), 65u);
    ASSERT_EQ(log.setFeatures.size(), 2u);
    EXPECT_EQ(log.setFeatures[1].size(), 65u);
}

TEST_F(Transport, EmptyAndFailedStreams)
{
    FakeDeviceScript script = writer();
    script.failSetFeatureAt = 3;
    FakeDeviceLog& log = backend_.add("w", script);
    ASSERT_TRUE(OpenWriter(kWriterProductId));

    int16_t progress = 55;
    // An empty stream sends nothing and sets progress to 0.
    EXPECT_EQ(SendFeatureStream({}, &progress, 128), 0u);
    EXPECT_EQ(progress, 0);
    EXPECT_TRUE(log.setFeatures.empty());

    const std::vector<uint8_t> data(1000, 0xAB);
    EXPECT_EQ(SendFeatureStream(data, &progress, 128), 256u);  // the third report failed
    EXPECT_EQ(progress, 25);                                   // 256 * 100 / 1000
    EXPECT_EQ(log.setFeatures.size(), 3u);

    std::vector<uint8_t> nothing;
    // An empty buffer reads no report at all.
    EXPECT_EQ(ReceiveFeatureStream(nothing, &progress), 0u);
    EXPECT_TRUE(log.getFeatureSizes.empty());
}

TEST_F(Transport, ReceiveTakesWholeReportsAndKeepsWhatWasAskedFor)
{
    FakeDeviceScript script = writer();
    // Three scripted answers, of which the third get-feature comes back short.
    script.getFeatureData = {{1, 2, 3, 4, 5}, std::vector<uint8_t>(1024, 7), std::vector<uint8_t>(1024, 8)};
    script.shortGetFeatureAt = 3;
    FakeDeviceLog& log = backend_.add("w", script);
    ASSERT_TRUE(OpenWriter(kWriterProductId));

    std::array<uint8_t, 3> small{};
    // Reports are read whole, 1024 payload bytes plus the report ID, but only the three bytes
    // asked for are kept.
    EXPECT_EQ(ReceiveFeatureStream(small, nullptr), 3u);
    EXPECT_EQ(small, (std::array<uint8_t, 3>{1, 2, 3}));
    ASSERT_EQ(log.getFeatureSizes.size(), 1u);
    EXPECT_EQ(log.getFeatureSizes[0], 1025u);

    // The second report of this stream comes short: the stream ends there.
    std::vector<uint8_t> big(2000, 0);
    int16_t progress = -1;
    // The first report of this call is full of 7s, and the short one after it ends the stream at
    // 1024 bytes. Progress is 1024 × 100 / 2000 = 51, and big[1024] keeps its 0.
    EXPECT_EQ(ReceiveFeatureStream(big, &progress), 1024u);
    EXPECT_EQ(progress, 51);
    EXPECT_EQ(big[1023], 7);
    EXPECT_EQ(big[1024], 0);
}

TEST_F(Transport, StatusReplyUsesTheInputReportLengthAndTimesOutExactly)
{
    FakeDeviceScript script = writer();
    script.inputReportLength = 9;
    script.inputReports = {{0, 0x42, 0, 1, 0}};
    FakeDeviceLog& log = backend_.add("w", script);
    ASSERT_TRUE(OpenWriter(kWriterProductId));

    const auto reply = ReadStatusReply(1000);
    ASSERT_TRUE(reply);
    // The reply takes the device's input report length, 9, not a fixed size.
    EXPECT_EQ(reply->size(), 9u);
    EXPECT_EQ((*reply)[1], 0x42);

    const uint64_t before = clock_->nowMs();
    // No more input is scripted, so the read waits the full 12520 ms, and the log records the
    // length and time-out asked for.
    EXPECT_FALSE(ReadStatusReply(12520));
    EXPECT_EQ(clock_->nowMs() - before, 12520u);
    EXPECT_EQ(log.reads.back(), (std::pair<size_t, uint32_t>{9, 12520}));

    // A read that cannot even start waits the time-out out as well.
    backend_.script("w").whenNoInput = ReadResult::Error;
    EXPECT_FALSE(ReadStatusReply(1000));
    // 13520 is the earlier 12520 plus this 1000.
    EXPECT_EQ(clock_->nowMs() - before, 13520u);
}

}  // namespace
}  // namespace burnix
