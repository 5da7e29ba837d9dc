// The target on the writer's socket and the writer's factory state.
#include "sim/simulator.h"

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"

#include <algorithm>
#include <array>

namespace burnix::sim {
namespace {

// Index in the flag array filled by optionFlagsFor; isLocked reads this slot and lockTarget sets
// it.
constexpr size_t kLockFlag = 0;

// The option words as the part has them, defaults where a test left the block short.
std::vector<uint32_t> fullWordBlock(const TargetState& target)
{
    // Stored words come first, and only indexes past their end take defaults, so a block at least
    // as long as the defaults comes back unchanged.
    std::vector<uint32_t> words = target.optionWords;
    const std::vector<uint32_t> defaults = defaultOptionWords(target.bodyIndex);
    for (size_t i = words.size(); i < defaults.size(); ++i) words.push_back(defaults[i]);
    return words;
}

}  // namespace

TargetState blankTarget(int bodyIndex)
{
    TargetState target;
    const BodyRecord* body = findBody(bodyIndex);
    // An unknown body index returns the default-constructed target, with none of the fields below
    // set.
    if (!body) return target;
    target.bodyIndex = bodyIndex;
    target.chipId = body->chipId;
    target.flash.assign(body->flashSize, body->blankValue);
    target.optionWords = defaultOptionWords(bodyIndex);
    return target;
}

WriterState defaultState(int bodyIndex)
{
    WriterState state;
    state.target = blankTarget(bodyIndex);
    return state;
}

bool isLocked(const TargetState& target)
{
    const BodyRecord* body = findBody(target.bodyIndex);
    if (!body) return false;
    const std::vector<uint32_t> words = fullWordBlock(target);
    // Tk10 parts are judged by the decoded LOCK flag; any other layout counts as locked whenever
    // the low byte of word 0 differs from 0xA5.
    if (body->optionLayout == OptionLayout::Tk10) {
        std::array<uint32_t, 8> flags{};
        optionFlagsFor(target.bodyIndex, words, flags);
        return flags[kLockFlag] == 1;
    }
    return (words[0] & 0xFF) != 0xA5;
}

void lockTarget(TargetState& target)
{
    const BodyRecord* body = findBody(target.bodyIndex);
    if (!body) return;
    std::vector<uint32_t> words = fullWordBlock(target);
    if (body->optionLayout == OptionLayout::Tk10) {
        // Keep the other options as they are; only LOCK changes.
        std::array<uint32_t, 8> flags{};
        optionFlagsFor(target.bodyIndex, words, flags);
        flags[kLockFlag] = 1;
        words = optionWordsFor(target.bodyIndex, flags);
    } else {
        // Example: word 0 = 0x12345678 gives w0 = 0x123400FF, byte2 = 0x34, and the stored word
        // 0xCB3400FF, whose low byte 0xFF makes isLocked return true.
        uint32_t w0 = (words[0] & 0xFFFF0000u) | 0x00FFu;
        const uint32_t byte2 = (w0 >> 16) & 0xFF;
        words[0] = (w0 & 0x00FFFFFFu) | ((~byte2 & 0xFF) << 24);
    }
    target.optionWords = std::move(words);
}

void programFlash(std::span<uint8_t> flash, size_t at, std::span<const uint8_t> data, uint8_t blankValue)
{
    // Writes are clipped to the flash end, and an offset at or past it writes nothing: a 1024-byte
    // flash with at = 1000 and 100 data bytes programs 24.
    const size_t count = at < flash.size() ? std::min(data.size(), flash.size() - at) : 0;
    uint8_t* cell = flash.data() + at;
    // Programming only moves bits away from the blank value: it ANDs when blank is 0xFF and ORs
    // otherwise, so a cell rewritten without an erase combines old and new bits.
    if (blankValue == 0xFF)
        for (size_t i = 0; i < count; ++i) cell[i] &= data[i];
    else
        for (size_t i = 0; i < count; ++i) cell[i] |= data[i];
}

}  // namespace burnix::sim
