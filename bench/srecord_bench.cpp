// S-record reading speed on files shaped like real flash images: an S0 header, S3 data records at 0x0800xxxx,
// the record count, an S7 end record, CRLF line ends. The reader checks every character as a hex digit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "common/srecord.h"

namespace {

// Generates an S0 header carrying the text "bench", S3 data records with 4-byte addresses from
// 0x08000000, a record count and an S7 end record; the fixed seed keeps the data the same each run
// and perRecord must be at most 32.
std::string MakeSRecords(std::size_t imageSize, std::size_t perRecord)
{
    std::mt19937 rng(42);
    std::string text;
    text.reserve(imageSize * 3);
    char line[600];
    auto record = [&](int type, int addressBytes, std::uint32_t address, const std::uint8_t* data, std::size_t count) {
        // The length counts address bytes, data and the checksum byte: an S3 record of 16 data
        // bytes has 4+16+1 = 21, written 15.
        const unsigned length = static_cast<unsigned>(addressBytes + count + 1);
        unsigned sum = length;
        int len = std::snprintf(line, sizeof line, "S%d%02X", type, length);
        // Address bytes go most significant first.
        for (int i = addressBytes - 1; i >= 0; --i) {
            const unsigned b = (address >> (8 * i)) & 0xFF;
            len += std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), "%02X", b);
            sum += b;
        }
        for (std::size_t i = 0; i < count; ++i) {
            len += std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), "%02X", data[i]);
            sum += data[i];
        }
        // The checksum is the ones' complement of the low byte of length, address and data summed.
        std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), "%02X\r\n", ~sum & 0xFF);
        text += line;
    };
    const std::uint8_t header[] = {'b', 'e', 'n', 'c', 'h'};
    record(0, 2, 0, header, sizeof header);
    std::uint8_t data[32];
    std::uint32_t records = 0;
    // records counts data records only; the header is not included.
    for (std::size_t at = 0; at < imageSize; at += perRecord, ++records) {
        for (std::size_t i = 0; i < perRecord; ++i) data[i] = static_cast<std::uint8_t>(rng());
        record(3, 4, 0x08000000u + static_cast<std::uint32_t>(at), data, perRecord);
    }
    // 256 KiB in 16-byte records gives 16384, written as S5 with a 2-byte count; 1 MiB in 16-byte
    // records gives 65536, over 0xFFFF, so S6 with 3 bytes.
    if (records <= 0xFFFF)
        record(5, 2, records, nullptr, 0);
    else
        record(6, 3, records, nullptr, 0);
    // The end record carries the image start 0x08000000 as its address.
    record(7, 4, 0x08000000u, nullptr, 0);
    return text;
}

void BM_ParseSRecord(benchmark::State& state)
{
    const auto imageSize = static_cast<std::size_t>(state.range(0));
    const auto perRecord = static_cast<std::size_t>(state.range(1));
    const std::string text = MakeSRecords(imageSize, perRecord);
    for (auto _ : state) {
        burnix::SrecStopInfo stop;
        auto image = burnix::parseSRecord(text, true, &stop);
        benchmark::DoNotOptimize(image.data());
        // Reading counts only if the whole image came back and parsing stopped at the S7 record
        // rather than earlier.
        if (image.size() != imageSize || stop.reason != burnix::SrecStop::EndRecord)
            state.SkipWithError("not read whole");
    }
    // Throughput counts the S-record text, not the decoded image.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_ParseSRecord)
    ->ArgNames({"image", "per_record"})
    ->Args({256 << 10, 16})
    ->Args({256 << 10, 32})
    ->Args({1 << 20, 16})
    ->Args({1 << 20, 32})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
