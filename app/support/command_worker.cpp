/*
 * Runs an engine export, or any other work, on its own thread while the GUI thread spins a local
 * event loop. A 5 ms timer polls that loop until the worker's finished flag is set. For an export,
 * the record's status word carries the engine's progress (1..100) and then its result code (above
 * 100); it is zeroed before the start, and a progress value is passed on only when it changes.
 * failNextStart makes the next export's thread start fail.
 */
#include "app/support/command_worker.h"

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <utility>
#include <system_error>
#include <thread>

namespace CommandWorker {
namespace {

// Often enough that the bar follows a 2 ms report stream closely, rarely enough to cost nothing.
constexpr int kPollIntervalMs = 5;

// Consumed by the next run call, so it fails a single start.
bool startFails = false;

}  // namespace

void failNextStart() { startFails = true; }

std::optional<uint16_t> run(const Export& exported, JobRecord& record, const ProgressSink& progress)
{
    // The status word is shared with the engine thread, so all access goes through the atomic_ref.
    std::atomic_ref<int16_t> status(*record.statusWord);
    // Zeroed so that a value left over from an earlier command is not read as progress or as a
    // code.
    status.store(0);

    std::atomic<bool> finished{false};
    // Written by the worker and read only after join.
    uint16_t returned = 0;
    std::thread worker;
    try {
        if (std::exchange(startFails, false))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        worker = std::thread([&] {
            returned = exported(&record);
            finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // nullopt means the export never ran.
        return std::nullopt;
    }

    int shown = 0;
    const auto poll = [&] {
        const int value = status.load();
        // Zero, codes above 100 and repeated values are not reported.
        if (value > 0 && value <= 100 && value != shown) {
            shown = value;
            if (progress) progress(value);
        }
    };
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(kPollIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        poll();
        // The final poll happens in the same tick that sees finished, so the last progress value
        // is still shown.
        if (finished.load(std::memory_order_acquire)) loop.quit();
    });
    timer.start();
    loop.exec();
    // The worker has already set finished, so join returns almost at once.
    worker.join();

    // The engine stores its code before it returns; the returned value stands in should it not.
    const int final = status.load();
    return static_cast<uint16_t>(final > 100 ? final : returned);
}

// Like run, but with no progress and no start-failure hook.
void runWork(const std::function<void()>& work)
{
    std::atomic<bool> finished{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            finished.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // If no thread can be started, the work runs on the caller's thread and blocks the event
        // loop until it is done.
        work();
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(kPollIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (finished.load(std::memory_order_acquire)) loop.quit();
    });
    timer.start();
    loop.exec();
    worker.join();
}

}  // namespace CommandWorker
