// The project file through SaveZAV, LoadZAVFooter and LoadZAVBuffer: the byte layout, the round
// trip, the loader's checks and their order, damaged files, and saves that must not destroy anything.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "platform/random.h"
#include "project/record_text.h"
#include "project/zav_file.h"
#include "project/zav_format.h"
#include "project_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <numeric>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>

namespace burnix {
namespace {

using namespace testing_support;

// Reads count bytes starting at at as one big-endian number, so bytes {0x01, 0x02} at 0 with count
// 2 give 0x0102; count must be at most 4 for the result to fit.
uint32_t big(const std::vector<uint8_t>& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// The last two bytes hold the footer's length, which counts those two bytes too; for a 5000-byte
// image named fw.hex the footer is 250 bytes and the file 5250.
size_t footerSize(const std::vector<uint8_t>& file) { return big(file, file.size() - 2, 2); }

// Recomputes the footer checksum after a test changed a footer byte on purpose.
void fixFooterChecksum(std::vector<uint8_t>& file)
{
    const size_t start = file.size() - footerSize(file);
    uint32_t sum = 0;
    for (size_t i = start; i < file.size(); ++i) sum += file[i];
    // The saver's checksum covers every footer byte except its own two at size-4 and size-3, so
    // the old checksum bytes are taken back out of the sum before the low 16 bits are written
    // big-endian.
    sum -= file[file.size() - 4] + file[file.size() - 3];
    file[file.size() - 4] = static_cast<uint8_t>(sum >> 8);
    file[file.size() - 3] = static_cast<uint8_t>(sum);
}

class Zav : public testing::Test {
protected:
    Zav()
    {
        // The save's clock reads now_, so a test can recompute the save time and the keys seeded
        // from it; the destructor clears the hook so later tests see the real clock.
        setWallClock([this] { return now_; });
    }
    ~Zav() override { setWallClock(nullptr); }

    // A project record for a part: an image, some options set, names and a customer string.
    JobRecord project(int bodyIndex, size_t codeLength)
    {
        JobRecord r{};
        r.bodyIndex = bodyIndex;
        r.statusWord = &status_;
        // code_ is one fixture buffer: each call refills it and resize may move it, so only the
        // record from the latest call may be saved.
        code_.resize(codeLength);
        // i * 13 repeats every 256 bytes and i / 256 shifts each repeat by one, so a block read
        // back at the wrong offset differs from the image.
        for (size_t i = 0; i < codeLength; ++i) code_[i] = static_cast<uint8_t>(i * 13 + i / 256);
        r.codeData = code_.data();
        r.codeLength = static_cast<uint32_t>(codeLength);
        std::array<uint32_t, 8> flags{};
        // Flags start from the part's default option words, then slots 1 and 3 are set and slot 4
        // flipped, so the saved flags differ from the defaults at least in slot 4.
        optionFlagsFor(bodyIndex, defaultOptionWords(bodyIndex), flags);
        flags[1] = 1;
        flags[3] = 1;
        flags[4] = flags[4] ? 0 : 1;
        std::copy(flags.begin(), flags.end(), r.optionFlags);
        r.autoStepMask = 0x3B;
        r.ispCodeChoice = 0;
        setText(r.codeFileName, "fw.hex");
        setText(r.ispCodePath, "Default ISP");
        // The customer string is ACME followed by twelve 0xFF bytes.
        std::memset(r.customerString, 0xFF, 16);
        std::memcpy(r.customerString, "ACME", 4);
        return r;
    }

    // A record that already holds other values, to see what a load replaces.
    JobRecord stale(const fs::path& file)
    {
        // Every field gets a value no saved project here uses (flags 9, length 0xDEAD, checksum
        // 0xBEEF, customer id 0x42), so a test can tell a field a load replaced from one it left;
        // zavPath names the file the load opens.
        JobRecord r{};
        r.bodyIndex = 2;
        r.statusWord = &status_;
        std::fill(std::begin(r.optionFlags), std::end(r.optionFlags), 9u);
        r.codeLength = 0xDEAD;
        r.codeChecksum = 0xBEEF;
        r.autoStepMask = 0x77;
        r.customerId = 0x42;
        r.randomKey = 0x12345678;
        setText(r.codeFileName, "old name");
        setText(r.zavPath, file.string());
        return r;
    }

    fs::path save(JobRecord& r, const std::string& name)
    {
        SaveDialog dialog((dir_ / name).string());
        // EXPECT rather than ASSERT: a failed save is reported, the path is still returned and the
        // caller's own checks still run.
        EXPECT_EQ(SaveZAV(&r), BURNIX_PASS);
        EXPECT_EQ(status_, BURNIX_PASS);
        return dir_ / name;
    }

    // Seconds since the epoch; the layout test seeds the key generator with this value and
    // converts it to local time.
    std::time_t now_ = 1700000000;
    ScratchDir dir_;
    // UTF-8 is the code page for every test unless a test sets another in its own scope, as the
    // ZavCodepage tests do.
    ScopedEnv codepage_{"BURNIX_CODEPAGE", "UTF-8"};
    std::vector<uint8_t> code_;
    int16_t status_ = 0;
};

TEST_F(Zav, SavedFileHasTheDocumentedLayout)
{
    JobRecord r = project(3, 5000);
    const fs::path file = save(r, "p.zav");
    const std::vector<uint8_t> bytes = readBytes(file);
    // The image comes first, then a footer of 233 fixed bytes plus the two names: 6 bytes of
    // fw.hex and 11 of Default ISP.
    ASSERT_EQ(bytes.size(), 5000u + 6 + 11 + 233);
    EXPECT_TRUE(std::equal(code_.begin(), code_.end(), bytes.begin()));
    const std::vector<uint8_t> f(bytes.begin() + 5000, bytes.end());

    // Keys: four bytes then two, drawn from the generator seeded with the time in seconds.
    seedRandom(static_cast<uint32_t>(now_));
    // The generator is seeded as the save seeds it, so the six key bytes drawn here are the ones
    // the save drew.
    std::array<uint8_t, 6> keys{};
    for (uint8_t& k : keys) k = static_cast<uint8_t>(nextRandom() & 0xFF);
    std::tm local{};
    localtime_r(&now_, &local);

    // These offsets hold for a 6-byte code name: 16 bytes of header text, the name length at 16,
    // the name, then the image length in four bytes and its checksum in two; every later offset
    // moves with the name length.
    EXPECT_EQ(std::string(f.begin(), f.begin() + 16), "vantrox. ZAV 3.0");
    EXPECT_EQ(f[16], 6);
    EXPECT_EQ(std::string(f.begin() + 17, f.begin() + 23), "fw.hex");
    EXPECT_EQ(big(f, 23, 4), 5000u);
    // The image checksum is the byte sum kept to 16 bits.
    const uint16_t codeSum = static_cast<uint16_t>(std::accumulate(code_.begin(), code_.end(), 0u));
    EXPECT_EQ(big(f, 27, 2), codeSum);
    EXPECT_EQ(big(f, 29, 4) | big(f, 33, 2), 0u);
    // The two bytes at 35 are what a load matches against the parts' product codes; the
    // unknown-part damage case changes byte 36.
    EXPECT_EQ(big(f, 35, 2), 0x0027u);
    // 0x00B0 is 176, the length of the option block that runs from 39 to 214, just before the
    // auto-step mask at 215.
    EXPECT_EQ(big(f, 37, 2), 0x00B0u);
    // The block holds 32 option words as 128 bytes, 16 customer bytes, 16 bytes of 0xFF, the first
    // four key bytes, customer id 5 and 11 bytes of 0xFF.
    const size_t block = 39;
    std::vector<uint32_t> words(32);
    FlagsToWords(r, words);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + block, f.begin() + block + 128), wordsToBytes(words));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + block + 128, f.begin() + block + 144),
              std::vector<uint8_t>(r.customerString, r.customerString + 16));
    EXPECT_TRUE(std::all_of(f.begin() + block + 144, f.begin() + block + 160, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::equal(keys.begin(), keys.begin() + 4, f.begin() + block + 160));
    EXPECT_EQ(f[block + 164], 5);
    EXPECT_TRUE(std::all_of(f.begin() + block + 165, f.begin() + block + 176, [](uint8_t b) { return b == 0xFF; }));
    // After the block come the auto-step mask, the ISP choice, four zero bytes, then the ISP name
    // length and name.
    EXPECT_EQ(f[215], 0x3B);
    EXPECT_EQ(f[216], 0);
    EXPECT_EQ(big(f, 217, 4), 0u);
    EXPECT_EQ(f[221], 11);
    EXPECT_EQ(std::string(f.begin() + 222, f.begin() + 233), "Default ISP");
    // The last two key bytes sit after the ISP name, apart from the first four in the block.
    EXPECT_TRUE(std::equal(keys.begin() + 4, keys.end(), f.begin() + 233));
    // The save time is six local-time bytes: tm_year - 100 (years since 2000), month 1 to 12, day,
    // hour, minute and second.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 235, f.begin() + 241),
              (std::vector<uint8_t>{uint8_t(local.tm_year - 100), uint8_t(local.tm_mon + 1), uint8_t(local.tm_mday),
                                    uint8_t(local.tm_hour), uint8_t(local.tm_min), uint8_t(local.tm_sec)}));
    // Footer format and engine version, which a load reports in zavFormat and zavEngineVersion;
    // byte 245 is the one the tool-id damage case changes.
    EXPECT_EQ(big(f, 241, 2), 0x0302u);
    EXPECT_EQ(big(f, 243, 2), 0x0102u);
    EXPECT_EQ(f[245], 0x16);
    // The footer checksum is the sum of all 250 footer bytes less its own two, compared in 16
    // bits.
    const uint32_t footerSum = std::accumulate(f.begin(), f.end(), 0u) - f[246] - f[247];
    EXPECT_EQ(big(f, 246, 2), footerSum & 0xFFFF);
    EXPECT_EQ(big(f, 248, 2), f.size());

    // What the save reports in the record.
    EXPECT_STREQ(r.zavPath, "p.zav");
    EXPECT_EQ(r.codeChecksum, codeSum);
    EXPECT_EQ(r.customerId, 5);
    // randomKey is the first four key bytes read big-endian, and atpgKey is the last two.
    EXPECT_EQ(r.randomKey, uint32_t(keys[0]) << 24 | uint32_t(keys[1]) << 16 | uint32_t(keys[2]) << 8 | keys[3]);
    EXPECT_EQ(r.atpgKey, keys[4] << 8 | keys[5]);
    EXPECT_TRUE(std::equal(r.saveTime, r.saveTime + 6, f.begin() + 235));
}

