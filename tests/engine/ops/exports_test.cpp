// Every device export against the simulated writer: main paths, the writer's faults and the
// connect failures, with the call frame's promises checked on each: the result code also in the
// status word, a status word that never goes down, the writer closed, the target released exactly
// as often as the frame says, and no longer a wait than the documented time-out.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "link/protocol.h"
#include "platform/call_detail.h"
#include "platform/clock.h"
#include "sim/simulator.h"
#include "support/fake_hid.h"
#include "support/intercept.h"
#include "support/operator.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <numeric>

namespace burnix {
namespace {

using namespace testing_support;
using Export = uint16_t (*)(JobRecord*);

// What run() measured for one export call: its result, how many release commands the writer got,
// and the virtual time the call took.
struct Outcome {
    uint16_t code = 0;
    int releases = 0;
    uint64_t elapsedMs = 0;
};

class Exports : public testing::Test {
protected:
    // probe_ wraps the simulator and hands each report to rewrite_ when a case sets one.
    // onTransfer samples the status word at every transfer so that run() can check it never goes
    // down.
    Exports()
        : probe_(sim_,
                 [this](int number, uint16_t, std::span<uint8_t> report) {
                     if (rewrite_) rewrite_(number, report);
                 }),
          scoped_(probe_)
    {
        probe_.onTransfer = [this] { samples_.push_back(status_); };
        sim_.recordExchanges();
        select(0);
    }
    // The backend pointer is cleared so that nothing keeps pointing at probe_ once the fixture is
    // gone.
    ~Exports() override { setBackend(nullptr); }

    // A fresh record for a part, and the simulator's target of the same part.
    void select(int bodyIndex)
    {
        record_ = JobRecord{};
        record_.bodyIndex = bodyIndex;
        record_.statusWord = &status_;
        std::array<uint32_t, 8> flags{};
        // Option flags are derived from the part's default option words, so every record starts
        // out matching its part.
        optionFlagsFor(bodyIndex, defaultOptionWords(bodyIndex), flags);
        std::copy(flags.begin(), flags.end(), record_.optionFlags);
        sim_.state() = sim::defaultState(bodyIndex);
        sim_.setFaults({});
    }

    void setImage(size_t length)
    {
        image_.resize(length);
        // Image bytes count up from 0x11 and wrap after 0xFF, so byte i holds (0x11 + i) mod 256.
        std::iota(image_.begin(), image_.end(), uint8_t{0x11});
        record_.codeData = image_.data();
        record_.codeLength = static_cast<uint32_t>(length);
    }

    Outcome run(Export exported)
    {
        // Log, samples and status word start empty so that the checks below see only this call.
        sim_.clearExchanges();
        samples_.clear();
        status_ = 0;
        const uint64_t before = clock_->nowMs();
        Outcome outcome;
        outcome.code = exported(&record_);
        outcome.elapsedMs = clock_->nowMs() - before;
        // The final status word is sampled too, so the order check covers the end value.
        samples_.push_back(status_);

        EXPECT_EQ(status_, static_cast<int16_t>(outcome.code)) << "the status word holds the result";
        EXPECT_TRUE(std::is_sorted(samples_.begin(), samples_.end())) << "the status word never goes down";
        EXPECT_EQ(sim_.openDevices(), 0u) << "the writer is closed";
        for (const sim::Exchange& e : sim_.exchanges())
            if (isRelease(e)) ++outcome.releases;
        // Only passing calls must leave the simulator without violations.
        if (outcome.code == BURNIX_PASS) {
            EXPECT_TRUE(sim_.violations().empty()) << "the writer saw a breach: " << sim_.violations().front();
        }
        return outcome;
    }

    // A release command. Data reports could look like one, but the test images never put 0x55 at the
    // start of a report.
    static bool isRelease(const sim::Exchange& e)
    {
        return e.kind == sim::ExchangeKind::SetFeature && e.bytes.size() == 129 && e.bytes[1] == 0x55 &&
               e.bytes[3] == 0x07 && e.bytes[4] == 0x02;
    }

