// Any 256 bytes as the off-line info block the writer answers with: read into a record of its own,
// a block is either taken whole (naming a valid part) or refused with the record left as it was.
#include <burnix/engine.h>

#include "link/hid_backend.h"
#include "platform/clock.h"
#include "sim/simulator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static burnix::VirtualClock clock;
    static burnix::sim::Simulator simulator;
    burnix::setClock(&clock);
    burnix::setBackend(&simulator);
    auto& info = simulator.state().offLine.info;
    info.fill(0xFF);
    std::copy_n(data, std::min(size, info.size()), info.begin());

    auto record = std::make_unique<JobRecord>();
    int16_t status = 0;
    record->bodyIndex = -1;
    std::fill(std::begin(record->optionFlags), std::end(record->optionFlags), 7u);
    record->statusWord = &status;
    const auto before = std::make_unique<JobRecord>(*record);
    const uint16_t code = ReadOffLineModeInfo(record.get());
    if (status != code) __builtin_trap();
    if (code == BURNIX_PASS) {
        if (record->bodyIndex < 0 || record->bodyIndex > 9) __builtin_trap();
    } else if (std::memcmp(record.get(), before.get(), sizeof(JobRecord)) != 0) {
        __builtin_trap();  // a refused block changes nothing
    }
    return 0;
}
