/*
 * Registers the serials subcommand and runs it against one of two places that keep serial numbers:
 * a counter file, or a production store opened for writing. Any release or spend decision on one
 * quarantined number is applied first and the list is read afterwards, so the listing already
 * shows its effect. A counter file yields only its quarantined numbers, while a store yields every
 * entry of the lot, cut down to the quarantined ones on request. The result is emitted as JSON or
 * printed as a table.
 */
#include "cli/serials_command.h"

#include "cli/arguments.h"
#include "store/production_store.h"
#include "store/serial_counter.h"

#include <burnix/engine.h>

#include <cstdio>
#include <cstdlib>

namespace burnix::cli {

CLI::App* addSerialsCommand(CLI::App& app, SerialsRequest& into)
{
    auto* serials = app.add_subcommand(
        "serials", "A lot's serial numbers in the production store (--record, --lot), and quarantined numbers");
    serials->add_option("--serial-counter", into.counter, "A counter file instead of a production store");
    serials->add_flag("--quarantined", into.quarantined, "Only the numbers that wait for an operator's decision");
    // wholeNumberIn(0, UINT32_MAX) keeps the given number within the uint32_t field it fills.
    auto* release =
        serials->add_option("--release", into.release, "A quarantined number no chip holds: hand it out again")
            ->transform(wholeNumberIn(0, UINT32_MAX));
    // excludes(release) allows at most one decision per run, which lets runSerials pick whichever
    // of the two is set.
    serials->add_option("--spend", into.spend, "A quarantined number a chip holds: keep it used up")
        ->transform(wholeNumberIn(0, UINT32_MAX))
        ->excludes(release);
    return serials;
}

int runSerials(const GlobalOptions& global, Output& out, const SerialsRequest& request)
{
    // --serial-counter overrides BURNIX_RECORD as --record does.
    std::string url = global.record.value_or("");
    // BURNIX_RECORD is consulted only when neither --record nor --serial-counter is given, so the
    // environment never clashes with a counter file.
    if (!global.record && !request.counter)
        if (const char* fromEnvironment = std::getenv("BURNIX_RECORD")) url = fromEnvironment;
    // Exactly one place must be named. With neither, both sides are true, and with --record plus
    // --serial-counter, both are false, so either case is refused.
    if (url.empty() == !request.counter)
        return out.refuse(kExitUsage,
                          "serials: name one place the numbers are kept: --record URL or --serial-counter FILE");
    // Only a store groups numbers by lot, so the lot is required for a store and not for a counter
    // file.
    if (!request.counter && global.lot.empty()) return out.refuse(kExitUsage, "serials: --lot NAME names the lot");

    std::vector<SerialEntry> entries;
    std::string where;
    try {
        // Since --release and --spend exclude each other, decided is whichever one was given, and
        // a spend maps to SerialFate::Commit.
        const std::optional<uint32_t> decided = request.release ? request.release : request.spend;
        const SerialFate fate = request.release ? SerialFate::Release : SerialFate::Commit;
        if (request.counter) {
            SerialCounter counter(*request.counter, std::nullopt);
            where = *request.counter;
            if (decided) counter.decideQuarantined(*decided, fate);
            // Every number a counter file reports is listed as quarantined, with no station.
            for (uint32_t number : counter.quarantined()) entries.push_back({number, "quarantined", ""});
        } else {
            // The store is opened for writing even when no decision is given.
            auto store = openProductionStore(url, StoreAccess::Write);
            where = store->name();
            if (decided) store->decideQuarantined(global.lot, *decided, fate);
            for (SerialEntry& entry : store->serialEntries(global.lot))
                if (!request.quarantined || entry.state == "quarantined") entries.push_back(std::move(entry));
        }
    } catch (const std::invalid_argument& e) {
        return out.refuse(kExitUsage, withoutPasswordIn(e.what(), url));
    } catch (const StoreError& e) {
        // Store failures here exit with kExitCantCreate, and the password is stripped from the
        // message as in the usage case.
        return out.refuse(kExitCantCreate, withoutPasswordIn(e.what(), url));
    }

    if (out.json()) {
        nlohmann::json list = nlohmann::json::array();
        for (const SerialEntry& entry : entries)
            list.push_back({{"number", entry.number}, {"state", entry.state}, {"station", jsonSafe(entry.station)}});
        out.emit({{"label", "Serials"},
                  {"result", BURNIX_PASS},
                  {"message", TextOf(Text::Pass, out.language())},
                  {"store", jsonSafe(where)},
                  {"lot", jsonSafe(global.lot)},
                  {"serials", list}},
                 0);
        return 0;
    }
    // The decision's confirmation is printed before the list, which is read after the decision
    // took effect.
    if (request.release) std::printf("Serial number %u released: the next unit gets it.\n", *request.release);
    if (request.spend) std::printf("Serial number %u spent.\n", *request.spend);
    if (entries.empty()) {
        // A counter file lists only quarantined numbers, so its empty list reads as no quarantined
        // number even without --quarantined.
        std::printf("%s\n", request.quarantined || request.counter ? "No quarantined serial number."
                                                                   : "The lot has no serial number yet.");
        return 0;
    }
    std::printf("%-10s %-12s %s\n", "NUMBER", "STATE", "STATION");
    for (const SerialEntry& entry : entries)
        std::printf("%-10u %-12s %s\n", entry.number, entry.state.c_str(), jsonSafe(entry.station).c_str());
    return 0;
}

}  // namespace burnix::cli