TEST_F(Zav, LoadGivesBackEverySavedField)
{
    // Parts 0, 3 and 4; the layout of part 4 covers fewer option slots.
    for (const int part : {0, 3, 4}) {
        SCOPED_TRACE(part);
        // 70000 needs more than 16 bits, so the four-byte length field is used above 0xFFFF.
        JobRecord saved = project(part, 70000);
        const fs::path file = save(saved, "round.zav");
        JobRecord loaded = stale(file);
        ASSERT_EQ(LoadZAVFooter(&loaded), BURNIX_PASS);
        EXPECT_EQ(status_, BURNIX_PASS);
        EXPECT_EQ(loaded.bodyIndex, part);
        // The layout's slots come from the file (TK10 0..6, TK60 0..4); the others keep what they held.
        const size_t covered = part == 4 ? 5 : 7;
        EXPECT_TRUE(std::equal(saved.optionFlags, saved.optionFlags + covered, loaded.optionFlags));
        EXPECT_TRUE(
            std::all_of(loaded.optionFlags + covered, loaded.optionFlags + 8, [](uint32_t f) { return f == 9; }));
        EXPECT_EQ(loaded.codeLength, 70000u);
        EXPECT_EQ(loaded.codeChecksum, saved.codeChecksum);
        EXPECT_EQ(loaded.zavFormat, 0x0302);
        EXPECT_EQ(loaded.zavEngineVersion, 0x0102);
        EXPECT_TRUE(std::equal(saved.saveTime, saved.saveTime + 6, loaded.saveTime));
        EXPECT_EQ(loaded.randomKey, saved.randomKey);
        EXPECT_EQ(loaded.atpgKey, saved.atpgKey);
        EXPECT_STREQ(loaded.codeFileName, "fw.hex");
        EXPECT_TRUE(std::equal(saved.customerString, saved.customerString + 16, loaded.customerString));
        EXPECT_EQ(loaded.customerId, 5);
        EXPECT_EQ(loaded.autoStepMask, saved.autoStepMask);
        EXPECT_EQ(loaded.ispCodeChoice, saved.ispCodeChoice);
        EXPECT_STREQ(loaded.ispCodePath, "Default ISP");

        // Filling with 0xEE shows any byte the buffer load did not write.
        std::vector<uint8_t> buffer(loaded.codeLength, 0xEE);
        loaded.codeData = buffer.data();
        ASSERT_EQ(LoadZAVBuffer(&loaded), BURNIX_PASS);
        EXPECT_EQ(buffer, code_);
    }
}

