#pragma once
// The constant table of the parts the engine supports, one body record per part.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace burnix {

struct ValueDescriptor {
    const char* name;
    uint32_t wordIndex;  // only the low 8 bits are used
    uint32_t mask;
    const char* description;
};

struct OptionDescriptor {
    const char* name;  // "NA" marks an empty slot
    uint32_t wordIndex;
    uint32_t mask;
    uint32_t reserved;
    const char* description;
};

enum class OptionLayout : uint8_t { Tk10 = 13, Tk60 = 14 };

struct BodyRecord {
    const char* partName;
    uint32_t seriesBit;  // 1 TK10 Series, 2 TK60 Series
    uint32_t chipId;
    uint16_t productCode;
    std::array<uint8_t, 4> attachParams;
    uint8_t blankValue;  // value of an erased flash byte
    OptionLayout optionLayout;
    uint32_t flashSize;
    uint32_t pageSize;
    uint32_t ispCodeResource;
    uint32_t customerStringFlag;
    uint32_t optionWordCount;
    const char* defaultWords;  // "0x..., 0x..." with tabs or spaces after the commas
    std::array<ValueDescriptor, 4> valueDescriptors;
    std::array<OptionDescriptor, 8> optionDescriptors;
};

inline constexpr int kPartCount = 10;

// The whole table, in body-index order.
std::span<const BodyRecord, kPartCount> bodyTable();

// The record of a body index, or nullptr when the index is outside the table.
const BodyRecord* findBody(int bodyIndex);

// The first part with this product code (TK60-A2..A6 share one: A2 is found).
std::optional<int> findBodyByProductCode(uint16_t productCode);

// Default option word `wordIndex` of a part, parsed from its default-word text.
uint32_t DefaultWord(int bodyIndex, uint32_t wordIndex);

// All default option words of a part.
std::vector<uint32_t> defaultOptionWords(int bodyIndex);

// Pages an erase of the whole main flash covers (flash size / page size, rounded up).
uint32_t erasePageCount(const BodyRecord& body);

}  // namespace burnix
