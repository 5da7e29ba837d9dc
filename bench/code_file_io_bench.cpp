// Files on disk: a code file read with plain reads (no mapping) next to the parse it feeds, a file too
// large to be a code file or a project refused by its size alone, and an output written beside its
// target, flushed and renamed into place.
//
// Goals: reading a binary of the largest flash (256 KiB) costs well under a millisecond more than
// parsing it; refusing a sparse 2 GiB code file or a 20 GB project takes microseconds whatever its
// size (nothing is read or made room for).
#include <benchmark/benchmark.h>

#include <burnix/engine.h>

#include "common/atomic_file.h"
#include "common/code_reader.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of the benchmark's own, removed at the end.
struct Scratch {
    Scratch() : path(fs::temp_directory_path() / ("burnix-io-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~Scratch() { fs::remove_all(path); }
    fs::path path;
};

std::vector<std::uint8_t> image(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9) + 0x80);
    return bytes;
}

void BM_ReadBinaryFile(benchmark::State& state)
{
    const Scratch scratch;
    const fs::path file = scratch.path / "image.bin";
    const std::vector<std::uint8_t> bytes = image(static_cast<std::size_t>(state.range(0)));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (auto _ : state) {
        const burnix::CodeRead read = burnix::readCodeImageFile(file);
        if (!read.ok()) state.SkipWithError("the file was not read");
        benchmark::DoNotOptimize(read.image.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadBinaryFile)->Arg(256 << 10)->Arg(8 << 20);

void BM_RefuseSparseCodeFile(benchmark::State& state)
{
    const Scratch scratch;
    const fs::path file = scratch.path / "huge.bin";
    std::ofstream(file, std::ios::binary).close();
    fs::resize_file(file, std::uint64_t{2} << 30);
    for (auto _ : state) {
        const burnix::CodeRead read = burnix::readCodeImageFile(file);
        if (read.status != burnix::CodeReadStatus::TooLarge) state.SkipWithError("the file was not refused");
    }
}
BENCHMARK(BM_RefuseSparseCodeFile);

void BM_RefuseSparseProject(benchmark::State& state)
{
    const Scratch scratch;
    const fs::path file = scratch.path / "huge.zav";
    std::ofstream(file, std::ios::binary).close();
    fs::resize_file(file, std::uint64_t{20} << 30);
    JobRecord record{};
    const std::string path = file.string();
    std::memcpy(record.zavPath, path.c_str(), path.size() + 1);
    for (auto _ : state) {
        if (LoadZAVFooter(&record) != BURNIX_FILE_OPEN_ERROR) state.SkipWithError("the project was not refused");
    }
}
BENCHMARK(BM_RefuseSparseProject);

// Two fsyncs (the file and its folder) and a rename: what a saved image or dump costs.
void BM_WriteFileAtomically(benchmark::State& state)
{
    const Scratch scratch;
    const std::vector<std::uint8_t> bytes = image(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!burnix::writeFileAtomically(scratch.path / "out.bin", bytes)) state.SkipWithError("not written");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WriteFileAtomically)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
