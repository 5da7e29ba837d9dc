// A station for the store's tests: programs units of one lot as a production run does (reserve a
// number, program, record the unit, which commits or releases its number in the same transaction), every n-th unit failing,
// until it has the number of passing units asked for. Prints "pass N" or "fail N" per unit as soon as
// its record is stored. With "hold" it then reserves one more number, prints "holding N" and waits
// to be killed.
//   store_station URL LOT PASSES FAIL_EVERY LEASE_SECONDS [hold]
#include "store/production_store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: store_station URL LOT PASSES FAIL_EVERY LEASE_SECONDS [hold]\n");
        return 64;
    }
    const std::string lot = argv[2];
    const long passes = std::atol(argv[3]);
    const long failEvery = std::atol(argv[4]);
    try {
        burnix::StoreOptions options;
        options.station = "station-" + std::to_string(::getpid());
        options.lease = std::chrono::seconds(std::atol(argv[5]));
        auto store = burnix::openProductionStore(argv[1], burnix::StoreAccess::Write, options);
        auto serials = store->serials(lot, 1);
        long passed = 0;
        for (long unit = 1; passed < passes; ++unit) {
            const burnix::SerialTicket ticket = serials->reserve();
            const uint32_t number = ticket.number;
            const bool fails = failEvery > 0 && unit % failEvery == 0;
            burnix::ProductionRecord record;
            record.time = "2026-03-02T10:00:00.000+00:00";
            record.host = options.station;
            record.command = "auto";
            record.lot = lot;
            record.serialNumber = number;
            record.result = fails ? 102 : 101;
            record.resultText = fails ? "Fail" : "Pass";
            record.detail = fails ? "Verify: data differ" : "";
            record.durationMs = 1000 + static_cast<uint64_t>(unit);
            serials->settleWithRecord(*store, record, ticket,
                                      fails ? burnix::SerialFate::Release : burnix::SerialFate::Commit);
            if (!fails) ++passed;
            std::printf("%s %u\n", fails ? "fail" : "pass", number);
            std::fflush(stdout);
        }
        if (argc > 6 && std::string(argv[6]) == "hold") {
            std::printf("holding %u\n", serials->reserve().number);
            std::fflush(stdout);
            for (;;) ::pause();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "store_station: %s\n", error.what());
        return 1;
    }
    return 0;
}
