/*
 * Runs one stand-alone production cycle on a simulated writer's state. readProject decodes the
 * stored info block and image into a Project, failing with NoProject or BadProject.
 * runStandAloneCycle then checks the writer mode, the counters and the target on the socket. Next
 * it applies the selected Auto steps to the target's flash and option words. On a pass it writes
 * the new counter and the next serial number back into the info block. serialBytes builds the
 * serial field, and failed packs each early exit into a CycleResult.
 */
#include "sim/standalone.h"

#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "common/byte_sum.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace burnix::sim {
namespace {

// The writer's own reading of its info block (the layout the host sends).
constexpr size_t kHeaderSize = 63;
// 12 bytes of serial string plus a 4-byte number, laid out by serialBytes.
constexpr size_t kSerialSize = 16;

using protocol::readLe;
using protocol::writeLe;

// The Auto steps of the stored project.
enum Step : uint8_t {
    // The values are the engine's BURNIX_STEP_* bits, so p.steps is tested with & and failedStep
    // reports the same bit.
    kWholeChipErase = BURNIX_STEP_WHOLE_CHIP_ERASE,
    kBlankCheck = BURNIX_STEP_BLANK_CHECK,
    kProgram = BURNIX_STEP_PROGRAM,
    kVerify = BURNIX_STEP_VERIFY,
    kWriteOptions = BURNIX_STEP_WRITE_OPTIONS,
    kErase = BURNIX_STEP_ERASE,
};

// The decoded fields of a checked info block. body points into the part table, and currentNumber
// and counter are the two fields a passed cycle rewrites.
struct Project {
    const BodyRecord* body = nullptr;
    uint8_t steps = 0;
    bool serialEnabled = false;
    bool autoIncrement = false;
    uint32_t serialAddress = 0;
    std::array<uint8_t, 12> serialString{};
    uint32_t serialNumber = 0;
    uint32_t currentNumber = 0;
    uint16_t maxCounter = 0;
    uint16_t counter = 0;
    std::vector<uint32_t> optionWords;
};

// The stored project, checked as the firmware checks it before it touches a target.
std::optional<Project> readProject(const OffLineStore& store, CycleOutcome& failure)
{
    const std::span<const uint8_t> info(store.info);
    // failure is set before each stage, so any early return reports the stage it stopped in.
    failure = CycleOutcome::NoProject;
    // An erased store reads as 0xFF, so 0xFFFF in bytes 0..1 and 2..3 plus 0xFF in byte 4 counts
    // as no project rather than a damaged one.
    if (readLe(info, 0, 2) == 0xFFFF && readLe(info, 2, 2) == 0xFFFF && info[4] == 0xFF) return std::nullopt;

    failure = CycleOutcome::BadProject;
    const uint32_t length = readLe(info, 2, 2);
    // The length in bytes 2..3 must cover the 63-byte header and fit in the stored block.
    if (length < kHeaderSize || length > info.size()) return std::nullopt;
    const auto block = info.first(length);
    // Bytes 47..50 and 53..54 are left out of the sum, so the cycle can rewrite them without
    // breaking the checksum in bytes 0..1.
    const uint16_t kept = static_cast<uint16_t>(block[47] + block[48] + block[49] + block[50] + block[53] + block[54]);
    // The checksum is the 16-bit sum of every byte from offset 2 to the block's end, minus the
    // kept bytes. Byte 4 must also be 1.
    if (static_cast<uint16_t>(byteSum(block.subspan(2)) - kept) != readLe(block, 0, 2) || block[4] != 1)
        return std::nullopt;

    Project p;
    const std::optional<int> part = findBodyByProductCode(static_cast<uint16_t>(readLe(block, 5, 2)));
    if (!part) return std::nullopt;
    p.body = findBody(*part);
    const size_t optionBytes = 4 * p.body->optionWordCount;
    // Byte 62 must equal the option bytes the part needs (3 option words give 12), and the block
    // must be long enough to hold them after the header.
    if (block[62] != optionBytes || kHeaderSize + optionBytes > length) return std::nullopt;

    const uint32_t imageLength = readLe(block, 19, 4);
    // The image must match the block in length (bytes 19..22), store address (15..18) and byte sum
    // (23..24), and must fit in the part's flash.
    if (imageLength != store.image.size() || readLe(block, 15, 4) != store.imageAddress ||
        readLe(block, 23, 2) != byteSum(store.image) || imageLength > p.body->flashSize)
        return std::nullopt;

    p.steps = block[25];
    p.serialEnabled = block[26] & 0x01;
    p.autoIncrement = block[26] & 0x02;
    p.serialAddress = readLe(block, 27, 4);
    std::copy_n(block.begin() + 31, 12, p.serialString.begin());
    p.serialNumber = readLe(block, 43, 4);
    p.currentNumber = readLe(block, 47, 4);
    p.maxCounter = static_cast<uint16_t>(readLe(block, 51, 2));
    p.counter = static_cast<uint16_t>(readLe(block, 53, 2));
    // The sum is widened to 64 bits so an address near 0xFFFFFFFF cannot wrap past the check.
    if (p.serialEnabled && uint64_t(p.serialAddress) + kSerialSize > p.body->flashSize) return std::nullopt;
    // Option words follow the 63-byte header as 4-byte little-endian words.
    for (size_t w = 0; w < p.body->optionWordCount; ++w) p.optionWords.push_back(readLe(block, kHeaderSize + 4 * w, 4));
    return p;
}

std::array<uint8_t, kSerialSize> serialBytes(const Project& p, uint32_t number)
{
    std::array<uint8_t, kSerialSize> bytes{};
    std::copy(p.serialString.begin(), p.serialString.end(), bytes.begin());
    // Bytes 12..15 hold the number little-endian, so number 7 gives 07 00 00 00 after the 12
    // string bytes.
    writeLe(bytes, 12, number, 4);
    return bytes;
}

CycleResult failed(CycleOutcome outcome, uint16_t counter, uint8_t step = 0)
{
    CycleResult result;
    result.outcome = outcome;
    result.failedStep = step;
    result.counter = counter;
    return result;
}

}  // namespace

