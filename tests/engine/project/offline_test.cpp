// OffLineMode and ReadOffLineModeInfo against the simulated writer: the block as it goes out, the
// two data phases with their progress, the writer's answers, and blocks read back that must be
// refused without touching the record.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "common/byte_sum.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "project/offline_info.h"
#include "sim/simulator.h"
#include "support/fake_hid.h"
#include "support/intercept.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace burnix {
namespace {

using namespace testing_support;

// Reads count bytes at offset at as a little-endian number, taking the highest byte first into the
// shift: bytes 0x34 0x12 give 0x1234.
uint32_t le(std::span<const uint8_t> bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// Writes value little-endian, lowest byte first; only count bytes are written, so higher bits are
// dropped.
void putLe(std::span<uint8_t> bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

class OffLine : public testing::Test {
protected:
    // probe_ wraps sim_ with a callback that does nothing, and scoped_ installs probe_ as the
    // backend for the fixture's life. Members are built in declaration order, so sim_ exists
    // before probe_ and probe_ before scoped_.
    OffLine() : probe_(sim_, [](int, uint16_t, std::span<uint8_t>) {}), scoped_(probe_)
    {
        // Each transfer samples the status word, so samples_ holds the progress as the call went
        // along.
        probe_.onTransfer = [this] { samples_.push_back(status_); };
        // Exchanges are kept so tests can check which commands went out, or that none did.
        sim_.recordExchanges();
    }

    // A download record for a part with an image, options and a serial-number scheme.
    JobRecord project(int bodyIndex, size_t imageLength)
    {
        // Resets the simulated writer to the part's default state, its off-line store included.
        sim_.state() = sim::defaultState(bodyIndex);
        JobRecord r{};
        r.bodyIndex = bodyIndex;
        r.statusWord = &status_;
        std::array<uint32_t, 8> flags{};
        // Option flags come from the part's default option words, slot 1 is then forced to 1, and
        // all 8 are copied to the record.
        optionFlagsFor(bodyIndex, defaultOptionWords(bodyIndex), flags);
        flags[1] = 1;
        std::copy(flags.begin(), flags.end(), r.optionFlags);
        image_.resize(imageLength);
        // Bytes 0x30, 0x33, 0x36 and so on, truncated to 8 bits.
        for (size_t i = 0; i < imageLength; ++i) image_[i] = static_cast<uint8_t>(0x30 + i * 3);
        r.codeData = image_.data();
        r.codeLength = static_cast<uint32_t>(imageLength);
        r.autoStepMask = 0x1F;
        r.serialFlags = 0x02;  // numbering off: the fields still go out
        r.serialAddress = 0x1000;
        // Twelve serial-string bytes: "LOT7" followed by 0xFF padding.
        std::memset(r.serialString, 0xFF, 12);
        std::memcpy(r.serialString, "LOT7", 4);
        r.serialNumber = 0x00010203;
        r.maxCounter = 500;
        return r;
    }

    // A record for reading back, with values that must stay when the read is refused.
    JobRecord reader()
    {
        JobRecord r{};
        // Sentinel values: a refused read must leave them, and a passing one shows which fields it
        // writes (optionFlags slot 5 keeps its 9).
        r.bodyIndex = -1;
        r.statusWord = &status_;
        std::fill(std::begin(r.optionFlags), std::end(r.optionFlags), 9u);
        r.codeLength = 0xDEAD;
        r.currentCounter = 0xBEEF;
        return r;
    }

    uint16_t run(uint16_t (*exported)(JobRecord*), JobRecord& r)
    {
        // Clears the previous call's exchanges, samples and status, so each run is judged on its
        // own.
        sim_.clearExchanges();
        samples_.clear();
        status_ = 0;
        const uint16_t code = exported(&r);
        // The status word, as int16_t, must end equal to the returned code.
        EXPECT_EQ(status_, static_cast<int16_t>(code));
        EXPECT_EQ(sim_.openDevices(), 0u) << "the writer is closed";
        return code;
    }

    // The info block as stored in the writer, its checksum made right again after a change.
    void editStoredBlock(const std::function<void(std::span<uint8_t>)>& change)
    {
        std::span<uint8_t> info(sim_.state().offLine.info);
        change(info);
        // The stored length at offset 2 decides how much the checksum covers, capped at 256. Below
        // the header size the checksum is left as it is, so a block that is too short stays
        // damaged.
        const uint32_t length = std::min<uint32_t>(le(info, 2, 2), 256);
        if (length >= offline::kHeaderSize) putLe(info, 0, offline::blockChecksum(info.first(length)), 2);
    }

    static bool commandSent(const sim::Simulator& writer, uint16_t code)
    {
        // A command counts as sent only if a 129-byte SetFeature went through with 0x55 at byte 1
        // and the code big-endian in bytes 3 and 4.
        for (const sim::Exchange& e : writer.exchanges())
            if (e.kind == sim::ExchangeKind::SetFeature && e.ok && e.bytes.size() == 129 && e.bytes[1] == 0x55 &&
                (e.bytes[3] << 8 | e.bytes[4]) == code)
                return true;
        return false;
    }

    // Elapsed time in the download test is read from this clock.
    ScopedVirtualClock clock_;
    sim::Simulator sim_;
    InterceptingBackend probe_;
    ScopedBackend scoped_;
    int16_t status_ = 0;
    std::vector<int16_t> samples_;
    std::vector<uint8_t> image_;
};

TEST_F(OffLine, DownloadSendsImageThenBlockWithOneClimbOfProgress)
{
    // Part 4 has 4 option words and part 0 has 32, so their blocks are 63 + 16 = 79 and 63 + 128 =
    // 191 bytes.
    for (const int part : {4, 0}) {
        SCOPED_TRACE(part);
        JobRecord r = project(part, 3000);
        const BodyRecord& body = *findBody(part);
        const uint64_t before = clock_->nowMs();
        ASSERT_EQ(run(OffLineMode, r), BURNIX_PASS);
        EXPECT_TRUE(sim_.violations().empty()) << sim_.violations().front();
        EXPECT_GE(clock_->nowMs() - before, 2000u) << "the pause before the image data";

        // Block fields, little-endian: checksum at 0, length at 2, kind at 4, product code at 5,
        // chip id at 7, image length at 19, image byte sum at 23, step mask at 25, serial flags at
        // 26, serial address at 27, serial string at 31, serial number at 43, current number at
        // 47, max counter at 51, counter at 53, trim at 55 and 56, option layout at 61, option
        // byte count at 62, and option words from 63.
        const sim::OffLineStore& store = sim_.state().offLine;
        EXPECT_EQ(store.image, image_);
        const size_t size = part == 4 ? 79 : 191;
        const std::span<const uint8_t> b = std::span(store.info).first(size);
        EXPECT_EQ(le(b, 2, 2), size);
        EXPECT_EQ(b[4], 1);
        EXPECT_EQ(le(b, 5, 2), body.productCode);
        EXPECT_EQ(le(b, 7, 4), body.chipId);
        EXPECT_EQ(le(b, 11, 4), 0u);
        EXPECT_EQ(le(b, 15, 4), 0u);
        EXPECT_EQ(le(b, 19, 4), 3000u);
        EXPECT_EQ(le(b, 23, 2), byteSum(image_));
        EXPECT_EQ(b[25], 0x1F);
        EXPECT_EQ(b[26], 0x02);
        EXPECT_EQ(le(b, 27, 4), 0x1000u);
        EXPECT_TRUE(std::equal(r.serialString, r.serialString + 12, b.begin() + 31));
        EXPECT_EQ(le(b, 43, 4), 0x00010203u);
        // A fresh download carries no current number, counter or trim values.
        EXPECT_EQ(le(b, 47, 4) | le(b, 53, 2) | b[55] | b[56], 0u);
        EXPECT_EQ(le(b, 51, 2), 500u);
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 57, b.begin() + 61), (std::vector<uint8_t>{0x19, 0x8C, 0x00, 0x01}));
        EXPECT_EQ(b[61], static_cast<uint8_t>(body.optionLayout));
        EXPECT_EQ(b[62], 4 * body.optionWordCount);
        std::vector<uint32_t> words(body.optionWordCount);
        FlagsToWords(r, words);
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + 63, b.end()), wordsToBytes(words));
        // The checksum is the byte sum of everything after it.
        EXPECT_EQ(le(b, 0, 2), byteSum(b.subspan(2)));
        // Bytes past the block stay 0xFF.
        EXPECT_TRUE(std::all_of(store.info.begin() + size, store.info.end(), [](uint8_t x) { return x == 0xFF; }));

