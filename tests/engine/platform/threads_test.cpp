// What threads of one process share in the engine: the command-tag generator (each thread its own)
// and the host hooks (registered on one thread while others ask).
#include <burnix/engine.h>

#include "platform/host_hooks.h"
#include "platform/random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace burnix {
namespace {

TEST(TagGenerator, ASeededSequenceIsTheThreadsOwn)
{
    // A project's keys come from the generator seeded with the save time; tags drawn by threads
    // driving writers meanwhile must not slip into them.
    seedRandom(1700000000);
    std::vector<uint32_t> expected(6);
    for (uint32_t& value : expected) value = nextRandom();

    std::atomic<bool> stop = false;
    std::vector<std::thread> drivers;
    for (int i = 0; i < 3; ++i)
        drivers.emplace_back([&] {
            while (!stop) nextTag();
        });
    int disturbed = 0;
    for (int round = 0; round < 2000; ++round) {
        seedRandom(1700000000);
        std::vector<uint32_t> drawn(expected.size());
        for (uint32_t& value : drawn) value = nextRandom();
        if (drawn != expected) ++disturbed;
    }
    stop = true;
    for (std::thread& driver : drivers) driver.join();
    EXPECT_EQ(disturbed, 0);
}

TEST(TagGenerator, ThreadsStartFromDifferentSeeds)
{
    constexpr size_t kThreads = 16;  // a full gang
    std::vector<std::vector<uint8_t>> tags(kThreads);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kThreads; ++i)
        threads.emplace_back([&tags, i] {
            for (int n = 0; n < 16; ++n) tags[i].push_back(nextTag());
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::set(tags.begin(), tags.end()).size(), kThreads);
}

// Two hook sets whose callbacks check that they are called with their own set's context.
struct HookSet {
    int id;
    BurnixHostHooks hooks;
};
std::atomic<int> mismatched = 0;
std::atomic<int> answeredYes = 0, answeredNo = 0;

int answerYes(void* context, const char*)
{
    if (!context || static_cast<HookSet*>(context)->id != 1) ++mismatched;
    ++answeredYes;
    return 1;
}

int answerNo(void* context, const char*)
{
    if (!context || static_cast<HookSet*>(context)->id != 2) ++mismatched;
    ++answeredNo;
    return 0;
}

TEST(HostHooks, AQuestionUsesOneWholeSetWhileAnotherThreadRegisters)
{
    mismatched = answeredYes = answeredNo = 0;
    HookSet yes{1, {}}, no{2, {}};
    yes.hooks = {&yes, answerYes, nullptr, nullptr};
    no.hooks = {&no, answerNo, nullptr, nullptr};

    std::atomic<bool> stop = false;
    std::thread registering([&] {
        while (!stop) {
            SetHostHooks(&yes.hooks);
            SetHostHooks(&no.hooks);
            SetHostHooks(nullptr);
        }
    });
    // Until both sets have answered often enough to have met every moment of a registration.
    int yesAnswers = 0;
    for (int asked = 0; asked < 20000 || answeredYes < 200 || answeredNo < 200; ++asked)
        if (askOperator("Unmatched FW version, Do you want to update ?")) ++yesAnswers;
    stop = true;
    registering.join();

    EXPECT_EQ(mismatched, 0);
    EXPECT_EQ(yesAnswers, answeredYes);  // each answer came from the set that was asked
    EXPECT_FALSE(askOperator("?"));      // none registered at the end
}

}  // namespace
}  // namespace burnix
