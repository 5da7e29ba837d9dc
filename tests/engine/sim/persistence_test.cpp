// The persistent simulator: its state survives from one instance (process) to the next.
#include "sim_host.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

namespace burnix::sim::testing {
namespace {

namespace fs = std::filesystem;
using namespace protocol;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SimPersistence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own directory from the run's random seed and the test name. It is
        // emptied first so no earlier files get loaded.
        dir = fs::temp_directory_path() /
              ("burnix-sim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void overwrite(const std::string& name, const std::string& text)
    {
        // Opened in binary mode with truncation, so the text replaces the whole file.
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
    }

    ScopedVirtualClock clock;
    fs::path dir;
};

TEST_F(SimPersistence, WhatOneInstanceProgramsTheNextReadsBack)
{
    const std::vector<uint8_t> image = sequence(5000);
    {
        auto first = Simulator::persistent(dir);
        first->state().subVersion = 0x0102;
        Host host(*first);
        ASSERT_EQ(host.attachPart(0), kStatusDone);
        ASSERT_EQ(host.write(ProgramFlash, image), kStatusDone);
        ASSERT_EQ(host.write(WriteOffLineInfo, sequence(191)), kStatusDone);
    }  // closed: saved
    // The first simulator saved its files when it was destroyed at the end of the block.
    EXPECT_TRUE(fs::exists(dir / "state.json"));

    // A new instance on the same directory sees the old sub version, the programmed flash and the
    // first 191 info bytes.
    auto second = Simulator::persistent(dir);
    EXPECT_EQ(second->state().subVersion, 0x0102);
    Host host(*second);
    ASSERT_EQ(host.attachPart(0), kStatusDone);
    EXPECT_EQ(host.read(ReadFlash, 5000), image);
    const std::vector<uint8_t> info = host.read(ReadOffLineInfo, 256);
    ASSERT_EQ(info.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(info.begin(), info.begin() + 191), sequence(191));
    EXPECT_TRUE(second->persistenceError().empty());
}

TEST_F(SimPersistence, AProcessThatStopsMidUpdateLeavesTheLoaderBehind)
{
    {
        auto first = Simulator::persistent(dir);
        Host host(*first);
        std::vector<uint8_t> enter = packet(EnterUpdate, 7);
        enter[4] = 0x00;
        enter[5] = 0x86;
        ASSERT_TRUE(host.sendPacket(enter));
    }
    // Loader mode itself is saved. The new instance therefore enumerates the loader product ID at
    // once, with no boot wait on the clock.
    auto second = Simulator::persistent(dir);
    EXPECT_EQ(second->state().mode, WriterMode::Loader);
    ASSERT_THAT(second->enumerate(), ElementsAre(kSimulatorPath));
    EXPECT_EQ(second->open(kSimulatorPath)->attributes().productId, kLoaderProductId);
}

TEST_F(SimPersistence, DamagedFilesFallBackToAFreshWriter)
{
    struct Case {
        const char* what;
        const char* file;
        std::string content;
    };
    // Empty content marks the case built below: the saved state.json with the text 0x0102 replaced
    // by a value that is not hex.
    const Case cases[] = {
        {"not JSON", "state.json", "{ this is not"},
        {"version not hex", "state.json", ""},  // filled in below
        {"truncated flash", "flash.bin", std::string(100, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh save for every case, so each kind of damage starts from intact files.
        fs::remove_all(dir);
        {
            auto writer = Simulator::persistent(dir);
            writer->state().subVersion = 0x0102;
            Host host(*writer);
        }
        std::string content = c.content;
        if (content.empty()) {
            std::ifstream in(dir / "state.json");
            content.assign(std::istreambuf_iterator<char>(in), {});
            content.replace(content.find("0x0102"), 6, "0xZZ");
        }
        overwrite(c.file, content);

        std::string error;
        // Damage gives nullopt with an error containing "damaged". persistent() then falls back to
        // the defaults: the default sub version and flash of 0x00.
        EXPECT_EQ(loadState(dir, &error), std::nullopt);
        EXPECT_THAT(error, HasSubstr("damaged"));

        auto writer = Simulator::persistent(dir);
        EXPECT_THAT(writer->persistenceError(), HasSubstr("damaged"));
        EXPECT_EQ(writer->state().subVersion, kSubFirmwareVersion);
        Host host(*writer);
        ASSERT_EQ(host.attachPart(0), kStatusDone);
        EXPECT_THAT(host.read(ReadFlash, 1024), Each(0x00));
    }
}

TEST_F(SimPersistence, NothingSavedYetIsNotAnError)
{
    // Preset so the test shows loadState clears the error when nothing is saved.
    std::string error = "stale";
    EXPECT_EQ(loadState(dir, &error), std::nullopt);
    EXPECT_THAT(error, IsEmpty());
}

TEST(SimStateDirectory, FollowsTheEnvironment)
{
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    // The three variables are saved here and put back at the end. EXPECT failures do not stop the
    // test before that.
    for (const char* name : {"BURNIX_SIM_DIR", "XDG_STATE_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }

    ::setenv("HOME", "/home/op", 1);
    ::setenv("XDG_STATE_HOME", "/xdg", 1);
    ::setenv("BURNIX_SIM_DIR", "/sim", 1);
    // BURNIX_SIM_DIR is used as it stands and wins over the others. Without it, XDG_STATE_HOME
    // gets burnix/simulator appended, and without that, HOME gets .local/state/burnix/simulator.
    EXPECT_EQ(defaultStateDir(), fs::path("/sim"));
    ::unsetenv("BURNIX_SIM_DIR");
    EXPECT_EQ(defaultStateDir(), fs::path("/xdg/burnix/simulator"));
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(defaultStateDir(), fs::path("/home/op/.local/state/burnix/simulator"));

    for (const Saved& s : saved) {
        if (s.value)
            ::setenv(s.name.c_str(), s.value->c_str(), 1);
        else
            ::unsetenv(s.name.c_str());
    }
}

}  // namespace
}  // namespace burnix::sim::testing