    ScopedVirtualClock clock_;
    sim::Simulator sim_;
    std::function<void(int, std::span<uint8_t>)> rewrite_;
    InterceptingBackend probe_;
    ScopedBackend scoped_;
    JobRecord record_{};
    int16_t status_ = 0;
    std::vector<int16_t> samples_;
    std::vector<uint8_t> image_;
};

// One table row: the export, what to prepare, the expected result code and release count, and an
// exact duration where one is checked.
struct Case {
    const char* name;
    Export exported;
    std::function<void(Exports&, sim::Simulator&)> setUp;
    uint16_t expected;
    int releases;
    std::optional<uint64_t> elapsedMs = std::nullopt;
};

// The using-declarations make the fixture's protected members public. The free helper lambdas
// below, which get only an Exports&, can then cast to ExportCases and reach them.
class ExportCases : public Exports, public testing::WithParamInterface<Case> {
public:
    using Exports::record_;
    using Exports::rewrite_;
    using Exports::select;
    using Exports::setImage;
};

TEST_P(ExportCases, ResultAndFrame)
{
    const Case& c = GetParam();
    c.setUp(*this, sim_);
    const Outcome outcome = run(c.exported);
    EXPECT_EQ(outcome.code, c.expected);
    EXPECT_EQ(outcome.releases, c.releases);
    if (c.elapsedMs) {
        EXPECT_EQ(outcome.elapsedMs, *c.elapsedMs);
    }
}

using S = sim::Simulator;
using E = Exports;
auto nothing = [](E&, S&) {};
// Helpers that build set-up lambdas for the table: faults installs a fault set, and force installs
// one forced status for a command.
auto faults(sim::Faults f)
{
    return [f](E&, S& s) { s.setFaults(f); };
}
auto force(uint16_t command, uint16_t status)
{
    return faults({.forceStatus = std::pair<uint16_t, uint16_t>{command, status}});
}
auto image(size_t length, sim::Faults f = {})
{
    return [length, f](E& e, S& s) {
        static_cast<ExportCases&>(e).setImage(length);
        s.setFaults(f);
    };
}
// programmed runs Program first so the image is in flash, then sets the faults, so they apply only
// to the export under test.
auto programmed(size_t length, sim::Faults f = {})
{
    return [length, f](E& e, S& s) {
        static_cast<ExportCases&>(e).setImage(length);
        Program(&static_cast<ExportCases&>(e).record_);
        s.setFaults(f);
    };
}

const Case kCases[] = {
    // Check ID
    {"CheckIdPass", CheckID, nothing, 101, 1},
    {"CheckIdOtherId", CheckID,
     [](E& e, S&) {
         // Flips the low bit of byte 1 in the second report passing the probe, so the ID read back
         // differs.
         static_cast<ExportCases&>(e).rewrite_ = [](int n, std::span<uint8_t> r) {
             if (n == 2) r[1] ^= 1;
         };
     },
     102, 1},
    {"CheckIdNotSent", CheckID, faults({.failSetFeatureAt = 3}), 103, 1},
    {"CheckIdNoAnswer", CheckID, faults({.failGetFeatureAt = 2}), 104, 1},
    {"CheckIdTk60", CheckID, [](E& e, S&) { static_cast<ExportCases&>(e).select(6); }, 101, 1},

    // Erase
    {"ErasePass", Erase, nothing, 101, 1},
    {"EraseTimeOut", Erase, faults({.dropReplyAt = 2}), 108, 1, 12520},
    {"EraseStatus3", Erase, force(protocol::ErasePages, 3), 102, 1},
    {"EraseWrongTag", Erase, faults({.wrongTagAt = 2}), 102, 1},

    // Whole-chip erase
    {"WholeChipErasePass", WholeChipErase, nothing, 101, 2},
    {"WholeChipEraseUnlocks", WholeChipErase, [](E&, S& s) { sim::lockTarget(s.state().target); }, 101, 2},
    {"WholeChipEraseStillLocked", WholeChipErase, force(protocol::TargetAttach, 6), 110, 2},
    {"WholeChipEraseReattachIdFailure", WholeChipErase,
     [](E&, S& s) {
         s.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::TargetAttach, 5}});
     },
     109, 1},
    {"WholeChipEraseReleaseRefused", WholeChipErase, force(protocol::TargetRelease, 7), 121, 1},
    {"WholeChipEraseNoReply", WholeChipErase, faults({.dropReplyAt = 2}), 102, 1},
    {"WholeChipEraseOptionChecksum", WholeChipErase, force(protocol::WriteOptionWords, 1), 112, 2},
    {"WholeChipEraseOptionsNotSent", WholeChipErase, faults({.failSetFeatureAt = 7}), 103, 2},

    // Blank check
    {"BlankCheckPass", BlankCheck, nothing, 101, 1},
    {"BlankCheckTk60", BlankCheck, [](E& e, S&) { static_cast<ExportCases&>(e).select(4); }, 101, 1},
    {"BlankCheckProgrammed", BlankCheck, programmed(1), 102, 1},
    {"BlankCheckShortRead", BlankCheck, faults({.shortGetFeatureAt = 3}), 104, 1},

    // Program
    {"ProgramPass", Program, image(0x18000), 101, 1},
    {"ProgramEmpty", Program, image(0), 101, 1},
    {"ProgramChecksumError", Program,
     [](E& e, S& s) {
         static_cast<ExportCases&>(e).setImage(300);
         s.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::ProgramFlash, 1}});
     },
     112, 1},
    {"ProgramStatus2", Program,
     [](E& e, S& s) {
         static_cast<ExportCases&>(e).setImage(300);
         s.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::ProgramFlash, 2}});
     },
     101, 1},
    {"ProgramNoReply", Program, image(0x18000, {.dropReplyAt = 2}), 102, 1, 0x18000 / 52 + 5000},
    {"ProgramCutShort", Program, image(1000, {.failSetFeatureAt = 5}), 103, 1},
    {"ProgramWrongTag", Program, image(10, {.wrongTagAt = 2}), 102, 1},

    // Verify
    {"VerifyPass", Verify, programmed(1025), 101, 1},
    {"VerifyDifference", Verify, programmed(1025, {.corruptReadAt = 1024}), 102, 1},
    {"VerifyNothingProgrammed", Verify, image(64), 102, 1},
    {"VerifyEmpty", Verify, image(0), 101, 1},
    {"VerifyReadCut", Verify, programmed(2000, {.failGetFeatureAt = 3}), 104, 1},

    // Options
    {"ReadOptionsPass", ReadOptions, nothing, 101, 1},
    {"ReadOptionsCut", ReadOptions, faults({.shortGetFeatureAt = 2}), 104, 1},
    {"WriteOptionsPass", WriteOptions, nothing, 101, 1},
    {"WriteOptionsStatus2", WriteOptions, force(protocol::WriteOptionWords, 2), 101, 1},
    {"WriteOptionsChecksum", WriteOptions, force(protocol::WriteOptionWords, 1), 112, 1},
    {"WriteOptionsNoReply", WriteOptions, faults({.dropReplyAt = 2}), 102, 1},
};

