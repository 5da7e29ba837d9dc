#pragma once
// The commands for several writers on one PC: the list of connected writers, and gang programming,
// which runs one unit on every chosen writer at once.
#include "cli/code_input.h"
#include "cli/production.h"
#include "cli/session.h"

#include <optional>
#include <string>

namespace burnix::cli {

int runWriters(const GlobalOptions& options, Output& out);

struct GangOptions {
    std::string mode;  // program, verify or auto
    std::string file;
    InputOptions input;
    // --writers: "all" or a comma-separated list of serial numbers; nothing: the writer named below
    // (by --writer or BURNIX_WRITER_SERIAL), else all.
    std::optional<std::string> writers;
    std::string writer;                // the writer the global options name ("" none)
    bool writerGiven = false;          // named by --writer itself, not only by the environment
    std::optional<std::string> steps;  // gang auto with a code file: the Auto steps (default: all but erase)
};
// Every chosen writer on its own thread; one record per writer as it finishes and a summary. Exit 0
// when every writer passed, else the exit status of the first failure in writer order. --writers
// beside --writer must name that writer (64 otherwise).
int runGang(Session& session, const GangOptions& options, SerialPlan* serials);

}  // namespace burnix::cli