TEST_F(Zav, EmptyImageAndSharedProductCode)
{
    JobRecord r = project(6, 0);  // TK60-A3 shares its product code with A2 .. A6
    // The 5-byte name gives a footer of 233 + 5 + 11 = 249 bytes, and with an empty image the
    // whole file is the footer.
    setText(r.codeFileName, "a.hex");
    const fs::path file = save(r, "empty.zav");
    EXPECT_EQ(fs::file_size(file), 249u);
    JobRecord loaded = stale(file);
    ASSERT_EQ(LoadZAVFooter(&loaded), BURNIX_PASS);
    EXPECT_EQ(loaded.bodyIndex, 5) << "the first part with the code: TK60-A2";
    EXPECT_EQ(loaded.codeLength, 0u);
    EXPECT_EQ(loaded.codeChecksum, 0);
    // With a zero length the buffer load passes even though codeData is null.
    EXPECT_EQ(LoadZAVBuffer(&loaded), BURNIX_PASS);
}

// Each case changes a saved file; the footer checksum is fixed afterwards where the case says so,
// to reach the later checks. A failing check keeps what the earlier checks stored.
struct Damage {
    const char* name;
    // Gets the file bytes and the offset where the footer starts in the good file.
    std::function<void(std::vector<uint8_t>& file, size_t footer)> change;
    // When set, the footer checksum is recomputed after the change, so the load gets past the
    // footer checksum to a later check.
    bool fixChecksum;
    // The code LoadZAVFooter returns and also leaves in the status word.
    uint16_t expected;
    // Inspects the record after the failed load.
    std::function<void(const JobRecord&)> check;
};