// Each row's name becomes its test name, so names must stay unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Exports, ExportCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& tested) { return std::string(tested.param.name); });

// The connect sequence's failures, the same for every export that attaches.
struct ConnectCase {
    const char* name;
    std::function<void(S&)> setUp;
    // Replies fed to the ScriptedOperator for any update question.
    std::deque<bool> answers;
    uint16_t expected;
    int releases;
};

TEST_F(Exports, ConnectFailuresMapAlikeInEveryExport)
{
    const std::pair<const char*, Export> exports[] = {
        {"CheckID", CheckID},
        {"Erase", Erase},
        {"WholeChipErase", WholeChipErase},
        {"BlankCheck", BlankCheck},
        {"Program", Program},
        {"Verify", Verify},
        {"DumpTarget", DumpTarget},
        {"ReadOptions", ReadOptions},
        {"WriteOptions", WriteOptions},
    };
    // The same seven connect failures give one result code and one release in every export.
    const ConnectCase cases[] = {
        {"declined", [](S& s) { s.state().mainVersion = 1; }, {false}, 106, 1},
        {"update failed",
         [](S& s) {
             s.state().subVersion = 1;
             // The second get-feature is the sub-MCU's ready answer, so the update the operator
             // agreed to fails.
             s.setFaults({.failGetFeatureAt = 2});
         },
         {true},
         107,
         1},
        {"no target", [](S& s) { s.state().target.present = false; }, {}, 123, 1},
        {"id failure", [](S& s) { s.state().target = sim::blankTarget(3); }, {}, 109, 1},
        {"power on fail",
         [](S& s) {
             s.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::TargetAttach, 2}});
         },
         {},
         120,
         1},
        {"handshake unanswered", [](S& s) { s.setFaults({.failGetFeatureAt = 1}); }, {}, 104, 1},
        {"locked", [](S& s) { sim::lockTarget(s.state().target); }, {}, 110, 1},
    };
    // A 0xEE-filled buffer and a length of 16 show whether a failed connect touched the record.
    std::vector<uint8_t> buffer(0x40000, 0xEE);
    for (const auto& [exportName, exported] : exports) {
        for (const ConnectCase& c : cases) {
            SCOPED_TRACE(std::string(exportName) + ": " + c.name);
            select(0);
            record_.codeData = buffer.data();
            record_.codeLength = 16;
            c.setUp(sim_);
            ScriptedOperator op(c.answers);
            const Outcome outcome = run(exported);
            // A locked chip fails every export except the whole-chip erase, which unlocks it and
            // passes.
            if (exported == WholeChipErase && std::string(c.name) == "locked") {
                EXPECT_EQ(outcome.code, 101);  // whole-chip erase is what unlocks
                continue;
            }
            EXPECT_EQ(outcome.code, c.expected);
            EXPECT_EQ(outcome.releases, c.releases);
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }))
                << "a failed connect writes nothing into the record's buffer";
            EXPECT_EQ(record_.codeLength, 16u);
        }
    }
}

