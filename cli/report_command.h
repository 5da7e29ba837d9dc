#pragma once
// burnix report: the production report of a lot or a time window, read from a production store.
#include "cli/output.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace burnix::cli {

struct ReportRequest {
    std::string record;  // the store's URL (--record or BURNIX_RECORD)
    std::optional<std::string> lot, since, until;
    bool csv = false;
    std::optional<std::string> html;
};

// Adds the report subcommand and its options, filled into `into`.
CLI::App* addReportCommand(CLI::App& app, ReportRequest& into);
int runReport(Output& out, const ReportRequest& request);

}  // namespace burnix::cli
