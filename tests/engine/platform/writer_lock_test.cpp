// The writer's lock between device calls and probes (the writer list asking for firmware), in memory
// and in lock files: a device call excludes everybody at once, a probe is waited out, and the files
// are made for every operator of the line.
#include "platform/writer_lock.h"

#include "engine/project/project_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace burnix {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Every lock in these tests uses this one key, so two WriterLocks with the same key and file
// compete for the same writer.
constexpr const char* kKey = "serial LOCKTEST";

class WriterLocks : public testing::TestWithParam<bool> {
protected:
    // An empty file name selects the in-memory lock; otherwise the lock is writer.lock in the
    // scratch directory.
    std::string file() const { return GetParam() ? (dir_ / "writer.lock").string() : std::string(); }

    // Gives the lock back from another thread after `after`.
    std::thread releaseLater(WriterLock& lock, std::chrono::milliseconds after)
    {
        // The lock is captured by reference, so the caller must join the thread before the lock
        // goes out of scope; each test joins letGo.
        return std::thread([&lock, after] {
            std::this_thread::sleep_for(after);
            lock.release();
        });
    }

    testing_support::ScratchDir dir_;
};

TEST_P(WriterLocks, ADeviceCallExcludesEveryCallerAtOnce)
{
    WriterLock call;
    ASSERT_EQ(call.acquire(kKey, file(), nullptr), LockOutcome::Held);
    EXPECT_TRUE(heldByDeviceCall(kKey, file()));

    const auto start = SteadyClock::now();
    WriterLock second, probe;
    std::string why;
    // Both a second device call and a probe give up while a device call holds the lock.
    EXPECT_EQ(second.acquire(kKey, file(), &why), LockOutcome::Busy);
    EXPECT_EQ(probe.acquireForProbe(kKey, file(), nullptr), LockOutcome::Busy);
    EXPECT_LT(SteadyClock::now() - start, 500ms);  // no waiting for a device call
    if (GetParam()) {
        // With lock files, the reason names the holding process by id, which here is this process.
        EXPECT_NE(why.find("process " + std::to_string(getpid())), std::string::npos) << why;
    }

    call.release();
    EXPECT_FALSE(heldByDeviceCall(kKey, file()));
    EXPECT_EQ(second.acquire(kKey, file(), nullptr), LockOutcome::Held);
}

TEST_P(WriterLocks, ADeviceCallWaitsOutAProbe)
{
    WriterLock probe;
    ASSERT_EQ(probe.acquireForProbe(kKey, file(), nullptr), LockOutcome::Held);
    EXPECT_FALSE(heldByDeviceCall(kKey, file()));  // a probe is no device call

    // The probe is released after 200 ms. The 150 ms lower bound below leaves room for timer slack
    // while still proving that the call waited.
    std::thread letGo = releaseLater(probe, 200ms);
    const auto start = SteadyClock::now();
    WriterLock call;
    EXPECT_EQ(call.acquire(kKey, file(), nullptr), LockOutcome::Held);
    EXPECT_GE(SteadyClock::now() - start, 150ms);
    letGo.join();

    // Now the call holds it: the next probe gives up at once.
    WriterLock late;
    EXPECT_EQ(late.acquireForProbe(kKey, file(), nullptr), LockOutcome::Busy);
}

TEST_P(WriterLocks, ProbesTakeTurns)
{
    WriterLock first;
    ASSERT_EQ(first.acquireForProbe(kKey, file(), nullptr), LockOutcome::Held);
    std::thread letGo = releaseLater(first, 200ms);
    const auto start = SteadyClock::now();
    WriterLock second;
    EXPECT_EQ(second.acquireForProbe(kKey, file(), nullptr), LockOutcome::Held);
    EXPECT_GE(SteadyClock::now() - start, 150ms);
    letGo.join();
}

INSTANTIATE_TEST_SUITE_P(Places, WriterLocks, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& place) {
                             return place.param ? "InLockFiles" : "InMemory";
                         });

TEST(WriterLockFile, AProbeThatNeverEndsMakesTheCallBusyAfterTheWait)
{
    testing_support::ScratchDir dir;
    const std::string file = (dir / "writer.lock").string();
    WriterLock probe;
    ASSERT_EQ(probe.acquireForProbe(kKey, file, nullptr), LockOutcome::Held);
    const auto start = SteadyClock::now();
    WriterLock call;
    std::string why;
    // A probe that is never released makes the call wait kProbeWaitMs, then answer busy within one
    // more second, with the lock file's path in the reason.
    EXPECT_EQ(call.acquire(kKey, file, &why), LockOutcome::Busy);
    const auto waited = SteadyClock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(kProbeWaitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(kProbeWaitMs) + 1s);
    EXPECT_NE(why.find(file), std::string::npos) << why;
}

TEST(WriterLockFile, MadeForTheWholeLineLessTheUmask)
{
    testing_support::ScratchDir dir;
    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
        const std::string file = (dir / ("writer-" + std::to_string(mask) + ".lock")).string();
        const mode_t previous = umask(mask);
        WriterLock probe, call;
        const LockOutcome probed = probe.acquireForProbe(kKey, file, nullptr);
        // The probe is released before the call, so the call takes the lock at once instead of
        // waiting out the probe.
        probe.release();
        const LockOutcome called = call.acquire(kKey, file, nullptr);
        // The umask is restored before the ASSERTs, because a failing ASSERT returns early and
        // would leave the mask changed.
        umask(previous);
        ASSERT_EQ(probed, LockOutcome::Held);
        ASSERT_EQ(called, LockOutcome::Held);
        for (const std::string& made : {file, file + ".probe"}) {
            struct stat status {};
            ASSERT_EQ(stat(made.c_str(), &status), 0) << made;
            // The mode is 0666 less the mask; for example, umask 022 gives 0644 and 077 gives
            // 0600, both for the lock file and its .probe companion.
            EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << made;
        }
    }
}

}  // namespace
}  // namespace burnix
