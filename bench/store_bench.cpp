// Units per second into each production store from 8 threads at once, as a gang of 8 writers on one
// station sends them: each unit reserves its serial number and writes its record, which commits the
// number. 1000 / items_per_second is what the store adds to a unit, in ms, with 8 writers busy (the
// goal: under 5 ms, nothing beside a programming cycle); the real time is the same figure per thread. The PostgreSQL store runs against a server of its own started
// on this machine, with every commit flushed to disk like the others.
#include "postgres_server.h"
#include "store/production_store.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace burnix;
namespace fs = std::filesystem;

struct Target {
    std::unique_ptr<ProductionStore> store;
    std::unique_ptr<SerialSource> serials;
};

ProductionRecord sampleRecord()
{
    ProductionRecord record;
    record.time = "2026-03-02T10:00:00.000+01:00";
    record.host = "line-3-station-2";
    record.programVersion = "burnix 1.2.0";
    record.engineVersion = "1.2.0.0";
    record.writerSerial = "BX1000042";
    record.writerFirmware = "main 0x00030000 sub 0x3009";
    record.part = "TK10-B4";
    record.chipId = 0x4A0F0004;
    record.command = "auto";
    record.lot = "LOT7";
    record.imageFile = "app.hex";
    record.imageLength = 262144;
    record.imageChecksum = 0xBEEF;
    record.imageSha256 = std::string(64, 'a');
    record.optionWords = {0xFFFFFFFF, 0x0000FFFF};
    record.serialText = "LOT7-";
    record.result = 101;
    record.resultText = "Pass";
    record.durationMs = 4210;
    return record;
}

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