TEST_F(Zav, LoaderChecksRunInOrderAndKeepWhatWasStored)
{
    // The fields stale set, seen again when a load stores nothing.
    const auto untouched = [](const JobRecord& r) {
        EXPECT_EQ(r.codeChecksum, 0xBEEF);
        EXPECT_EQ(r.codeLength, 0xDEADu);
        EXPECT_EQ(r.bodyIndex, 2);
    };
    // Without a fixed checksum, a changed image byte fails the image checksum (116) and a changed
    // footer byte fails the footer checksum (115), both before anything is stored; with it fixed,
    // the tool id (117), part code (118) and customer id (119) cases each fail after the fields
    // the earlier steps store.
    const Damage cases[] = {
        {"code byte", [](auto& f, size_t) { f[10] ^= 1; }, false, 116, untouched},
        {"option block byte", [](auto& f, size_t at) { f[at + 40] ^= 1; }, false, 115, untouched},
        {"checksum byte", [](auto& f, size_t) { f[f.size() - 3] ^= 1; }, false, 115, untouched},
        {"footer length", [](auto& f, size_t) { f.back() ^= 1; }, false, 115, untouched},
        {"tool id", [](auto& f, size_t) { f[f.size() - 5] = 0x17; }, true, 117,
         [](const JobRecord& r) {
             // The image checksum is stored before the tool id is checked, but the length and
             // format are not.
             EXPECT_NE(r.codeChecksum, 0xBEEF);
             EXPECT_EQ(r.codeLength, 0xDEADu);
             EXPECT_EQ(r.zavFormat, 0);
         }},
        {"unknown part", [](auto& f, size_t at) { f[at + 36] = 0x99; }, true, 118,
         [](const JobRecord& r) {
             EXPECT_EQ(r.bodyIndex, 2) << "the part selected before stays";
             // The image length, code name and format are stored before the part is looked up; the
             // option flags and keys are not.
             EXPECT_EQ(r.codeLength, 300u);
             EXPECT_STREQ(r.codeFileName, "fw.hex");
             EXPECT_EQ(r.zavFormat, 0x0302);
             EXPECT_EQ(r.optionFlags[0], 9u);
             EXPECT_EQ(r.randomKey, 0x12345678u);
         }},
        {"customer id", [](auto& f, size_t at) { f[at + 39 + 164] = 4; }, true, 119,
         [](const JobRecord& r) {
             // The part, option flags and keys are stored before the customer id is checked; the
             // customer id and auto-step mask keep their old values.
             EXPECT_EQ(r.bodyIndex, 3);
             EXPECT_NE(r.optionFlags[0], 9u);
             EXPECT_NE(r.randomKey, 0x12345678u);
             EXPECT_EQ(r.customerId, 0x42);
             EXPECT_EQ(r.autoStepMask, 0x77);
         }},
        {"header text", [](auto& f, size_t at) { f[at] = 'X'; }, true, 101, [](const JobRecord&) {}},
    };
    // One good 300-byte save is the base; each case starts from a fresh copy of it.
    JobRecord r = project(3, 300);
    const fs::path file = save(r, "damage.zav");
    const std::vector<uint8_t> good = readBytes(file);
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        // The footer offset comes from the good file, so the change lands on the intended byte
        // even when it alters the footer length.
        c.change(bytes, good.size() - footerSize(good));
        if (c.fixChecksum) fixFooterChecksum(bytes);
        writeBytes(file, bytes);
        // A fresh stale record for each case, so a case sees only what its own load stored.
        JobRecord loaded = stale(file);
        EXPECT_EQ(LoadZAVFooter(&loaded), c.expected);
        EXPECT_EQ(status_, static_cast<int16_t>(c.expected));
        c.check(loaded);
    }
}