// The locked result tells the operator the way out; the whole-chip erase, which is that way, says
// instead that the chip stayed locked. The next call starts without it.
TEST_F(Exports, ALockedChipSaysHowToUnlockIt)
{
    std::vector<uint8_t> buffer(0x18000, 0xEE);
    for (Export exported : {CheckID, Erase, BlankCheck, Program, Verify, DumpTarget, ReadOptions, WriteOptions}) {
        select(0);
        record_.codeData = buffer.data();
        record_.codeLength = 16;
        sim::lockTarget(sim_.state().target);
        ASSERT_EQ(run(exported).code, BURNIX_TARGET_LOCKED);
        EXPECT_STREQ(GetLastCallDetail(), "a whole-chip erase unlocks the chip");
    }

    select(0);
    // A forced attach status of 6 makes the chip read locked even after the erase.
    sim_.setFaults({.forceStatus = std::pair<uint16_t, uint16_t>{protocol::TargetAttach, 6}});
    ASSERT_EQ(run(WholeChipErase).code, BURNIX_TARGET_LOCKED);
    EXPECT_STREQ(GetLastCallDetail(), "the chip still reads locked after the whole-chip erase");

    select(0);
    // A passing call clears the detail left by the last one.
    ASSERT_EQ(run(CheckID).code, BURNIX_PASS);
    EXPECT_STREQ(GetLastCallDetail(), "");

    // What the call found before keeps its place in front.
    setCallDetail("chip ID read 00000000");
    appendCallDetail("a whole-chip erase unlocks the chip");
    EXPECT_STREQ(GetLastCallDetail(), "chip ID read 00000000; a whole-chip erase unlocks the chip");
}

TEST_F(Exports, NoWriterEndsAtOnce)
{
    setBackend(nullptr);
    struct Empty final : HidBackend {
        std::vector<std::string> enumerate() override { return {}; }
        std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
    } empty;
    setBackend(&empty);
    std::vector<uint8_t> buffer(0x18000, 0xEE);
    record_.codeData = buffer.data();
    for (Export exported :
         {CheckID, Erase, WholeChipErase, BlankCheck, Program, Verify, DumpTarget, ReadOptions, WriteOptions}) {
        status_ = 0;
        const uint64_t before = clock_->nowMs();
        // 105 comes back with no device found, before any wait, leaving the buffer untouched.
        EXPECT_EQ(exported(&record_), 105);
        EXPECT_EQ(status_, 105);
        EXPECT_EQ(clock_->nowMs(), before);
    }
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
    setBackend(&probe_);
}

