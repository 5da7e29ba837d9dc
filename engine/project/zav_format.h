#pragma once
// The project file: the code image byte for byte, followed by a footer that records the part, its
// option words, the Auto steps, the ISP-code choice, two names, a customer string, two keys, the save
// time, the engine version and two checksums. Numbers in the footer are big-endian, the option words
// inside its option block little-endian. The footer ends with its own length, so a reader finds it
// from the end of the file.
//
// Building and checking a footer are pure functions over bytes; the exports do the file work.
#include <burnix/engine.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace burnix::zav {

inline constexpr char kHeader[] = "vantrox. ZAV 3.0";  // 16 bytes, no terminator in the file
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kFixedFooterSize = 233;  // footer length without the two names
inline constexpr size_t kOptionBlockSize = 176;
inline constexpr size_t kTrailerSize = 17;  // ATPG key .. footer length, at the very end
inline constexpr size_t kMaxNameBytes = 255;
inline constexpr uint8_t kToolId = 0x16;
inline constexpr uint8_t kCustomerId = 5;
inline constexpr uint8_t kFormat[2] = {0x03, 0x02};

// Option block offsets.
inline constexpr size_t kBlockCustomerString = 128;
inline constexpr size_t kBlockRandomKey = 160;
inline constexpr size_t kBlockCustomerId = 164;
// A block must hold every byte the loader reads from it.
inline constexpr size_t kMinOptionBlock = kBlockCustomerId + 1;
// The longest footer the length in the last two bytes can name.
inline constexpr size_t kMaxFooterSize = 0xFFFF;

// The largest project file there can be: an image as large as the largest flash among the parts and
// the longest footer. A larger file is no project; it is refused before any of its bytes is read.
uint64_t largestProjectSize();

struct FooterFields {
    std::string_view codeFileName;  // in the file code page, at most 255 bytes
    std::string_view ispCodeName;   // likewise
    uint32_t codeLength = 0;
    uint16_t codeChecksum = 0;
    uint16_t productCode = 0;
    std::span<const uint32_t> optionWords;  // the part's words, at most 32
    std::array<uint8_t, 16> customerString{};
    std::array<uint8_t, 4> randomKey{};  // most significant byte first
    uint8_t autoSteps = 0;
    uint8_t ispCodeChoice = 0;
    std::array<uint8_t, 2> atpgKey{};   // high byte first
    std::array<uint8_t, 6> saveTime{};  // year - 2000, month, day, hour, minute, second
    uint16_t engineVersion = 0;         // major, minor
};

// The footer of N1 + N2 + 233 bytes, its checksum set.
std::vector<uint8_t> buildFooter(const FooterFields& fields);

// The footer length stored in the last two bytes of a file of fileSize bytes, when the file can hold
// a footer of that length; nothing otherwise (the file is refused as damaged).
std::optional<size_t> footerLength(uint8_t high, uint8_t low, uint64_t fileSize);

// Checks a footer and fills the record from it, in the order 115, 116, 117, 118, 119; a failing check
// keeps what the checks before it stored. `codeLength` and `codeSum` describe the bytes before the
// footer. A footer whose names or option block do not fit inside it is refused with 115 before
// anything is stored.
uint16_t applyFooter(std::span<const uint8_t> footer, uint64_t codeLength, uint16_t codeSum, JobRecord& record);

// What to say of a footer applyFooter refused with 115: "not a project file: ..." when the bytes are
// not shaped as a project's footer (its layout, its header text), else that its checksum does not
// match. (The header text alone refuses nothing: a project whose checksum matches loads.)
std::string fileChecksumDetail(std::span<const uint8_t> footer);

// The same for a whole file held in memory.
uint16_t applyFile(std::span<const uint8_t> file, JobRecord& record);

}  // namespace burnix::zav
