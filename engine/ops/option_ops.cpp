// Dump target, read options and write options: the target's contents as a whole.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "link/command.h"
#include "link/transport.h"
#include "ops/call_frame.h"
#include "ops/export_guard.h"
#include "ops/target_io.h"

#include <algorithm>
#include <vector>

namespace burnix {
namespace {

uint32_t optionBytes(const JobRecord& record) { return findBody(record.bodyIndex)->optionWordCount * 4; }

uint16_t readOptions(CallContext& call)
{
    std::vector<uint8_t> block(optionBytes(call.record));
    CommandPacket packet = buildCommand(0, protocol::ReadOptionWords, 0, static_cast<uint32_t>(block.size()));
    if (sendCommand(packet) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    if (ReceiveFeatureStream(block, nullptr) != block.size()) return BURNIX_READ_ERROR;
    WordsToFlags(bytesToWords(block), call.record);
    return BURNIX_PASS;
}

uint16_t writeOptions(CallContext& call)
{
    std::vector<uint32_t> words(findBody(call.record.bodyIndex)->optionWordCount);
    FlagsToWords(call.record, words);
    return writeOptionWords(words);
}

// The flash part of a dump; the record's image is only replaced once the whole flash arrived.
uint16_t dumpFlash(CallContext& call)
{
    std::vector<uint8_t> flash(findBody(call.record.bodyIndex)->flashSize);
    if (const uint16_t read = readFlash(flash, call.progress()); read != BURNIX_PASS) return read;
    std::copy(flash.begin(), flash.end(), call.record.codeData);
    call.record.codeLength = static_cast<uint32_t>(flash.size());
    return BURNIX_PASS;
}

}  // namespace
}  // namespace burnix

extern "C" BURNIX_API uint16_t ReadOptions(JobRecord* record)
{
    return burnix::deviceExport(record, true, burnix::readOptions);
}

extern "C" BURNIX_API uint16_t WriteOptions(JobRecord* record)
{
    return burnix::deviceExport(record, true, burnix::writeOptions);
}

// Two connections in a row: the flash, then the option words as a call of their own. The status word
// holds the flash's progress in between: the result is stored once, at the end.
extern "C" BURNIX_API uint16_t DumpTarget(JobRecord* record)
{
    return burnix::guardedExport(record, [](JobRecord& r) -> uint16_t {
        if (!r.codeData) return BURNIX_FAIL;
        const uint16_t flash = burnix::runDeviceCall(r, true, burnix::dumpFlash);
        if (flash != BURNIX_PASS) return flash;
        return burnix::runDeviceCall(r, true, burnix::readOptions);
    });
}
