// What the store adds to one passing unit when 8 processes of a station write into it at once: a
// unit's number reserved, then its record written with the number committed in one transaction
// (reserve + settleWithRecord), timed unit by unit in this process while 7 helper processes forked
// from it run the same loop on the same store and lot. The goal: a median under 5 ms.
//
// pause_ms is what every process waits between two units, standing for the next chip's programming:
// 0 runs them flat out, the most contention there can be (each unit then waits for the other 7
// processes' store work: about 8 times what one unit holds the store); 50 is still a busier station
// than a real line, where a unit takes seconds.
//
// Counters: median_ms, p95_ms and max_ms of this process's units; all_units_per_s, the units of all
// 8 processes together per second of the run. The time column is the mean per unit. The PostgreSQL
// store runs against a server of its own on this machine with every commit flushed to disk; the
// SQLite database lies in a temporary folder, its commits flushed too (synchronous FULL).
#include "postgres_server.h"
#include "sample_record.h"
#include "store/production_store.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace burnix;
using bench::sampleRecord;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kHelpers = 7;
constexpr const char* kLot = "LOT7";

// What this process and its helpers share (an anonymous shared mapping made before the fork).
struct Shared {
    std::atomic<int> ready{0};  // helpers with their store open
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::atomic<int64_t> units{0};  // units the helpers settled
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// The store work of one passing unit.
void passUnit(ProductionStore& store, SerialSource& serials, ProductionRecord& record)
{
    const SerialTicket ticket = serials.reserve();
    record.serialNumber = ticket.number;
    serials.settleWithRecord(store, record, ticket, SerialFate::Commit);
}

// A helper process: its own connection, the same loop until told to stop. Never returns.
[[noreturn]] void helper(const std::string& url, std::chrono::milliseconds pause, Shared& shared, pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    int code = 0;
    try {
        auto store = openProductionStore(url);
        auto serials = store->serials(kLot);
        ProductionRecord record = sampleRecord();
        shared.ready.fetch_add(1);
        while (!shared.go.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        while (!shared.stop.load()) {
            passUnit(*store, *serials, record);
            shared.units.fetch_add(1);
            std::this_thread::sleep_for(pause);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "helper %d: %s\n", int(::getpid()), error.what());
        shared.failed.fetch_add(1);
        code = 1;
    }
    ::_exit(code);  // nothing of the parent's (its server, its benchmark state) is torn down here
}

void unitRecordFrom8Processes(benchmark::State& state, const std::string& url)
{
    auto* shared = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) {
        state.SkipWithError("no shared mapping");
        return;
    }
    new (shared) Shared;
    std::fflush(nullptr);
    const std::chrono::milliseconds pause(state.range(0));
    std::vector<pid_t> helpers;
    const pid_t self = ::getpid();
    for (int i = 0; i < kHelpers; ++i) {
        const pid_t child = ::fork();
        if (child == 0) helper(url, pause, *shared, self);
        if (child > 0) helpers.push_back(child);
    }
    const auto endHelpers = [&] {
        shared->stop.store(true);
        shared->go.store(true);
        for (pid_t child : helpers) ::waitpid(child, nullptr, 0);
        helpers.clear();
    };

    std::vector<double> samplesMs;
    try {
        auto store = openProductionStore(url);
        auto serials = store->serials(kLot);
        ProductionRecord record = sampleRecord();
        const int forked = int(helpers.size());
        while (shared->ready.load() + shared->failed.load() < forked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (helpers.size() != size_t(kHelpers) || shared->failed.load() != 0)
            throw StoreError("a helper did not start");
        shared->go.store(true);

        samplesMs.reserve(size_t(state.max_iterations));
        const auto runStart = Clock::now();
        for (auto _ : state) {
            const auto start = Clock::now();
            passUnit(*store, *serials, record);
            const std::chrono::duration<double> took = Clock::now() - start;
            state.SetIterationTime(took.count());
            samplesMs.push_back(took.count() * 1000.0);
            std::this_thread::sleep_for(pause);
        }
        const std::chrono::duration<double> run = Clock::now() - runStart;
        const double helperUnits = double(shared->units.load());
        endHelpers();
        if (shared->failed.load() != 0) throw StoreError("a helper process failed (its message is above)");

        std::sort(samplesMs.begin(), samplesMs.end());
        const auto at = [&](double fraction) {
            return samplesMs[std::min(samplesMs.size() - 1, size_t(fraction * double(samplesMs.size())))];
        };
        state.counters["median_ms"] = at(0.5);
        state.counters["p95_ms"] = at(0.95);
        state.counters["max_ms"] = samplesMs.back();
        state.counters["all_units_per_s"] = (helperUnits + double(samplesMs.size())) / run.count();
    } catch (const std::exception& error) {
        endHelpers();
        state.SkipWithError(error.what());
    }
    ::munmap(shared, sizeof(Shared));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("burnix-unit-record-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        testing::PostgresServer server(true);
        const std::pair<const char*, std::string> urls[] = {
            {"sqlite", "sqlite:" + (dir / "line.db").string()},
            {"postgresql", server.createDatabase("bench")},
        };
        for (const auto& [name, url] : urls) {
            openProductionStore(url);  // the schema, made once before 8 processes open the store
            for (const int pauseMs : {0, 50})
                benchmark::RegisterBenchmark((std::string("BM_UnitRecord8Processes/") + name).c_str(),
                                             unitRecordFrom8Processes, url)
                    ->Arg(pauseMs)
                    ->ArgName("pause_ms")
                    ->Iterations(pauseMs == 0 ? 1000 : 300)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    fs::remove_all(dir);
    return 0;
}
