// The window's frame time while a unit's store work waits. A widget repainted by a 16 ms timer, its
// paints timed one after the other: for 1 s idle, and for the 1.2 s around a store call that waits
// 1 s run by CommandWorker::runWork (the window's way to run a unit's number and record): a record
// appended to an SQLite store whose write lock another connection holds for that second. The GUI
// thread only turns its event loop meanwhile, so the frame time should not grow beyond noise.
//
// Counters: median_ms and max_ms of the intervals between paints over every iteration; frames,
// how many were painted.
#include "app/support/command_worker.h"
#include "store/production_store.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWindow = 1s;
constexpr auto kLeadIn = 100ms;  // frames before and after the store call

class Canvas : public QWidget {
public:
    Canvas()
    {
        resize(800, 600);
        frameTimer_.setTimerType(Qt::PreciseTimer);
        frameTimer_.setInterval(16);
        QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { update(); });
    }
    void startFrames()
    {
        last_.reset();
        frameTimer_.start();
    }
    void stopFrames() { frameTimer_.stop(); }
    std::vector<double>& intervalsMs() { return intervalsMs_; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x20, 0x30, 0x40));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("frame %1").arg(++painted_));
        const auto now = Clock::now();
        if (last_) intervalsMs_.push_back(std::chrono::duration<double, std::milli>(now - *last_).count());
        last_ = now;
    }

private:
    QTimer frameTimer_;
    std::optional<Clock::time_point> last_;
    std::vector<double> intervalsMs_;
    int painted_ = 0;
};

void turnEventLoop(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(benchmark::State& state, std::vector<double> intervals)
{
    if (intervals.empty()) {
        state.SkipWithError("nothing was painted");
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    state.counters["median_ms"] = intervals[intervals.size() / 2];
    state.counters["max_ms"] = intervals.back();
    state.counters["frames"] = double(intervals.size());
}

void FrameTimeIdle(benchmark::State& state)
{
    Canvas canvas;
    canvas.show();
    turnEventLoop(100ms);
    for (auto _ : state) {
        canvas.startFrames();
        turnEventLoop(kWindow);
        canvas.stopFrames();
    }
    report(state, canvas.intervalsMs());
}

void FrameTimeWhileStoreWaits(benchmark::State& state)
{
    QTemporaryDir scratch;
    const std::string path = scratch.filePath(QStringLiteral("line.db")).toStdString();
    const auto store = burnix::openProductionStore("sqlite:" + path);
    burnix::ProductionRecord record;
    record.time = "2026-03-02T10:00:00.000+01:00";
    record.lot = "LOT7";
    record.command = "auto";
    record.result = 101;
    record.resultText = "Pass";

    Canvas canvas;
    canvas.show();
    turnEventLoop(100ms);
    std::string failure;
    for (auto _ : state) {
        // Another process of the station in the middle of a long transaction.
        std::promise<void> held;
        std::thread holder([&] {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            held.set_value();
            std::this_thread::sleep_for(kLeadIn + kWindow);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        held.get_future().wait();
        // Frames before and after the call too, so that a call that held the GUI thread shows as one
        // long frame.
        canvas.startFrames();
        turnEventLoop(kLeadIn);
        const auto start = Clock::now();
        CommandWorker::runWork([&] {
            try {
                store->append(record);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        });
        const auto waited = Clock::now() - start;
        turnEventLoop(kLeadIn);
        canvas.stopFrames();
        holder.join();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        if (waited < kWindow * 9 / 10) {
            state.SkipWithError("the store call did not wait for the other transaction");
            return;
        }
    }
    report(state, canvas.intervalsMs());
}

BENCHMARK(FrameTimeIdle)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FrameTimeWhileStoreWaits)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
