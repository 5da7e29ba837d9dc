// Any file as a project: the footer and the code are read without going outside what came from the
// disk, and the record always names a valid part.
#include <burnix/engine.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/burnix-zav-fuzz-" + std::to_string(::getpid()) + ".zav";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto record = std::make_unique<JobRecord>();
    int16_t status = 0;
    record->bodyIndex = 3;
    record->statusWord = &status;
    path.copy(record->zavPath, sizeof record->zavPath - 1);
    const uint16_t footer = LoadZAVFooter(record.get());
    if (record->bodyIndex < 0 || record->bodyIndex > 9 || status != footer) __builtin_trap();
    if (footer == BURNIX_PASS) {
        if (record->codeLength > size) __builtin_trap();
        std::vector<uint8_t> code(record->codeLength);
        record->codeData = code.data();
        if (LoadZAVBuffer(record.get()) != BURNIX_PASS) __builtin_trap();
        if (!std::equal(code.begin(), code.end(), data)) __builtin_trap();
    }
    ::unlink(path.c_str());
    return 0;
}
