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

    // Every number below next is committed, released or quarantined exactly once; none is reserved
    // any more.
    void expectAccountedFor(std::vector<uint32_t> committed, uint32_t first) const
    {
        const json file = onDisk();
        EXPECT_TRUE(file["reserved"].empty()) << file;
        for (const json& number : file["released"]) committed.push_back(number.get<uint32_t>());
        for (const json& number : file.value("quarantined", json::array())) committed.push_back(number.get<uint32_t>());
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
                const SerialTicket ticket = counter.reserve();
                const int unit = units++;
                if (unit >= kUnits || unit % 7 == 6) {  // every 7th unit fails
                    counter.settle(ticket, SerialFate::Release);
                    if (unit >= kUnits) return;
                    continue;
                }
                counter.settle(ticket, SerialFate::Commit);
                std::lock_guard<std::mutex> lock(mutex);
                committed.push_back(ticket.number);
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
    const uint32_t next = counter.reserve().number;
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
            const SerialTicket ticket = counter.reserve();
            counter.settle(ticket, SerialFate::Commit);
            out << ticket.number << '\n';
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

TEST_F(SerialCounterFile, TheNumberOfAKilledProcessIsQuarantinedForAnOperator)
{
    SerialCounter counter(path_, 1);
    const SerialTicket mine = counter.reserve();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the reservation until killed: the counter is never closed.
        uint32_t number = 0;
        try {
            number = (new SerialCounter(path_, std::nullopt))->reserve().number;
        } catch (...) {
        }
        (void)!::write(pipeEnds[1], &number, sizeof number);
        for (;;) ::pause();
    }
    ::close(pipeEnds[1]);
    uint32_t theirs = 0;
    ASSERT_EQ(::read(pipeEnds[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    ::close(pipeEnds[0]);
    EXPECT_EQ(theirs, mine.number + 1);

    // While the child lives its number is taken.
    const SerialTicket other = counter.reserve();
    EXPECT_EQ(other.number, theirs + 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // The killed process may have programmed its number: it is never handed out by itself.
    const SerialTicket next = counter.reserve();
    EXPECT_EQ(next.number, other.number + 1);
    EXPECT_EQ(counter.quarantined(), std::vector<uint32_t>{theirs});
    // An operator who finds no chip with it releases it; the next unit gets it.
    counter.decideQuarantined(theirs, SerialFate::Release);
    EXPECT_THROW(counter.decideQuarantined(theirs, SerialFate::Release), StoreError);
    const SerialTicket again = counter.reserve();
    EXPECT_EQ(again.number, theirs);
    for (const SerialTicket& ticket : {mine, other, next, again}) counter.settle(ticket, SerialFate::Commit);
    expectAccountedFor({mine.number, other.number, next.number, again.number}, 1);
}

TEST_F(SerialCounterFile, StartValueAndTheEndOfTheNumbers)
{
    EXPECT_THROW(SerialCounter(path_, std::nullopt), StoreError);
    SerialTicket last;
    {
        SerialCounter counter(path_, 4294967292u);
        const SerialTicket first = counter.reserve();
        EXPECT_EQ(first.number, 4294967292u);
        counter.settle(first, SerialFate::Release);
        EXPECT_EQ(counter.reserve().number, 4294967292u);
        EXPECT_EQ(counter.reserve().number, 4294967293u);
        last = counter.reserve();
        EXPECT_EQ(last.number, 4294967294u);
        EXPECT_THROW(counter.reserve(), StoreError);
        counter.settle(last, SerialFate::Commit);
        // Never settled: they may be in chips, so closing the counter quarantines them.
    }
    EXPECT_EQ(onDisk()["quarantined"], json::array({4294967292u, 4294967293u}));
    // An existing file keeps its numbers whatever start is given.
    SerialCounter again(path_, 1);
    EXPECT_THROW(again.reserve(), StoreError);
    // Only a reservation this process holds can be settled.
    EXPECT_THROW(again.settle(last, SerialFate::Commit), StoreError);
    EXPECT_THROW(again.settle({5, "x"}, SerialFate::Release), StoreError);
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
        R"({"format":1,"next":7,"released":[3],"quarantined":[3]})",
        R"({"format":1,"next":7,"quarantined":[9]})",
        R"({"format":1,"next":7,"reserved":[{"number":3,"pid":12,"host":"h","token":5}]})",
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
