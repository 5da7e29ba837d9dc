#pragma once
// Ctrl+C and SIGTERM on a production line: the unit in progress lets its engine call end (no report is
// cut in half), is recorded as interrupted and its number settled, its outcome printed, and the
// program exits 130. A second Ctrl+C exits at once. A closed output (a pipe whose reader went away)
// is no signal here: SIGPIPE is ignored, and the write fails as an output error instead.
#include <atomic>

namespace burnix::cli {

// Installs the handlers (once per process).
void watchInterrupts();
// Set by the first SIGINT or SIGTERM.
const std::atomic<bool>& stopRequested();
// The status a run that was stopped exits with.
inline constexpr int kExitInterrupted = 130;

}  // namespace burnix::cli