// Files that cannot hold their own footer: refused as damaged, nothing stored, nothing read outside.
TEST_F(Zav, FilesThatCannotHoldTheirFooterAreRefused)
{
    JobRecord r = project(0, 64);
    const std::vector<uint8_t> good = readBytes(save(r, "good.zav"));
    // Footer start in the good file; the offsets below count from here, with a 6-byte code name.
    const size_t at = good.size() - footerSize(good);
    // Each edited file gets its footer checksum recomputed, so only the length checks can refuse
    // it.
    const auto edited = [&](std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        fixFooterChecksum(bytes);
        return bytes;
    };
    // The 3-byte file ends in 0x00E9, a footer of 233 bytes in a file of 3; the edits set the code
    // name length at 16 to 255, the low byte of the block length at 38 to 64 (short of its 176
    // bytes of fields) or 255, and the ISP name length at 221 to 200.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"empty", {}},
        {"one byte", {0x00}},
        {"footer longer than the file", {0x01, 0x00, 0xE9}},
        {"footer shorter than 233", std::vector<uint8_t>(300, 0x10)},
        {"code name past the footer", edited([&](auto& b) { b[at + 16] = 255; })},
        {"block too short for its fields", edited([&](auto& b) { b[at + 16 + 6 + 16] = 0x40; })},
        {"block past the footer", edited([&](auto& b) { b[at + 16 + 6 + 16] = 0xFF; })},
        {"ISP name past the footer", edited([&](auto& b) { b[at + 221] = 200; })},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / "bad.zav";
        writeBytes(file, bytes);
        JobRecord loaded = stale(file);
        // The copy is compared byte by byte below, so any field a refused load wrote would show.
        const JobRecord before = loaded;
        EXPECT_EQ(LoadZAVFooter(&loaded), BURNIX_ZAV_FILE_CHECKSUM);
        EXPECT_EQ(std::memcmp(&loaded, &before, sizeof loaded), 0) << "nothing stored";
    }

    // Every cut of a good file and random bytes behind a plausible length: never a pass.
    for (size_t n = 0; n < good.size(); ++n) {
        JobRecord loaded = stale(dir_ / "x");
        EXPECT_NE(zav::applyFile(std::span(good).first(n), loaded), BURNIX_PASS) << n;
    }
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        // Random files of 233 to 832 bytes whose last two bytes claim a footer of 233 bytes up to
        // the whole file, with a matching footer checksum, so the later checks see random content.
        std::vector<uint8_t> bytes(233 + random() % 600);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        const size_t f = 233 + random() % (bytes.size() - 232);
        bytes[bytes.size() - 2] = static_cast<uint8_t>(f >> 8);
        bytes.back() = static_cast<uint8_t>(f);
        fixFooterChecksum(bytes);
        JobRecord loaded = stale(dir_ / "x");
        zav::applyFile(bytes, loaded);  // any code will do; it must not read outside `bytes`
    }
}

