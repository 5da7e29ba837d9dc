#pragma once
// burnix serials: a lot's serial numbers as the production store (or a counter file) holds them, and
// an operator's decision on a quarantined number: a number that may be in a chip whose outcome is not
// known (its station died, or its record could not be written) is never handed out again until
// someone looks for the chip and releases the number (no chip has it) or spends it (one has).
#include "cli/output.h"
#include "cli/session.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace burnix::cli {

struct SerialsRequest {
    std::optional<std::string> counter;  // a counter file instead of a store
    bool quarantined = false;            // list only the quarantined numbers
    std::optional<uint32_t> release;     // hand this quarantined number out again
    std::optional<uint32_t> spend;       // keep this quarantined number used up
};

CLI::App* addSerialsCommand(CLI::App& app, SerialsRequest& into);
int runSerials(const GlobalOptions& global, Output& out, const SerialsRequest& request);

}  // namespace burnix::cli