TEST_F(Exports, ProgramThenDumpReadsTheImageAndTheOptions)
{
    select(3);
    setImage(5000);
    ASSERT_EQ(run(Program).code, 101);
    // Progress rose by report: 5000 bytes are 40 reports.
    std::vector<int16_t> progress;
    for (int16_t s : samples_)
        if (s > 0 && s <= 100 && (progress.empty() || progress.back() != s)) progress.push_back(s);
    EXPECT_EQ(progress.size(), 40u);
    EXPECT_EQ(progress.back(), 100);

    record_.optionFlags[0] = 1;  // LOCK: dump reads the options back over it
    std::vector<uint8_t> dump(0x40000, 0xEE);
    record_.codeData = dump.data();
    // The dump writes back the byte count it read: 0x40000 here.
    record_.codeLength = 0;
    ASSERT_EQ(run(DumpTarget).code, 101);
    EXPECT_EQ(record_.codeLength, 0x40000u);
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), dump.begin()));
    // Past the 5000 programmed bytes, this part reads as erased flash, 0x00.
    EXPECT_TRUE(std::all_of(dump.begin() + 5000, dump.end(), [](uint8_t b) { return b == 0; }));
    // The option read overwrote the flag set above.
    EXPECT_EQ(record_.optionFlags[0], 0u);
    EXPECT_EQ(std::count(samples_.begin(), samples_.end(), 101), 1) << "only the final code is 101";
}

// Named ranges: Program sends the erased value for the rest, Verify compares the named bytes only, and a
// list that names nothing is refused before the writer is touched.
TEST_F(Exports, OnlyTheNamedBytesOfAnImageAreProgrammedAndVerified)
{
    select(3);  // a TK10 part: erased flash reads 0x00
    setImage(0x100);
    const BurnixByteRange named[] = {{0x80, 0x10}, {0x10, 0x10}};
    // The ranges are given out of address order.
    ASSERT_EQ(CallWithImageRanges(Program, &record_, named, 2), 101);
    const std::vector<uint8_t>& flash = sim_.state().target.flash;
    for (size_t i = 0; i < 0x100; ++i) {
        // The named bytes are 0x10–0x1F and 0x80–0x8F; every other byte must read as erased, 0x00.
        const bool isNamed = (i >= 0x10 && i < 0x20) || (i >= 0x80 && i < 0x90);
        ASSERT_EQ(flash[i], isNamed ? image_[i] : 0x00) << "byte " << i;
    }
    EXPECT_EQ(CallWithImageRanges(Verify, &record_, named, 2), 101);
    EXPECT_EQ(status_, 101);
    // 256 − 32 named bytes leaves 224 unnamed, of which one matches, so 223 differ.
    EXPECT_EQ(run(Verify).code, BURNIX_FAIL) << "without ranges every byte is compared";
    // (The image counts up from 0x11, so one unnamed byte, at 0xEF, is 0x00 as erased flash.)
    EXPECT_STREQ(GetLastCallDetail(), "first difference at 0x08000000: expected 0x11, read 0x00; 223 bytes differ");

    const BurnixByteRange beyond[] = {{0x200, 0x10}};
    for (const auto& [ranges, count] :
         {std::pair<const BurnixByteRange*, int32_t>{named, 0}, {nullptr, 1}, {beyond, 1}}) {
        sim_.clearExchanges();
        status_ = 0;
        EXPECT_EQ(CallWithImageRanges(Program, &record_, ranges, count), BURNIX_FAIL);
        EXPECT_EQ(status_, BURNIX_FAIL);
        EXPECT_NE(std::string(GetLastCallDetail()), "");
        EXPECT_TRUE(sim_.exchanges().empty()) << "nothing reached the writer";
    }
}

