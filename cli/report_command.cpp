/*
 * Registers the report subcommand and runs it. runReport first turns the --since and --until texts
 * into millisecond bounds of a RecordQuery and checks any HTML target. It then opens the store and
 * builds one ProductionReport from it. That single report is rendered in one output mode: JSON
 * fields carrying the spool count and elapsed time, CSV tables, or plain text, with the HTML page
 * written in JSON or text mode. Every store or argument error is shown with the password taken out
 * of the URL first.
 */
#include "cli/report_command.h"

#include "cli/code_input.h"
#include "cli/production.h"
#include "store/production_report.h"
#include "store/time_text.h"

#include <burnix/engine.h>

#include <chrono>
#include <cstdio>

namespace burnix::cli {

CLI::App* addReportCommand(CLI::App& app, ReportRequest& into)
{
    auto* report = app.add_subcommand(
        "report", "Production report from a production store: units, yield, failures, serial numbers, cycle time");
    // envname lets BURNIX_RECORD fill the option when --record is absent, which also satisfies
    // required().
    report->add_option("--record", into.record, "The store: jsonl:PATH, sqlite:PATH or postgresql://...")
        ->envname("BURNIX_RECORD")
        ->required();
    report->add_option("--lot", into.lot, "Only this lot");
    report->add_option("--since", into.since, "Only units from this time on: 2026-03-02 or 2026-03-02T08:00[+01:00]");
    report->add_option("--until", into.until, "Only units before this time");
    auto* csv = report->add_flag("--csv", into.csv, "The figures as CSV tables on standard output");
    // excludes(csv) makes CLI11 refuse --html and --csv given together.
    report->add_option("--html", into.html, "Also write the report as a self-contained HTML page")->excludes(csv);
    return report;
}

int runReport(Output& out, const ReportRequest& request)
{
    const auto start = std::chrono::steady_clock::now();
    // Both modes write their whole result to standard output, so allowing both would mix two
    // formats on one stream.
    if (request.csv && out.json()) return out.refuse(kExitUsage, "--csv and --json each want standard output");
    // Both time bounds start empty and stay unset unless the loop below fills them.
    RecordQuery query{request.lot, {}, {}};
    // Each tuple holds the option's name for the message, its text and the bound it fills, so one
    // body serves both options.
    for (auto [option, text, into] : {std::tuple{"--since", &request.since, &query.sinceMs},
                                      std::tuple{"--until", &request.until, &query.untilMs}}) {
        if (!*text) continue;
        *into = store::parseIsoTime(**text);
        // parseIsoTime returns an empty optional for text it cannot read, and the refusal lists
        // the forms it accepts.
        if (!*into)
            return out.refuse(kExitUsage, std::string(option) + ": '" + **text + "' is not a time",
                              "use 2026-03-02, 2026-03-02T08:00 or 2026-03-02T08:00:00+01:00 (no zone: local time)");
    }
    if (request.html) {
        // The store's own file is passed to checkOutputFile along with the page's path. A non-zero
        // status ends the run before the store is ever opened.
        const std::string storeFile = storeFilePath(request.record);
        if (const int status = checkOutputFile(out, *request.html, {storeFile}); status != 0) return status;
    }

    // The database client's messages may quote the URL as it was given, password and all.
    ProductionReport report;
    // storeName stays the password-free URL until the opened store supplies its own name.
    std::string storeName = withoutPassword(request.record);
    try {
        auto store = openReportStore(request.record);
        storeName = store->name();
        report = buildReport(*store, query);
    } catch (const std::invalid_argument& error) {
        // An invalid_argument from opening or building the report counts as a usage error, while a
        // StoreError counts as unreadable input.
        return out.refuse(kExitUsage, withoutPasswordIn(error.what(), request.record));
    } catch (const StoreError& error) {
        return out.refuse(kExitNoInput, "cannot read the production records",
                          withoutPasswordIn(error.what(), request.record), nlohmann::json::object(),
                          BURNIX_FILE_OPEN_ERROR);
    }

    // Records that could not reach this store yet wait in this user's spool.
    const size_t spooled = RecordSpool::forStore(request.record).waiting();
    nlohmann::json fields = reportJson(report);
    fields["spooledRecords"] = spooled;
    if (request.html) {
        const std::string page = reportHtml(report, storeName);
        // writeOutputFile returns an empty string on success and otherwise an error text, which
        // becomes the refusal's detail.
        const std::string error = writeOutputFile(*request.html, std::vector<uint8_t>(page.begin(), page.end()));
        if (!error.empty())
            return out.refuseFile(kExitCantCreate, *request.html, TextOf(Text::SaveFileError, out.language()), error,
                                  nlohmann::json::object(), BURNIX_FILE_OPEN_ERROR);
        fields["html"] = *request.html;
    }
    // The elapsed time covers time parsing, reading the store and writing the page, all measured
    // from the start of runReport.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (out.json()) {
        // update() adds these keys to the report's own fields and overwrites any key of the same
        // name.
        fields.update({{"label", "Report"},
                       {"result", BURNIX_PASS},
                       {"message", TextOf(Text::Pass, out.language())},
                       {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()}});
        out.emit(std::move(fields), 0);
    } else if (request.csv) {
        std::fputs(reportCsv(report).c_str(), stdout);
    } else {
        std::fputs(reportText(report).c_str(), stdout);
        // Only text mode prints the spool count, JSON carries it as spooledRecords, and CSV leaves
        // it out.
        if (spooled > 0)
            std::printf("Spooled records waiting for this store: %zu (written at the next run that opens it)\n",
                        spooled);
        if (request.html) std::printf("Page written to %s\n", request.html->c_str());
    }
    return 0;
}

}  // namespace burnix::cli
