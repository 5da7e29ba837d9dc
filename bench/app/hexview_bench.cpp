// One full paint of the hex view: the cost must not grow with the number of bytes held, since
// only the visible rows and columns are drawn (compare the 1 KiB and 256 KiB runs). The sparse runs
// name every other 8 bytes, as a code file of many small blocks does: dimming the gaps walks only
// the runs in view, so it should cost little more than the fully named frame and not grow with size.
#include "app/hexview/hex_edit_base.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

void PaintFrames(benchmark::State& state, bool sparse)
{
    const int length = int(state.range(0));
    QByteArray bytes(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) bytes[i] = char(i * 7);
    burnix::NamedBytes named = burnix::NamedBytes::whole(uint64_t(length));
    if (sparse) {
        named = {};
        for (int at = 0; at < length; at += 16) named.add(uint64_t(at), uint64_t(at) + 8);
    }

    CHexEditBase view;
    view.ShowAddress(true);
    view.ShowAscii(true);
    view.SetBytesPerRow(16, true);
    view.resize(800, 600);
    view.show();
    view.SetData(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(length), named);
    const int middle = length / 2;
    view.MakeVisible(middle, middle + 200);
    view.SetHighlight(middle + 20, middle + 90);
    QImage target(view.viewport()->size(), QImage::Format_RGB32);

    int shift = 0;
    for (auto _ : state) {
        // A different selection each time, so the view paints a new frame instead of reusing one.
        view.SetSelection(middle + shift, middle + 60);
        shift ^= 1;
        view.viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["rows"] = double(view.Layout().rowsPainted());
    state.counters["bytesPerRow"] = double(view.Layout().bytesPerRow());
}

void BM_HexViewFullPaint(benchmark::State& state) { PaintFrames(state, false); }
void BM_HexViewFullPaintSparse(benchmark::State& state) { PaintFrames(state, true); }

}  // namespace

BENCHMARK(BM_HexViewFullPaint)->Arg(1024)->Arg(256 * 1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexViewFullPaintSparse)->Arg(1024)->Arg(256 * 1024)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
