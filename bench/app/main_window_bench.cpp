// The main window loading a 256 KiB Intel HEX file into its code buffer: Load File's own path after
// the file and area dialogs (read, parse with the flash-base fold, place, show, sum, log).
#include "app/shell/burnix_ap_dlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Builds Intel HEX text for data placed at address: each 16-byte chunk becomes a type 0 data
// record, preceded by a type 4 record with the upper 16 address bits at the first chunk and
// wherever the low 16 bits wrap to zero.
QByteArray intelHex(uint32_t address, const QByteArray& data)
{
    QByteArray text;
    // Lays out count, big-endian offset, type and payload, then appends the two's complement of
    // their byte sum so the whole record sums to zero modulo 256; bytes summing to 0x30 get
    // checksum 0xD0.
    const auto record = [&text](uint8_t type, uint16_t offset, const char* bytes, int count) {
        QByteArray raw;
        raw.append(char(count)).append(char(offset >> 8)).append(char(offset & 0xFF)).append(char(type));
        raw.append(bytes, count);
        uint8_t sum = 0;
        for (char b : raw) sum = uint8_t(sum + uint8_t(b));
        raw.append(char(uint8_t(-sum)));
        text += ":" + raw.toHex().toUpper() + "\r\n";
    };
    for (int at = 0; at < data.size(); at += 16) {
        const uint32_t here = address + uint32_t(at);
        // With address 0x08000000 the first chunk emits upper bytes 0x08 0x00; at offset 0x10000
        // the low bits are zero again, so a record with 0x0801 follows.
        if ((here & 0xFFFF) == 0 || at == 0) {
            const char upper[2] = {char(here >> 24), char((here >> 16) & 0xFF)};
            record(4, 0, upper, 2);
        }
        record(0, uint16_t(here & 0xFFFF), data.constData() + at, 16);
    }
    // The end-of-file record with its fixed checksum.
    text += ":00000001FF\r\n";
    return text;
}

void LoadHex256KiB(benchmark::State& state)
{
    QTemporaryDir scratch;
    // Relative paths now resolve inside the temporary folder, which is removed when scratch goes
    // out of scope.
    QDir::setCurrent(scratch.path());
    QByteArray image(256 * 1024, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = char((i * 31 + 7) & 0xFF);
    const QString path = scratch.filePath(QStringLiteral("image.hex"));
    QFile file(path);
    // QFile::write returns -1 on failure, hence the check below zero.
    if (!file.open(QIODevice::WriteOnly) || file.write(intelHex(0x08000000, image)) < 0) {
        state.SkipWithError("cannot write the HEX file");
        return;
    }
    file.close();

    CBurnix_APDlg window;
    window.ChoosePart(QStringLiteral("TK10-B4"));  // 256 KiB of flash
    for (auto _ : state) {
        window.LoadFile(path, CBurnix_APDlg::LoadArea{0, true});
        window.OnClearMessage();
    }
    // Checked once after the loop: the last load's buffer must equal the raw image, which needs
    // the 0x08000000 base placed at the buffer's start.
    if (window.codeBuffer() != image) state.SkipWithError("the buffer does not hold the image");
    // Throughput counts the HEX text on disk, more than twice the 256 KiB image, not the image
    // itself.
    state.SetBytesProcessed(int64_t(state.iterations()) * file.size());
}
BENCHMARK(LoadHex256KiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps any value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("BURNIX_WRITER", "simulator", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