TEST_F(Zav, MissingFilesAndBuffers)
{
    // stale leaves codeData null while codeLength is 0xDEAD, and no file exists at this path.
    JobRecord r = stale(dir_ / "none.zav");
    EXPECT_EQ(LoadZAVFooter(&r), BURNIX_FILE_OPEN_ERROR);
    EXPECT_EQ(LoadZAVBuffer(&r), BURNIX_FAIL) << "a length without a buffer";
    std::vector<uint8_t> buffer(16, 0xEE);
    r.codeData = buffer.data();
    r.codeLength = 16;
    // Now that a buffer is given, the missing file is what fails.
    EXPECT_EQ(LoadZAVBuffer(&r), BURNIX_FILE_OPEN_ERROR);

    // A file that shrank after its footer was read leaves the buffer alone.
    writeBytes(dir_ / "short.zav", std::vector<uint8_t>(8, 0x11));
    setText(r.zavPath, (dir_ / "short.zav").string());
    // The 8-byte file cannot fill a 16-byte length, so the load fails and writes nothing.
    EXPECT_EQ(LoadZAVBuffer(&r), BURNIX_FILE_OPEN_ERROR);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));
    EXPECT_EQ(LoadZAVFooter(nullptr), BURNIX_FAIL);
}

// What cannot be a project is refused by fstat alone, before a byte of it is read: a file larger than
// the largest flash and the longest footer (a sparse 20 GB file is not summed), and what is not a
// regular file (a FIFO without a writer is not waited on).
TEST_F(Zav, WhatCannotBeAProjectIsRefusedBeforeItIsRead)
{
    // resize_file sets the size without writing data, so the 20 GB case costs no disk on file
    // systems that keep holes.
    const auto sparse = [&](const std::string& name, uint64_t size) {
        const fs::path file = dir_ / name;
        writeBytes(file, {});
        fs::resize_file(file, size);
        return file.string();
    };
    const fs::path fifo = dir_ / "fifo.zav";
    // A FIFO that nothing writes to: a loader that opened and read it would block.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string largest = std::to_string(zav::largestProjectSize());
    // 0x40000 + 0xFFFF is 327679 bytes.
    EXPECT_EQ(zav::largestProjectSize(), 0x40000u + 0xFFFF);

    // A file of exactly the largest size passes the size check and is refused only once read, as a
    // checksum failure; one byte more is refused by size.
    const struct {
        std::string path;
        uint16_t footer;
        std::string detail;
    } cases[] = {
        {sparse("huge.zav", uint64_t{20} << 30), BURNIX_FILE_OPEN_ERROR,
         "the file has 21474836480 bytes; no project is larger than " + largest},
        {sparse("over.zav", zav::largestProjectSize() + 1), BURNIX_FILE_OPEN_ERROR,
         "the file has " + std::to_string(zav::largestProjectSize() + 1) + " bytes; no project is larger than " +
             largest},
        {sparse("largest.zav", zav::largestProjectSize()), BURNIX_ZAV_FILE_CHECKSUM, ""},
        {fifo.string(), BURNIX_FILE_OPEN_ERROR, "is a FIFO, not a regular file"},
        {"/dev/zero", BURNIX_FILE_OPEN_ERROR, "is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        JobRecord r = stale(c.path);
        // The call detail is the calling thread's: it is taken on the loading thread.
        auto loading = std::async(std::launch::async, [&] {
            const uint16_t code = LoadZAVFooter(&r);
            return std::pair<uint16_t, std::string>(code, GetLastCallDetail());
        });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            ADD_FAILURE() << "the loader waited on it";
        }
        const auto [footer, detail] = loading.get();
        EXPECT_EQ(footer, c.footer);
        // Only refusals with a detail are also run through LoadZAVBuffer, which must give the same
        // code and detail on the test thread and leave the buffer alone.
        if (!c.detail.empty()) {
            EXPECT_EQ(detail, c.detail);
            std::vector<uint8_t> buffer(16, 0xEE);
            r.codeData = buffer.data();
            r.codeLength = 16;
            EXPECT_EQ(LoadZAVBuffer(&r), BURNIX_FILE_OPEN_ERROR);
            EXPECT_EQ(GetLastCallDetail(), c.detail);
            EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));
        }
    }
    // The FIFO is still a FIFO after all the loads.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(Zav, SaveDialogCancelledOrMissing)
{
    JobRecord r = project(0, 10);
    const JobRecord before = r;
    EXPECT_EQ(SaveZAV(&r), BURNIX_SAVE_CANCELLED) << "no host hook";
    {
        // A dialog that returns no path is an operator cancel; it is still shown once, and it
        // suggests the code file name with .zav in place of .hex.
        SaveDialog dialog(std::nullopt);
        EXPECT_EQ(SaveZAV(&r), BURNIX_SAVE_CANCELLED);
        EXPECT_EQ(dialog.shown, 1);
        EXPECT_EQ(dialog.suggested, "fw.zav");
    }
    EXPECT_EQ(status_, BURNIX_SAVE_CANCELLED);
    // Neither cancel changes the record or creates a file.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_TRUE(fs::is_empty(dir_.path()));

    // An invalid part is refused before the dialog is shown.
    r.bodyIndex = -1;
    SaveDialog dialog((dir_ / "x.zav").string());
    EXPECT_EQ(SaveZAV(&r), BURNIX_PART_NOT_SUPPORTED);
    EXPECT_EQ(dialog.shown, 0);
}

