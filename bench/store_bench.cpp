// Units per second into each production store from 8 threads at once, as a gang of 8 writers on one
// station sends them: each unit reserves its serial number and writes its record, which commits the
// number. 1000 / items_per_second is what the store adds to a unit, in ms, with 8 writers busy (the
// goal: under 5 ms, nothing beside a programming cycle); the real time is the same figure per thread. The PostgreSQL store runs against a server of its own started
// on this machine, with every commit flushed to disk like the others.
#include "postgres_server.h"
#include "sample_record.h"
#include "store/production_store.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace burnix;
using bench::sampleRecord;
namespace fs = std::filesystem;

struct Target {
    std::unique_ptr<ProductionStore> store;
    std::unique_ptr<SerialSource> serials;
};

void unitsIntoStore(benchmark::State& state, Target* target)
{
    ProductionRecord record = sampleRecord();
    for (auto _ : state) {
        const SerialTicket ticket = target->serials->reserve();
        record.serialNumber = ticket.number;
        target->serials->settleWithRecord(*target->store, record, ticket, SerialFate::Commit);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("burnix-store-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        testing::PostgresServer server(true);
        const std::pair<const char*, std::string> urls[] = {
            {"jsonl", "jsonl:" + (dir / "prod.jsonl").string()},
            {"sqlite", "sqlite:" + (dir / "line.db").string()},
            {"postgresql", server.createDatabase("bench")},
        };
        std::vector<std::unique_ptr<Target>> targets;
        for (const auto& [name, url] : urls) {
            auto target = std::make_unique<Target>();
            target->store = openProductionStore(url);
            target->serials = target->store->serials("LOT7");
            benchmark::RegisterBenchmark((std::string("BM_UnitsInto/") + name).c_str(), unitsIntoStore, target.get())
                ->Threads(8)
                ->UseRealTime()
                ->MinTime(3.0)
                ->Unit(benchmark::kMillisecond);
            targets.push_back(std::move(target));
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    fs::remove_all(dir);
    return 0;
}
