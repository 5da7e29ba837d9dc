#pragma once
// The off-line info block: what the writer keeps beside a downloaded image to run stand-alone
// production. S = 4 * W + 63 bytes, little-endian, W the part's option word count. The writer keeps
// the current serial number (bytes 47..50) and the cycle count (53..54) in it, so its checksum, over
// bytes 2 .. S-1, is checked without those six bytes.
#include <burnix/engine.h>

#include "catalogue/body_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix::offline {

inline constexpr size_t kHeaderSize = 63;  // everything before the option words
inline constexpr size_t kReadSize = 256;   // what the writer answers to a read
inline constexpr uint8_t kKindProject = 1;

// Offsets of the fields.
inline constexpr size_t kChecksum = 0, kLength = 2, kKind = 4, kProductCode = 5, kChipId = 7, kImageAddress = 15,
                        kImageLength = 19, kImageChecksum = 23, kAutoSteps = 25, kSerialFlags = 26, kSerialAddress = 27,
                        kSerialString = 31, kSerialNumber = 43, kCurrentNumber = 47, kMaxCounter = 51,
                        kCurrentCounter = 53, kTrimEnable = 55, kTrimIndex = 56, kAttachParams = 57, kOptionLayout = 61,
                        kOptionByteCount = 62, kOptionWords = 63;

// Why the writer could not honour the record as an off-line project for the part, or nothing when it
// can: image bytes the record names but does not hold, an image longer than the flash or one that
// runs past its end from the image address, an enabled serial field (16 bytes) outside the flash.
// Addresses in the text are the target's (flash offset + 0x08000000).
std::optional<std::string> downloadRefusal(const JobRecord& record, const BodyRecord& body);

// The block OffLineMode sends for the record's part and image, its checksum set.
std::vector<uint8_t> buildBlock(const JobRecord& record, const BodyRecord& body);

// The block's checksum as the writer keeps it valid: bytes 2 .. length-1 without the current number
// and the current counter. The block must be at least kHeaderSize bytes long.
uint16_t blockChecksum(std::span<const uint8_t> block);

// Checks 256 bytes read from the writer and, only when all is well (101), fills the record's
// off-line fields, its part and its option flags. 122 no project; 102 a block that is not a project
// block (kind, a length outside 63..256, an option byte count other than the part's or more than the
// length holds); 112 checksum; 111 a product code of no catalogue part.
uint16_t applyBlock(std::span<const uint8_t, kReadSize> bytes, JobRecord& record);

}  // namespace burnix::offline
