// Gang programming: N simulated writers with the timing model on, each driven by its own thread
// through Program and Verify of a 256 KiB image. Units per second, and that rate against N times the
// rate of one writer (the host must not be what limits a gang).
#include <burnix/engine.h>

#include "link/hid_backend.h"
#include "sim/simulator_rack.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace burnix;

constexpr int kTk10B4 = 3;  // 256 KiB of flash

double unitsPerSecond(size_t writers, int rounds)
{
    sim::WriterState initial = sim::defaultState(kTk10B4);
    initial.timing.enabled = true;
    auto rack = sim::SimulatorRack::inMemory(writers, initial);
    setBackend(rack.get());
    std::vector<uint8_t> image(256 * 1024);
    std::iota(image.begin(), image.end(), uint8_t{7});
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> threads;
        for (size_t w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                SelectWriter(sim::rackSerial(w).c_str());
                std::vector<uint8_t> copy = image;
                JobRecord record{};
                int16_t status = 0;
                record.bodyIndex = kTk10B4;
                record.statusWord = &status;
                record.codeData = copy.data();
                record.codeLength = static_cast<uint32_t>(copy.size());
                if (Program(&record) != BURNIX_PASS || Verify(&record) != BURNIX_PASS) failed = true;
            });
        for (std::thread& thread : threads) thread.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setBackend(nullptr);
    return failed ? 0.0 : static_cast<double>(writers) * rounds / seconds;
}

void BM_GangProgramVerify256KiB(benchmark::State& state)
{
    const auto writers = static_cast<size_t>(state.range(0));
    static const double single = unitsPerSecond(1, 2);
    double rate = 0;
    for (auto _ : state) rate = unitsPerSecond(writers, 1);
    if (rate == 0) state.SkipWithError("a unit failed");
    state.counters["units_per_s"] = rate;
    state.counters["vs_N_x_one"] = rate / (single * static_cast<double>(writers));
}
BENCHMARK(BM_GangProgramVerify256KiB)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