TEST_F(Zav, NameWithoutExtensionGetsZav)
{
    JobRecord r = project(0, 10);
    // A name with no extension is saved with .zav added, and zavPath keeps only the file name.
    SaveDialog dialog((dir_ / "proj").string());
    ASSERT_EQ(SaveZAV(&r), BURNIX_PASS);
    EXPECT_TRUE(fs::exists(dir_ / "proj.zav"));
    EXPECT_STREQ(r.zavPath, "proj.zav");
}

TEST_F(Zav, FailedSaveKeepsWhatWasThereAndTheRecord)
{
    JobRecord r = project(0, 10);
    const JobRecord before = r;
    // Parent is a regular file: nothing can be created.
    writeBytes(dir_ / "plain", {1, 2, 3});
    {
        // A path under a regular file cannot be created.
        SaveDialog dialog((dir_ / "plain" / "p.zav").string());
        EXPECT_EQ(SaveZAV(&r), BURNIX_FILE_OPEN_ERROR);
    }
    // The target is a folder with content: it is never renamed over.
    fs::create_directory(dir_ / "taken.zav");
    writeBytes(dir_ / "taken.zav" / "keep", {4, 5});
    {
        // A folder at the target path that holds a file is refused.
        SaveDialog dialog((dir_ / "taken.zav").string());
        EXPECT_EQ(SaveZAV(&r), BURNIX_FILE_OPEN_ERROR);
    }
    EXPECT_EQ(status_, BURNIX_FILE_OPEN_ERROR);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "the record changes only with the file";
    EXPECT_EQ(readBytes(dir_ / "plain"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(readBytes(dir_ / "taken.zav" / "keep"), (std::vector<uint8_t>{4, 5}));
    // Only plain and taken.zav remain, so neither failed save left a file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
        << "no temporary left behind";

    // A save over a longer file replaces it whole.
    writeBytes(dir_ / "over.zav", std::vector<uint8_t>(5000, 0xAB));
    const fs::path file = save(r, "over.zav");
    // 10 + 6 + 11 + 233 = 260 bytes: the 5000-byte file is cut to the new size, not written over
    // in place.
    EXPECT_EQ(fs::file_size(file), 10u + 6 + 11 + 233);
}

// Names cross in the configured code page.
class ZavCodepage : public Zav {};

TEST_F(ZavCodepage, GbkNamesTravelAsGbkAndComeBackAsUtf8)
{
    // GBK is set only in this test's scope, over the fixture's UTF-8.
    ScopedEnv gbk("BURNIX_CODEPAGE", "GBK");
    JobRecord r = project(0, 4);
    setText(r.codeFileName, "固件.hex");
    std::string longName;
    // 200 characters are 400 bytes in GBK and 600 in UTF-8.
    for (int i = 0; i < 200; ++i) longName += "固";
    setText(r.ispCodePath, longName);
    const fs::path file = save(r, "gbk.zav");
    if (status_ != BURNIX_PASS) GTEST_SKIP() << "no GBK converter on this system";
    const std::vector<uint8_t> bytes = readBytes(file);
    const size_t at = bytes.size() - footerSize(bytes);
    // 固件.hex is 8 bytes in GBK: two characters of two bytes each and 4 ASCII bytes.
    EXPECT_EQ(bytes[at + 16], 8);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at + 17, bytes.begin() + at + 21),
              (std::vector<uint8_t>{0xB9, 0xCC, 0xBC, 0xFE}));
    // 254 bytes hold 127 two-byte GBK characters; read back as UTF-8 these are 381 bytes, the
    // first 127 characters of longName.
    EXPECT_EQ(footerSize(bytes), 233u + 8 + 254) << "the long name is cut to whole characters";

    JobRecord loaded = stale(file);
    ASSERT_EQ(LoadZAVFooter(&loaded), BURNIX_PASS);
    EXPECT_STREQ(loaded.codeFileName, "固件.hex");
    EXPECT_EQ(std::string(loaded.ispCodePath), longName.substr(0, 127 * 3));
}

