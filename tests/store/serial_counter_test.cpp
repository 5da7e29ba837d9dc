#include "store/serial_counter.h"

#include "tests/common/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <mutex>
#include <numeric>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace burnix {
namespace {

using nlohmann::json;
using testing::ScratchFolder;

class SerialCounterFile : public ::testing::Test {
protected:
    SerialCounterFile() : folder_("serial-counter"), path_(folder_.file("sn.json")) {}

    json onDisk() const { return json::parse(testing::readWhole(path_)); }

    // Every number below next is committed or released exactly once; none is reserved any more.
    void expectAccountedFor(std::vector<uint32_t> committed, uint32_t first) const
    {
        const json file = onDisk();
        EXPECT_TRUE(file["reserved"].empty()) << file;
        for (const json& number : file["released"]) committed.push_back(number.get<uint32_t>());
        std::sort(committed.begin(), committed.end());
        std::vector<uint32_t> all(file["next"].get<uint32_t>() - first);
        std::iota(all.begin(), all.end(), first);
        EXPECT_EQ(committed, all);
    }

    ScratchFolder folder_;
    std::string path_;
};

TEST_F(SerialCounterFile, GangThreadsWithFailingUnitsGetEveryNumberOnce)
{
    SerialCounter counter(path_, 1);
    constexpr int kUnits = 150;
    std::atomic<int> units{0};
    std::mutex mutex;
    std::vector<uint32_t> committed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                const uint32_t number = counter.reserve();
                const int unit = units++;
                if (unit >= kUnits || unit % 7 == 6) {  // every 7th unit fails
                    counter.release(number);
                    if (unit >= kUnits) return;
                    continue;
                }
                counter.commit(number);
                std::lock_guard<std::mutex> lock(mutex);
                committed.push_back(number);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(committed.size(), size_t{kUnits - kUnits / 7});
    expectAccountedFor(committed, 1);
    // What failed units gave back went to later units: at most one per thread can be left over.
    EXPECT_LE(onDisk()["released"].size(), 4u);
    // The next run starts with the lowest number left over.
    const json released = onDisk()["released"];
    const uint32_t next = counter.reserve();
    EXPECT_EQ(next, released.empty() ? onDisk()["next"].get<uint32_t>() - 1 : released[0].get<uint32_t>());
}

TEST_F(SerialCounterFile, ProcessesSharingTheFileNeverGetTheSameNumber)
{
    SerialCounter(path_, 1000);
    constexpr int kProcesses = 3;
    constexpr int kUnits = 40;
    const auto children = testing::startProcesses(kProcesses, [&](int p) {
        SerialCounter counter(path_, std::nullopt);
        std::ofstream out(folder_.file("got" + std::to_string(p)));
        for (int unit = 0; unit < kUnits; ++unit) {
            const uint32_t number = counter.reserve();
            counter.commit(number);
            out << number << '\n';
        }
    });
    ASSERT_TRUE(testing::allSucceeded(children));
    ASSERT_EQ(children.size(), size_t{kProcesses});
    std::vector<uint32_t> committed;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(folder_.file("got" + std::to_string(p)));
        for (uint32_t number = 0; in >> number;) committed.push_back(number);
    }
    EXPECT_EQ(committed.size(), size_t{kProcesses * kUnits});
    expectAccountedFor(committed, 1000);
}

TEST_F(SerialCounterFile, TheNumberOfAKilledProcessGoesToTheNextUnit)
{
    SerialCounter counter(path_, 1);
    const uint32_t mine = counter.reserve();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the reservation until killed: the counter is never closed.
        uint32_t number = 0;
        try {
            number = (new SerialCounter(path_, std::nullopt))->reserve();
        } catch (...) {
        }
        (void)!::write(pipeEnds[1], &number, sizeof number);
        for (;;) ::pause();
    }
    ::close(pipeEnds[1]);
    uint32_t theirs = 0;
    ASSERT_EQ(::read(pipeEnds[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    ::close(pipeEnds[0]);
    EXPECT_EQ(theirs, mine + 1);

    // While the child lives its number is taken.
    const uint32_t other = counter.reserve();
    EXPECT_EQ(other, theirs + 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    EXPECT_EQ(counter.reserve(), theirs);
    counter.commit(mine);
    counter.commit(other);
    counter.commit(theirs);
    expectAccountedFor({mine, other, theirs}, 1);
}

TEST_F(SerialCounterFile, StartValueAndTheEndOfTheNumbers)
{
    EXPECT_THROW(SerialCounter(path_, std::nullopt), StoreError);
    {
        SerialCounter counter(path_, 4294967293u);
        EXPECT_EQ(counter.reserve(), 4294967293u);
        EXPECT_EQ(counter.reserve(), 4294967294u);
        EXPECT_THROW(counter.reserve(), StoreError);
        counter.commit(4294967294u);
        // Not committed: given back when the counter is closed.
    }
    // An existing file keeps its numbers whatever start is given.
    SerialCounter again(path_, 1);
    EXPECT_EQ(again.reserve(), 4294967293u);
    // Only a number this process holds can be committed or released.
    EXPECT_THROW(again.commit(4294967294u), StoreError);
    EXPECT_THROW(again.release(5), StoreError);
}

TEST_F(SerialCounterFile, ADamagedFileIsRefusedAndLeftAsItIs)
{
    const std::string cases[] = {
        "",
        "{\"format\":1,\"next\":",
        "[1,2]",
        R"({"next":7})",
        R"({"format":2,"next":7})",
        R"({"format":1})",
        R"({"format":1,"next":-1})",
        R"({"format":1,"next":4294967296})",
        R"({"format":1,"next":1e30})",
        R"({"format":1,"next":7.5})",
        R"({"format":1,"next":"7"})",
        R"({"format":1,"next":7,"released":3})",
        R"({"format":1,"next":7,"released":[7]})",
        R"({"format":1,"next":7,"released":[2,2]})",
        R"({"format":1,"next":7,"released":[-2]})",
        R"({"format":1,"next":7,"reserved":[{"number":3,"host":"h"}]})",
        R"({"format":1,"next":7,"reserved":[{"number":3,"pid":0,"host":"h"}]})",
        R"({"format":1,"next":7,"released":[3],"reserved":[{"number":3,"pid":12,"host":"h"}]})",
    };
    for (const std::string& text : cases) {
        testing::writeWhole(path_, text);
        try {
            SerialCounter counter(path_, 1);
            ADD_FAILURE() << text << " was taken";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find(path_ + " is damaged ("), std::string::npos) << error.what();
        }
        EXPECT_EQ(testing::readWhole(path_), text);
    }

    // Damaged after it was opened: the next reserve refuses and does not touch it either.
    testing::writeWhole(path_, R"({"format":1,"next":7})");
    SerialCounter counter(path_, 1);
    testing::writeWhole(path_, R"({"format":1,"next":0.5})");
    EXPECT_THROW(counter.reserve(), StoreError);
    EXPECT_EQ(testing::readWhole(path_), R"({"format":1,"next":0.5})");
}

}  // namespace
}  // namespace burnix