        // Progress climbs once through the image and the block together, reaching 100 only when the
        // block is in, then the result.
        EXPECT_TRUE(std::is_sorted(samples_.begin(), samples_.end()));
        const auto full = std::find(samples_.begin(), samples_.end(), 100);
        ASSERT_NE(full, samples_.end());
        EXPECT_TRUE(std::any_of(samples_.begin(), full, [](int16_t s) { return s > 0 && s < 100; }));
        EXPECT_EQ(status_, BURNIX_PASS);
    }
}

TEST_F(OffLine, WriterAnswersDuringTheDownload)
{
    using protocol::DownloadOffLineImage;
    using protocol::WriteOffLineInfo;
    struct Case {
        const char* name;
        sim::Faults faults;
        uint16_t expected;
        bool blockSent;
    };
    // Forced status 1 gives 112 in either phase. Status 2 on the image is not fatal: the download
    // goes on to the block and ends with 101. Faults that strike during the image keep the block
    // command from being sent.
    const Case cases[] = {
        {"image checksum", {.forceStatus = std::pair<uint16_t, uint16_t>{DownloadOffLineImage, 1}}, 112, false},
        {"image status 2 goes on", {.forceStatus = std::pair<uint16_t, uint16_t>{DownloadOffLineImage, 2}}, 101, true},
        {"block checksum", {.forceStatus = std::pair<uint16_t, uint16_t>{WriteOffLineInfo, 1}}, 112, true},
        {"image unanswered", {.dropReplyAt = 1}, 102, false},
        {"block wrong tag", {.wrongTagAt = 2}, 102, true},
        {"image cut short", {.failSetFeatureAt = 4}, 103, false},
        {"block command not sent", {.failSetFeatureAt = 11}, 103, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A writer of its own for each case: a download cut short leaves a writer mid-transfer.
        sim::Simulator writer(sim::defaultState(4));
        writer.recordExchanges();
        // The fixture's probe is bypassed here and put back after the loop.
        setBackend(&writer);
        JobRecord r = project(4, 1000);  // handshake, command, 8 image reports, block command
        writer.setFaults(c.faults);
        status_ = 0;
        EXPECT_EQ(OffLineMode(&r), c.expected);
        EXPECT_EQ(status_, static_cast<int16_t>(c.expected));
        EXPECT_EQ(writer.openDevices(), 0u);
        EXPECT_EQ(commandSent(writer, WriteOffLineInfo), c.blockSent);
    }
    setBackend(&probe_);

    JobRecord none = project(4, 10);
    // With no part the call is refused before the writer is opened.
    none.bodyIndex = -1;
    EXPECT_EQ(run(OffLineMode, none), BURNIX_PART_NOT_SUPPORTED);
    EXPECT_TRUE(sim_.exchanges().empty()) << "the writer is not opened without a part";
}

TEST_F(OffLine, ReadBackFillsTheRecord)
{
    JobRecord sent = project(7, 777);  // TK60-A4: read back as A2, the first with its product code
    sent.serialFlags = 0x03;
    ASSERT_EQ(run(OffLineMode, sent), BURNIX_PASS);
    // The writer has produced: its current number and counter change, the checksum does not.
    editStoredBlock([](std::span<uint8_t>) {});
    std::span<uint8_t> info(sim_.state().offLine.info);
    putLe(info, 47, 0x00010210, 4);
    putLe(info, 53, 13, 2);
    info[55] = 1;
    info[56] = 4;
    // Only the trim bytes are added, 1 + 4 = 5, and the read still passes; so the checksum covers
    // the trim fields but not the number and counter bytes.
    putLe(info, 0, le(info, 0, 2) + 5, 2);  // trim fields are covered by the checksum

    JobRecord r = reader();
    ASSERT_EQ(run(ReadOffLineModeInfo, r), BURNIX_PASS);
    // Part 7 comes back as entry 5, the first catalogue entry with that product code.
    EXPECT_EQ(r.bodyIndex, 5);
    EXPECT_EQ(r.imageAddress, 0u);
    EXPECT_EQ(r.codeLength, 777u);
    EXPECT_EQ(r.imageChecksum, byteSum(image_));
    EXPECT_EQ(r.autoStepMask, 0x1F);
    EXPECT_EQ(r.serialFlags, 0x03);
    EXPECT_EQ(r.serialAddress, 0x1000u);
    EXPECT_TRUE(std::equal(sent.serialString, sent.serialString + 12, r.serialString));
    EXPECT_EQ(r.serialNumber, 0x00010203u);
    EXPECT_EQ(r.currentNumber, 0x00010210u);
    EXPECT_EQ(r.maxCounter, 500);
    EXPECT_EQ(r.currentCounter, 13);
    EXPECT_EQ(r.trimEnable, 1);
    EXPECT_EQ(r.trimIndex, 4);
    // The layout covers five flag slots.
    EXPECT_TRUE(std::equal(sent.optionFlags, sent.optionFlags + 5, r.optionFlags));
    EXPECT_EQ(r.optionFlags[5], 9u) << "slots the layout does not cover stay";
    EXPECT_FALSE(std::any_of(samples_.begin(), samples_.end(), [](int16_t s) { return s > 0 && s < 101; }))
        << "no progress";
}

// Records the writer would take but could not run: refused before the writer is opened, so the
// project already in its store stays, with the reason in the call detail. The edges that pass are
// in the table too.
TEST_F(OffLine, RecordsTheWriterCannotHonourAreRefusedUnopened)
{
    struct Case {
        const char* name;
        size_t imageLength;
        std::function<void(JobRecord&)> change;
        const char* detail;  // nullptr: the download goes through
    };
    // The flash is 0x40000 bytes from 0x08000000. Messages show base plus offset, computed wide
    // enough that 0xFFFFFFFF gives 0x107FFFFFF rather than wrapping. An empty image at 0x40000 is
    // refused because its start lies outside. The serial field is 16 bytes, so 0x3FFF0 ends
    // exactly at the end and passes, while 0x3FFF8 overruns by 8.
    const Case cases[] = {
        {"image longer than the flash", 0x40001, [](JobRecord&) {},
         "the image (262145 bytes) does not fit the TK10-B4's flash of 262144 bytes"},
        {"image past the end", 0x100, [](JobRecord& r) { r.imageAddress = 0x3FF80; },
         "the image (256 bytes at 0x0803FF80) lies outside the flash (0x08000000..0x0803FFFF)"},
        {"image address that wraps round", 0x10, [](JobRecord& r) { r.imageAddress = 0xFFFFFFFF; },
         "the image (16 bytes at 0x107FFFFFF) lies outside the flash (0x08000000..0x0803FFFF)"},
        {"empty image at the end", 0, [](JobRecord& r) { r.imageAddress = 0x40000; },
         "the image (0 bytes at 0x08040000) lies outside the flash (0x08000000..0x0803FFFF)"},
        {"no image bytes", 0x10, [](JobRecord& r) { r.codeData = nullptr; },
         "the record names an image of 16 bytes but holds none"},
        {"serial field over the end", 0x100,
         [](JobRecord& r) {
             r.serialFlags = 0x01;
             r.serialAddress = 0x3FFF8;
         },
         "serial field at 0x0803FFF8 (16 bytes) lies outside the flash (0x08000000..0x0803FFFF)"},
        {"serial address that wraps round", 0x100,
         [](JobRecord& r) {
             r.serialFlags = 0x03;
             r.serialAddress = 0xFFFFFFF8;
         },
         "serial field at 0x107FFFFF8 (16 bytes) lies outside the flash (0x08000000..0x0803FFFF)"},
        {"whole flash, serial field in the last 16 bytes", 0x40000,
         [](JobRecord& r) {
             r.serialFlags = 0x01;
             r.serialAddress = 0x3FFF0;
         },
         nullptr},
        {"image ending at the end", 0x80, [](JobRecord& r) { r.imageAddress = 0x3FF80; }, nullptr},
        {"numbering off: its address is not used", 0x100,
         [](JobRecord& r) {
             // With flags 0x02 the address is not checked at all, while with 0x01 and 0x03 it is.
             r.serialFlags = 0x02;
             r.serialAddress = 0xFFFFFFF8;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first project is stored, so a refused call can be seen to leave it in place.
        JobRecord stored = project(3, 0x20);
        ASSERT_EQ(run(OffLineMode, stored), BURNIX_PASS);
        const sim::OffLineStore before = sim_.state().offLine;

        JobRecord r = project(3, c.imageLength);
        // project() resets the writer state, so the stored project is put back before the call.
        sim_.state().offLine = before;
        c.change(r);
        const uint16_t code = run(OffLineMode, r);
        if (!c.detail) {
            EXPECT_EQ(code, BURNIX_PASS);
            EXPECT_STREQ(GetLastCallDetail(), "");
            continue;
        }
        EXPECT_EQ(code, BURNIX_FAIL);
        EXPECT_STREQ(GetLastCallDetail(), c.detail);
        EXPECT_TRUE(sim_.exchanges().empty()) << "the writer is not opened";
        EXPECT_EQ(sim_.state().offLine.image, before.image);
        EXPECT_EQ(sim_.state().offLine.info, before.info);
    }
}

// Blocks the writer could hand back that must be refused with the record left as it was.
TEST_F(OffLine, RefusedBlocksLeaveTheRecordAlone)
{
    struct Case {
        const char* name;
        std::function<void(std::span<uint8_t>)> change;
        bool fixChecksum;
        uint16_t expected;
    };
    // The length cases give 102 rather than 112 although their checksum is not recomputed. The
    // value 70 is below the 79 bytes that part 4's options need.
    const Case cases[] = {
        {"erased store", [](auto b) { std::fill(b.begin(), b.end(), 0xFF); }, false, 122},
        {"checksum", [](auto b) { b[30] ^= 1; }, false, 112},
        {"kind 2", [](auto b) { b[4] = 2; }, true, 102},
        {"length above 256", [](auto b) { putLe(b, 2, 300, 2); }, false, 102},
        {"length below 63", [](auto b) { putLe(b, 2, 62, 2); }, false, 102},
        {"option count not the part's", [](auto b) { b[62] = 20; }, true, 102},
        {"options beyond the length", [](auto b) { putLe(b, 2, 70, 2); }, true, 102},
        {"unknown product code", [](auto b) { putLe(b, 5, 0x0099, 2); }, true, 111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobRecord sent = project(4, 100);
        ASSERT_EQ(run(OffLineMode, sent), BURNIX_PASS);
        // With fixChecksum the checksum is recomputed after the change, so only the changed field
        // is judged.
        if (c.fixChecksum)
            editStoredBlock(c.change);
        else
            c.change(sim_.state().offLine.info);
        JobRecord r = reader();
        const JobRecord before = r;
        EXPECT_EQ(run(ReadOffLineModeInfo, r), c.expected);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    }
}

TEST_F(OffLine, ReadThatFailsOnTheLink)
{
    JobRecord sent = project(0, 100);
    ASSERT_EQ(run(OffLineMode, sent), BURNIX_PASS);
    JobRecord r = reader();
    // A short read gives READ_ERROR and a failed write gives WRITE_ERROR; the record keeps its
    // sentinel either way.
    sim_.setFaults({.shortGetFeatureAt = 2});
    EXPECT_EQ(run(ReadOffLineModeInfo, r), BURNIX_READ_ERROR);
    sim_.setFaults({.failSetFeatureAt = 2});
    EXPECT_EQ(run(ReadOffLineModeInfo, r), BURNIX_WRITE_ERROR);
    EXPECT_EQ(r.codeLength, 0xDEADu);

    // The probe is unhooked first, then a backend is installed that lists no devices and opens
    // none.
    setBackend(nullptr);
    struct Empty final : HidBackend {
        std::vector<std::string> enumerate() override { return {}; }
        std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
    } empty;
    setBackend(&empty);
    // With no writer to find, both exports return NO_WRITER.
    EXPECT_EQ(ReadOffLineModeInfo(&r), BURNIX_NO_WRITER);
    EXPECT_EQ(OffLineMode(&sent), BURNIX_NO_WRITER);
    setBackend(&probe_);
}

}  // namespace
}  // namespace burnix