TEST_F(ZavCodepage, AsciiRefusesNamesItCannotWriteAndReadsUnknownBytesAsReplacement)
{
    JobRecord r = project(0, 4);
    setText(r.codeFileName, "固件.hex");
    const fs::path file = save(r, "utf8.zav");  // written in UTF-8

    // ANSI_X3.4-1968 is plain ASCII, which has no bytes for the Chinese name.
    ScopedEnv ascii("BURNIX_CODEPAGE", "ANSI_X3.4-1968");
    JobRecord again = r;
    {
        SaveDialog dialog((dir_ / "ascii.zav").string());
        EXPECT_EQ(SaveZAV(&again), BURNIX_FAIL);
        EXPECT_EQ(dialog.shown, 0) << "refused before the operator is asked";
    }
    EXPECT_FALSE(fs::exists(dir_ / "ascii.zav"));

    JobRecord loaded = stale(file);
    ASSERT_EQ(LoadZAVFooter(&loaded), BURNIX_PASS);
    // The name's six UTF-8 bytes are not ASCII, so each becomes one U+FFFD while the ASCII
    // extension is kept.
    std::string replaced;
    for (int i = 0; i < 6; ++i) replaced += "\uFFFD";
    EXPECT_EQ(std::string(loaded.codeFileName), replaced + ".hex");
}

}  // namespace
}  // namespace burnix