TEST_F(Exports, DumpWhoseOptionReadFailsKeepsTheFlash)
{
    std::vector<uint8_t> dump(0x18000, 0xEE);
    record_.codeData = dump.data();
    record_.optionFlags[1] = 1;
    // handshake, 96 flash reports, handshake again, then the option read fails
    sim_.setFaults({.failGetFeatureAt = 99});
    EXPECT_EQ(DumpTarget(&record_), 104);
    // 96 reports of 1024 bytes make 0x18000 bytes, all kept even though the option read then
    // failed.
    EXPECT_EQ(record_.codeLength, 0x18000u);
    EXPECT_EQ(dump[0], 0x00);
    EXPECT_EQ(record_.optionFlags[1], 1u) << "a failed option read leaves the flags alone";
}

TEST_F(Exports, OptionsTravelAsTheModelSaysAndComeBack)
{
    select(4);
    record_.optionFlags[2] = 0;  // WDG_SW off
    ASSERT_EQ(run(WriteOptions).code, 101);
    // The block follows the command in one report.
    const auto& log = sim_.exchanges();
    const auto command = std::find_if(log.begin(), log.end(), [](const sim::Exchange& e) {
        return e.kind == sim::ExchangeKind::SetFeature && e.bytes[3] == 0x05 && e.bytes[4] == 0x02;
    });
    ASSERT_NE(command, log.end());
    // The command report carries 0x07F8 little-endian in bytes 13 and 14.
    EXPECT_EQ(command->bytes[13] | command->bytes[14] << 8, 0x07F8);
    // The block is taken from bytes 1 to 16 of the report right after the command.
    const std::vector<uint8_t> block(std::next(command)->bytes.begin() + 1, std::next(command)->bytes.begin() + 17);
    EXPECT_EQ(block, (std::vector<uint8_t>{0xA5, 0x5A, 0xFE, 0x01, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                           0x00, 0xFF, 0x00}));

    JobRecord readBack{};
    readBack.bodyIndex = 4;
    readBack.statusWord = &status_;
    // Filled with 7 so that untouched flags stand out: only the first five are rewritten, here all
    // to 0.
    std::fill(std::begin(readBack.optionFlags), std::end(readBack.optionFlags), 7u);
    ASSERT_EQ(ReadOptions(&readBack), 101);
    EXPECT_EQ(std::vector<uint32_t>(readBack.optionFlags, readBack.optionFlags + 8),
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 7, 7, 7}));
}

TEST_F(Exports, ARecordWithoutItsImageIsRefused)
{
    // A length with no data is refused by Program, Verify and DumpTarget.
    record_.codeLength = 10;
    record_.codeData = nullptr;
    EXPECT_EQ(Program(&record_), 102);
    EXPECT_EQ(Verify(&record_), 102);
    EXPECT_EQ(DumpTarget(&record_), 102);
    EXPECT_TRUE(sim_.exchanges().empty()) << "the writer is not even opened";
    EXPECT_EQ(Program(nullptr), 102);

    // More image than the part has flash.
    std::vector<uint8_t> large(0x18001, 0x5A);
    record_.codeData = large.data();
    record_.codeLength = static_cast<uint32_t>(large.size());
    EXPECT_EQ(Program(&record_), 102);
    EXPECT_EQ(Verify(&record_), 102);
    EXPECT_TRUE(sim_.exchanges().empty());
    record_.codeLength = 0x18000;
    EXPECT_EQ(Program(&record_), 101);
}

// Something thrown inside a device export (a failed allocation, say) stops at the export: the caller
// gets 102, so does the status word, and the writer is closed.
TEST_F(Exports, NothingThrownCrossesTheExport)
{
    setImage(0x1000);
    int transfers = 0;
    probe_.onTransfer = [&] {
        if (++transfers == 3) throw std::bad_alloc();  // after the handshake's answer
    };
    for (Export exported : {CheckID, Erase, WholeChipErase, BlankCheck, Program, Verify, DumpTarget, ReadOptions,
                            WriteOptions, OffLineMode, ReadOffLineModeInfo}) {
        transfers = 0;
        status_ = 0;
        // Each export turns the throw into 102, in the status word too, and closes the writer.
        EXPECT_EQ(exported(&record_), 102);
        EXPECT_EQ(status_, 102);
        EXPECT_EQ(sim_.openDevices(), 0u);
    }
}

}  // namespace
}  // namespace burnix
