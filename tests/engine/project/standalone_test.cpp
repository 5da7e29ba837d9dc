// Stand-alone production on the simulated writer: a project downloaded through OffLineMode, cycles
// run by the writer on its own, and the progress read back through ReadOffLineModeInfo.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "platform/clock.h"
#include "sim/simulator.h"
#include "sim/standalone.h"
#include "support/fake_hid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace burnix {
namespace {

using namespace testing_support;
using sim::CycleOutcome;

class StandAlone : public testing::Test {
protected:
    // Here sim_ itself is the backend, with no intercepting layer in between.
    StandAlone() : scoped_(sim_) {}

    // Downloads a TK10-B1 project: the Auto steps, serial numbering with auto increment, a limit.
    void download(uint8_t steps, uint16_t maxCounter, uint8_t serialFlags = 0x03)
    {
        // Starts from part 0's default writer state, so each download replaces any earlier project
        // and counter.
        sim_.state() = sim::defaultState(0);
        image_.assign(0x2000, 0);
        // The 0x2000 image bytes are 7i + 1, truncated to 8 bits, so they differ from the
        // zero-filled blank target.
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 7 + 1);
        JobRecord r{};
        r.bodyIndex = 0;
        r.statusWord = &status_;
        r.optionFlags[4] = 1;  // IWDG_EN
        r.codeData = image_.data();
        r.codeLength = static_cast<uint32_t>(image_.size());
        r.autoStepMask = steps;
        r.serialFlags = serialFlags;
        r.serialAddress = 0x1000;  // inside the image: the serial number replaces those bytes
        std::memset(r.serialString, 0xFF, 12);
        std::memcpy(r.serialString, "SN-", 3);
        r.serialNumber = 0x00A0;
        r.maxCounter = maxCounter;
        ASSERT_EQ(OffLineMode(&r), BURNIX_PASS);
        // Part 0 has 32 option words; the words the record turns into are what each cycle must
        // leave in the target.
        words_.resize(32);
        FlagsToWords(r, words_);
    }

    JobRecord info()
    {
        JobRecord r{};
        r.bodyIndex = -1;
        r.statusWord = &status_;
        EXPECT_EQ(ReadOffLineModeInfo(&r), BURNIX_PASS);
        return r;
    }

    std::vector<uint8_t> serialAt(uint32_t address)
    {
        const auto& flash = sim_.state().target.flash;
        return {flash.begin() + address, flash.begin() + address + 16};
    }

    // The expected 16-byte serial field is the 12-byte string ("SN-" padded with 0xFF) followed by
    // the number little-endian. For example, 0xA1 gives A1 00 00 00.
    static std::vector<uint8_t> serial(uint32_t number)
    {
        return {'S',
                'N',
                '-',
                0xFF,
                0xFF,
                0xFF,
                0xFF,
                0xFF,
                0xFF,
                0xFF,
                0xFF,
                0xFF,
                uint8_t(number),
                uint8_t(number >> 8),
                uint8_t(number >> 16),
                uint8_t(number >> 24)};
    }

    ScopedVirtualClock clock_;
    sim::Simulator sim_;
    ScopedBackend scoped_;
    int16_t status_ = 0;
    std::vector<uint8_t> image_;
    std::vector<uint32_t> words_;
};

TEST_F(StandAlone, CyclesProgramCountAndStepTheSerialNumber)
{
    download(0x1F, 2);
    auto& target = sim_.state().target;
    for (uint32_t cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // A fresh blank target for each cycle, like a new part placed on the writer.
        target = sim::blankTarget(0);
        target.flash[0x15000] = 0x5A;  // a used part: the whole-chip erase clears it
        const sim::CycleResult result = sim::runStandAloneCycle(sim_.state());
        ASSERT_EQ(result.outcome, CycleOutcome::Pass) << sim::describe(result.outcome);
        EXPECT_EQ(result.counter, cycle + 1);
        EXPECT_EQ(result.serialNumber, 0xA0 + cycle);
        // The image lands everywhere except 0x1000..0x100F, which hold the serial field.
        EXPECT_TRUE(std::equal(image_.begin(), image_.begin() + 0x1000, target.flash.begin()));
        EXPECT_EQ(serialAt(0x1000), serial(0xA0 + cycle));
        EXPECT_TRUE(std::equal(image_.begin() + 0x1010, image_.end(), target.flash.begin() + 0x1010));
        // After the erase the simulated target reads 0x00 at 0x15000, like the blank target.
        EXPECT_EQ(target.flash[0x15000], 0x00);
        EXPECT_EQ(target.optionWords, words_);
    }

    const JobRecord read = info();
    // Two cycles with a limit of 2: the counter is 2, and the number has stepped from 0xA0 past
    // 0xA1.
    EXPECT_EQ(read.currentCounter, 2);
    EXPECT_EQ(read.currentNumber, 0xA2u) << "the number to use next";
    EXPECT_EQ(read.maxCounter, 2);

    target = sim::blankTarget(0);
    // A third cycle finds the counter at the limit and does nothing.
    const sim::CycleResult refused = sim::runStandAloneCycle(sim_.state());
    EXPECT_EQ(refused.outcome, CycleOutcome::CounterExhausted);
    EXPECT_EQ(refused.counter, 2);
    EXPECT_TRUE(std::all_of(target.flash.begin(), target.flash.end(), [](uint8_t b) { return b == 0; }))
        << "a refused cycle touches no target";
}

