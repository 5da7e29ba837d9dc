#pragma once
// Translation between a part's option words and its eight on/off option flags. The rules are fixed
// per option layout; they do not read the word index and mask of the option descriptors.
#include <burnix/engine.h>

#include <cstdint>
#include <span>
#include <vector>

namespace burnix {

// Fills `words` (the part's option word count) from the part's default words and the record's flags.
void FlagsToWords(const JobRecord& record, std::span<uint32_t> words);
// Sets the flag slots the part's layout covers from `words`; other slots are left alone.
void WordsToFlags(std::span<const uint32_t> words, JobRecord& record);

// The same rules for a part, without a JobRecord: the words its flags make, the flags its words give.
std::vector<uint32_t> optionWordsFor(int bodyIndex, std::span<const uint32_t, 8> flags);
void optionFlagsFor(int bodyIndex, std::span<const uint32_t> words, std::span<uint32_t, 8> flags);

// The option block as it travels: each word little-endian, word 0 first.
std::vector<uint8_t> wordsToBytes(std::span<const uint32_t> words);
std::vector<uint32_t> bytesToWords(std::span<const uint8_t> bytes);

}  // namespace burnix
