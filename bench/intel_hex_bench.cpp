// Intel HEX reading speed on files shaped like real flash images: data records at 0x0800xxxx with an
// extended linear address record at every 64 KiB, CRLF line ends, an end-of-file record.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "common/intel_hex.h"

namespace {

// Generates the test text with a fixed seed, so every run parses the same bytes; perRecord must be
// at most 32, the size of data, and divide 0x10000 so a 64 KiB boundary starts a record.
std::string makeHex(std::size_t imageSize, std::size_t perRecord)
{
    std::mt19937 rng(42);
    std::string text;
    // Each byte becomes two hex digits plus record overhead: a 16-byte line is 1+2+4+2+32+2+2 = 45
    // characters, about 2.8 per byte.
    text.reserve(imageSize * 3);
    char line[600];
    auto record = [&](std::uint8_t type, unsigned offset, const std::uint8_t* data, std::size_t count) {
        // The checksum covers the count, both offset bytes, the type and the data.
        unsigned sum = static_cast<unsigned>(count) + (offset >> 8) + (offset & 0xFF) + type;
        int len = std::snprintf(line, sizeof line, ":%02X%04X%02X", static_cast<unsigned>(count), offset, type);
        for (std::size_t i = 0; i < count; ++i) {
            len += std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), "%02X", data[i]);
            sum += data[i];
        }
        std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), "%02X\r\n",
                      (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    };
    std::uint8_t data[32];
    for (std::size_t at = 0; at < imageSize; at += perRecord) {
        if (at % 0x10000 == 0) {
            // At offset 0x20000 this gives 0x0802, so those records lie at 0x0802xxxx.
            const unsigned upper = 0x0800 + static_cast<unsigned>(at >> 16);
            const std::uint8_t ela[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            record(4, 0, ela, 2);
        }
        for (std::size_t i = 0; i < perRecord; ++i) data[i] = static_cast<std::uint8_t>(rng());
        record(0, static_cast<unsigned>(at & 0xFFFF), data, perRecord);
    }
    // Yields the usual ":00000001FF" end-of-file line.
    record(1, 0, nullptr, 0);
    return text;
}

void BM_ParseIntelHex(benchmark::State& state)
{
    const auto imageSize = static_cast<std::size_t>(state.range(0));
    const auto perRecord = static_cast<std::size_t>(state.range(1));
    const std::string text = makeHex(imageSize, perRecord);
    for (auto _ : state) {
        auto image = burnix::ParseIntelHex(text, burnix::HexVariant::FoldFlashBase);
        benchmark::DoNotOptimize(image.data());
        // The size must equal imageSize, which holds only if the 0x08000000 base is not counted as
        // leading space.
        if (image.size() != imageSize) state.SkipWithError("wrong image size");
    }
    // Throughput counts the HEX text, not the decoded image.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_ParseIntelHex)
    ->ArgNames({"image", "per_record"})
    ->Args({256 << 10, 16})
    ->Args({256 << 10, 32})
    ->Args({1 << 20, 16})
    ->Args({1 << 20, 32})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
