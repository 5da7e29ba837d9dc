#pragma once
// The commands for several writers on one PC: the list of connected writers, and gang programming,
// which runs one unit on every chosen writer at once.
#include "cli/code_input.h"
#include "cli/production.h"
#include "cli/session.h"

#include <string>

namespace burnix::cli {

int runWriters(const GlobalOptions& options, Output& out);

struct GangOptions {
    std::string mode;  // program, verify or auto
    std::string file;
    InputOptions input;
    std::string writers = "all";  // "all" or a comma-separated list of serial numbers
};
// Every chosen writer on its own thread; one record per writer as it finishes and a summary. Exit 0
// when every writer passed, else the exit status of the first failure in writer order.
int runGang(Session& session, const GangOptions& options, SerialPlan* serials);

}  // namespace burnix::cli