CycleResult runStandAloneCycle(WriterState& state)
{
    // A writer in loader mode refuses before the project is read, so the reported counter is 0.
    if (state.mode != WriterMode::Normal) return failed(CycleOutcome::WriterNotReady, 0);
    CycleOutcome failure;
    const std::optional<Project> project = readProject(state.offLine, failure);
    if (!project) return failed(failure, 0);
    const Project& p = *project;
    // 0xFFFF is refused whatever maxCounter holds, since counter+1 would wrap. With maxCounter 5,
    // counters 0..4 run and 5 is refused.
    if (p.counter == 0xFFFF || (p.maxCounter != 0 && p.counter >= p.maxCounter))
        return failed(CycleOutcome::CounterExhausted, p.counter);

    // Attach as the host's attach would: the project's chip ID and option layout.
    TargetState& target = state.target;
    if (!target.present) return failed(CycleOutcome::NoTarget, p.counter);
    const BodyRecord* socket = findBody(target.bodyIndex);
    // The socket's part must match the project's chip ID and option layout and have at least its
    // flash size. The socket's body supplies the blank value used below.
    if (!socket || target.chipId != p.body->chipId || socket->optionLayout != p.body->optionLayout ||
        target.flash.size() < p.body->flashSize)
        return failed(CycleOutcome::WrongTarget, p.counter);
    // A locked target is refused unless the project includes whole-chip erase.
    if (isLocked(target) && !(p.steps & kWholeChipErase)) return failed(CycleOutcome::TargetLocked, p.counter);

    const std::span<const uint8_t> image(state.offLine.image);
    // The first cycle (counter 0) uses the start value. Later cycles use the number stored after
    // the previous pass.
    const uint32_t number = p.counter == 0 ? p.serialNumber : p.currentNumber;
    const auto serial = serialBytes(p, number);
    auto& flash = target.flash;

    // Whole-chip erase also resets option words to the part's defaults. Plain erase below only
    // blanks flash.
    if (p.steps & kWholeChipErase) {
        std::fill(flash.begin(), flash.end(), socket->blankValue);
        target.optionWords = defaultOptionWords(target.bodyIndex);
    }
    if (p.steps & kErase) std::fill(flash.begin(), flash.end(), socket->blankValue);
    // Blank check runs after both erases, so it passes whenever an erase step is also set.
    if ((p.steps & kBlankCheck) &&
        !std::all_of(flash.begin(), flash.end(), [&](uint8_t b) { return b == socket->blankValue; }))
        return failed(CycleOutcome::StepFailed, p.counter, kBlankCheck);
    // The serial number takes the place of the image's bytes at its address: both go to the cells in one
    // pass, as flash takes them.
    if (p.steps & kProgram) {
        std::vector<uint8_t> written(image.begin(), image.end());
        if (p.serialEnabled) {
            // The buffer is padded with blank bytes when the serial lies past the image. For
            // example, a 0x100-byte image with its serial at 0x200 is programmed up to 0x210.
            written.resize(std::max<size_t>(written.size(), p.serialAddress + kSerialSize), socket->blankValue);
            std::copy(serial.begin(), serial.end(), written.begin() + p.serialAddress);
        }
        // Programming starts at flash offset 0, whatever the stored image address is.
        programFlash(flash, 0, written, socket->blankValue);
    } else if (p.serialEnabled) {
        // Without the program step, only the serial bytes are programmed, at their own address.
        programFlash(flash, p.serialAddress, serial, socket->blankValue);
    }
    if (p.steps & kVerify) {
        // Image bytes are compared with the serial laid over them. The serial is then checked
        // separately, since it may lie past the image's end.
        for (size_t at = 0; at < image.size(); ++at) {
            const bool inSerial = p.serialEnabled && at >= p.serialAddress && at < p.serialAddress + kSerialSize;
            const uint8_t expected = inSerial ? serial[at - p.serialAddress] : image[at];
            if (flash[at] != expected) return failed(CycleOutcome::StepFailed, p.counter, kVerify);
        }
        if (p.serialEnabled && !std::equal(serial.begin(), serial.end(), flash.begin() + p.serialAddress))
            return failed(CycleOutcome::StepFailed, p.counter, kVerify);
    }
    // Option words come last, replacing any defaults set by whole-chip erase.
    if (p.steps & kWriteOptions) target.optionWords = p.optionWords;

    // Count the cycle and keep the next number; both lie outside the block's checksum.
    CycleResult result;
    result.outcome = CycleOutcome::Pass;
    // The counter is stepped only after every step passed. The 0xFFFF check above keeps this from
    // wrapping.
    result.counter = static_cast<uint16_t>(p.counter + 1);
    std::span<uint8_t> info(state.offLine.info);
    writeLe(info, 53, result.counter, 2);
    if (p.serialEnabled) {
        result.serialNumber = number;
        // With auto increment, number 41 stores 42 for the next cycle. Without it, every part gets
        // the same number.
        writeLe(info, 47, p.autoIncrement ? number + 1 : number, 4);
    }
    return result;
}

const char* describe(CycleOutcome outcome)
{
    switch (outcome) {
    case CycleOutcome::Pass: return "pass";
    case CycleOutcome::NoProject: return "the writer holds no off-line project";
    case CycleOutcome::BadProject: return "the off-line project in the writer is damaged";
    case CycleOutcome::WriterNotReady: return "the writer runs its loader";
    case CycleOutcome::CounterExhausted: return "the production counter has reached its maximum";
    case CycleOutcome::NoTarget: return "no target on the socket";
    case CycleOutcome::WrongTarget: return "the target is not the project's part";
    case CycleOutcome::TargetLocked: return "the target is locked";
    case CycleOutcome::StepFailed: return "a production step failed";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown outcome";
}

}  // namespace burnix::sim
