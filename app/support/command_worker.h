#pragma once
// Runs one engine export on a worker thread while the GUI thread keeps its event loop turning: the
// window repaints and moves, and the status word is polled so that every progress value reaches
// the caller. The engine takes one call at a time; the caller keeps the window from starting
// another command meanwhile.
#include <burnix/engine.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace CommandWorker {

using Export = std::function<uint16_t(JobRecord*)>;
// Called on the GUI thread with each new non-zero status value of 100 or less.
using ProgressSink = std::function<void(int percent)>;

// Sets the record's status word to 0, runs `exported(&record)` on a new thread and waits, pumping
// events, until it has returned. Returns the result code (>= 101), or nothing when no thread could
// be started: the export has then not run.
std::optional<uint16_t> run(const Export& exported, JobRecord& record, const ProgressSink& progress = {});

// Runs `work` on a new thread and waits, pumping events, until it has returned: the window stays
// live while the work waits (a production store that is slow to answer). With no thread to start,
// runs it here.
void runWork(const std::function<void()>& work);

// Test seam: the next Run finds no thread to start.
void failNextStart();

}  // namespace CommandWorker