TEST_F(StandAlone, NoLimitAndFixedNumber)
{
    // A max counter of 0 means no limit, and flags 0x01 keep the number at 0xA0.
    download(0x04, 0, 0x01);  // program only; numbering without increment; max counter 0
    for (int cycle = 0; cycle < 3; ++cycle) {
        const sim::CycleResult result = sim::runStandAloneCycle(sim_.state());
        ASSERT_EQ(result.outcome, CycleOutcome::Pass);
        EXPECT_EQ(result.serialNumber, 0xA0u);
    }
    const JobRecord read = info();
    EXPECT_EQ(read.currentCounter, 3);
    EXPECT_EQ(read.currentNumber, 0xA0u);

    std::span<uint8_t> stored(sim_.state().offLine.info);
    // The counter bytes at 53 are edited without a checksum fix; the counter lies outside the
    // checksum, so the block is still taken and the counter at 65535 refuses the cycle.
    stored[53] = stored[54] = 0xFF;  // 65535 cycles: the counter cannot go on
    EXPECT_EQ(sim::runStandAloneCycle(sim_.state()).outcome, CycleOutcome::CounterExhausted);
}

// Cycles that cannot run or fail: nothing is counted and the number is not used up.
TEST_F(StandAlone, FailuresAreNotCounted)
{
    struct Case {
        const char* name;
        uint8_t steps;
        std::function<void(sim::WriterState&)> setUp;
        CycleOutcome expected;
        // The bit of the step mask whose step failed; it stays 0 for outcomes where no step
        // failed.
        uint8_t failedStep = 0;
    };
    // Mask 0x3E lacks bit 0, which 0x1F has, so a locked part stays locked and is refused. A
    // shorter image no longer matches the block. With mask 0x06, the byte set at 7 makes step 0x02
    // fail.
    const Case cases[] = {
        {"no project", 0x1F, [](auto& s) { s.offLine.info.fill(0xFF); }, CycleOutcome::NoProject},
        {"damaged block", 0x1F, [](auto& s) { s.offLine.info[30] ^= 1; }, CycleOutcome::BadProject},
        {"image not the stored one", 0x1F, [](auto& s) { s.offLine.image.pop_back(); }, CycleOutcome::BadProject},
        {"writer in its loader", 0x1F, [](auto& s) { s.mode = sim::WriterMode::Loader; }, CycleOutcome::WriterNotReady},
        {"no target", 0x1F, [](auto& s) { s.target.present = false; }, CycleOutcome::NoTarget},
        {"other part", 0x1F, [](auto& s) { s.target = sim::blankTarget(4); }, CycleOutcome::WrongTarget},
        {"locked without whole-chip erase", 0x3E, [](auto& s) { sim::lockTarget(s.target); },
         CycleOutcome::TargetLocked},
        {"not blank", 0x06, [](auto& s) { s.target.flash[7] = 1; }, CycleOutcome::StepFailed, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        download(c.steps, 10);
        c.setUp(sim_.state());
        // Snapshot taken to show that neither the counter nor the number was written.
        const auto stored = sim_.state().offLine.info;
        const sim::CycleResult result = sim::runStandAloneCycle(sim_.state());
        EXPECT_EQ(result.outcome, c.expected) << sim::describe(result.outcome);
        EXPECT_EQ(result.failedStep, c.failedStep);
        EXPECT_EQ(result.counter, 0);
        EXPECT_FALSE(result.serialNumber);
        EXPECT_EQ(sim_.state().offLine.info, stored) << "neither counter nor number moved";
    }

    // A locked part is unlocked by the project's whole-chip erase.
    download(0x1F, 10);
    sim::lockTarget(sim_.state().target);
    EXPECT_EQ(sim::runStandAloneCycle(sim_.state()).outcome, CycleOutcome::Pass);
    EXPECT_FALSE(sim::isLocked(sim_.state().target));
}

}  // namespace
}  // namespace burnix
