// Host overhead of the long device exports against the simulated writer, and how closely a whole
// Auto cycle follows the simulator's timing model.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "link/hid_backend.h"
#include "sim/simulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <numeric>
#include <vector>

namespace {

using namespace burnix;

constexpr int kTk10B4 = 3;  // 256 KiB of flash

struct Bench {
    explicit Bench(bool timing) : image(256 * 1024)
    {
        std::iota(image.begin(), image.end(), uint8_t{1});
        sim.state() = sim::defaultState(kTk10B4);
        sim.state().timing.enabled = timing;
        setBackend(&sim);
        record.bodyIndex = kTk10B4;
        record.statusWord = &status;
        record.codeData = image.data();
        record.codeLength = static_cast<uint32_t>(image.size());
        record.autoStepMask = 0x1F;
    }
    ~Bench() { setBackend(nullptr); }

    sim::Simulator sim;
    std::vector<uint8_t> image;
    JobRecord record{};
    int16_t status = 0;
};

void hostOverhead(benchmark::State& state, uint16_t (*exported)(JobRecord*))
{
    Bench bench(false);
    Program(&bench.record);
    for (auto _ : state)
        if (exported(&bench.record) != BURNIX_PASS) state.SkipWithError("the export failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.image.size()));
}

void BM_Program256KiB(benchmark::State& state) { hostOverhead(state, Program); }
void BM_Verify256KiB(benchmark::State& state) { hostOverhead(state, Verify); }
BENCHMARK(BM_Program256KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Verify256KiB)->Unit(benchmark::kMillisecond);

// The Auto steps of the default mask, with the timing model on and the real clock: the wall time
// against what the model charged, as a percentage over.
void BM_AutoCycleWithTimingModel(benchmark::State& state)
{
    Bench bench(true);
    double overPercent = 0;
    for (auto _ : state) {
        const uint64_t chargedBefore = bench.sim.chargedUs();
        const auto start = std::chrono::steady_clock::now();
        for (auto step : {WholeChipErase, BlankCheck, Program, Verify, WriteOptions})
            if (step(&bench.record) != BURNIX_PASS) state.SkipWithError("a step failed");
        const double wallUs =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        const double chargedUs = static_cast<double>(bench.sim.chargedUs() - chargedBefore);
        overPercent = (wallUs - chargedUs) * 100.0 / chargedUs;
        state.counters["charged_s"] = chargedUs / 1e6;
    }
    state.counters["over_model_pct"] = overPercent;
}
BENCHMARK(BM_AutoCycleWithTimingModel)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
