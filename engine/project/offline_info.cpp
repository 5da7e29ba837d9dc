/*
 * Checks a record against a part before an off-line download, builds the info block sent beside
 * the image, and reads a block back from the writer into the record. buildBlock and applyBlock
 * share the offsets declared with them, with every multi-byte field little-endian, the checksum at
 * 0 and the length at 2. buildBlock sums bytes 2 onward directly, which equals blockChecksum's
 * rule only because it leaves the current number and counter at zero; applyBlock checks with
 * blockChecksum, so the writer's later changes to those bytes still pass.
 */
#include "project/offline_info.h"

#include "catalogue/option_words.h"
#include "common/byte_sum.h"
#include "common/job_defaults.h"
#include "link/protocol.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace burnix::offline {
using protocol::readLe;
using protocol::writeLe;

namespace {

// Where flash offset 0 sits in the target's address space.
constexpr uint64_t kFlashBase = 0x08000000;

// "0x08000000..0x0803FFFF": the part's flash as the target addresses it.
std::string flashRange(const BodyRecord& body)
{
    // The text needs 22 characters plus NUL; e.g. flashSize 0x40000 gives
    // "0x08000000..0x0803FFFF".
    char text[48];
    std::snprintf(text, sizeof text, "0x%08" PRIX64 "..0x%08" PRIX64, kFlashBase, kFlashBase + body.flashSize - 1);
    return text;
}

}  // namespace

// The checks run in a fixed order and the first that fails supplies the text; a record with
// codeLength 0 and no codeData passes the first check.
std::optional<std::string> downloadRefusal(const JobRecord& record, const BodyRecord& body)
{
    char text[160];
    if (record.codeLength > 0 && !record.codeData) {
        std::snprintf(text, sizeof text, "the record names an image of %" PRIu32 " bytes but holds none",
                      record.codeLength);
        return text;
    }
    // Caught before the range check, an oversize image gets a size message rather than an address
    // one.
    if (record.codeLength > body.flashSize) {
        std::snprintf(text, sizeof text,
                      "the image (%" PRIu32 " bytes) does not fit the %s's flash of %" PRIu32 " bytes",
                      record.codeLength, body.partName, body.flashSize);
        return text;
    }
    // In 64 bits: an address near 0xFFFFFFFF must not wrap round into the flash. An empty image still
    // needs its start inside.
    const uint64_t imageEnd = uint64_t{record.imageAddress} + record.codeLength;
    // Example: flashSize 0x40000, imageAddress 0x3FF00 and codeLength 0x200 give imageEnd 0x40100,
    // which passes the start test but exceeds the flash, so the text cites 0x0803FF00.
    if (record.imageAddress >= body.flashSize || imageEnd > body.flashSize) {
        std::snprintf(text, sizeof text, "the image (%" PRIu32 " bytes at 0x%08" PRIX64 ") lies outside the flash (%s)",
                      record.codeLength, kFlashBase + record.imageAddress, flashRange(body).c_str());
        return text;
    }
    // Bit 0 of serialFlags enables the serial field, and all kSerialNumberBytes of it must fit:
    // with flashSize 0x40000 the highest accepted serialAddress is 0x40000 - kSerialNumberBytes.
    if ((record.serialFlags & 0x01) && uint64_t{record.serialAddress} + kSerialNumberBytes > body.flashSize) {
        std::snprintf(text, sizeof text,
                      "serial field at 0x%08" PRIX64 " (%" PRIu32 " bytes) lies outside the flash (%s)",
                      kFlashBase + record.serialAddress, kSerialNumberBytes, flashRange(body).c_str());
        return text;
    }
    return std::nullopt;
}

std::vector<uint8_t> buildBlock(const JobRecord& record, const BodyRecord& body)
{
    // W option words add 4 * W bytes after the 63-byte header, e.g. W = 4 gives a 79-byte block
    // whose length field reads 79.
    const size_t optionBytes = 4 * body.optionWordCount;
    std::vector<uint8_t> block(kHeaderSize + optionBytes, 0);
    writeLe(block, kLength, static_cast<uint32_t>(block.size()), 2);
    block[kKind] = kKindProject;
    writeLe(block, kProductCode, body.productCode, 2);
    writeLe(block, kChipId, body.chipId, 4);
    writeLe(block, kImageAddress, record.imageAddress, 4);
    writeLe(block, kImageLength, record.codeLength, 4);
    writeLe(block, kImageChecksum, byteSum(std::span(record.codeData, record.codeLength)), 2);
    block[kAutoSteps] = record.autoStepMask;
    block[kSerialFlags] = record.serialFlags;
    writeLe(block, kSerialAddress, record.serialAddress, 4);
    // Exactly 12 serial string bytes are copied, whatever NULs they hold.
    std::copy_n(record.serialString, 12, block.begin() + kSerialString);
    writeLe(block, kSerialNumber, record.serialNumber, 4);
    // Current number, current counter, trim enable and trim index go out as 0: the writer keeps them.
    writeLe(block, kMaxCounter, record.maxCounter, 2);
    std::copy(body.attachParams.begin(), body.attachParams.end(), block.begin() + kAttachParams);
    block[kOptionLayout] = static_cast<uint8_t>(body.optionLayout);
    block[kOptionByteCount] = static_cast<uint8_t>(optionBytes);
    std::vector<uint32_t> words(body.optionWordCount);
    // FlagsToWords turns the record's option flags into the part's W words, which wordsToBytes
    // then lays out at kOptionWords.
    FlagsToWords(record, words);
    const std::vector<uint8_t> wordBytes = wordsToBytes(words);
    std::copy(wordBytes.begin(), wordBytes.end(), block.begin() + kOptionWords);
    // Written last, over bytes 2 onward with the current number and counter still zero, so it
    // matches blockChecksum of the finished block.
    writeLe(block, kChecksum, byteSum(std::span(block).subspan(2)), 2);
    return block;
}

uint16_t blockChecksum(std::span<const uint8_t> block)
{
    // Sums bytes 2..length-1, then takes back the six writer-kept bytes modulo 2^16, so whatever
    // the writer stores there never changes the result.
    uint16_t sum = byteSum(block.subspan(2));
    for (size_t at : {kCurrentNumber, kCurrentNumber + 1, kCurrentNumber + 2, kCurrentNumber + 3, kCurrentCounter,
                      kCurrentCounter + 1})
        sum = static_cast<uint16_t>(sum - block[at]);
    return sum;
}

uint16_t applyBlock(std::span<const uint8_t, kReadSize> bytes, JobRecord& record)
{
    const uint32_t length = readLe(bytes, kLength, 2);
    // An erased store reads as 0xFF: checksum, length and kind all 0xFF mean no project has been
    // downloaded.
    if (readLe(bytes, kChecksum, 2) == 0xFFFF && length == 0xFFFF && bytes[kKind] == 0xFF) return BURNIX_OFFLINE_EMPTY;
    // Checked before the checksum, which is taken over `length` bytes.
    if (length < kHeaderSize || length > kReadSize) return BURNIX_FAIL;
    // Bytes past length are ignored, the checksum included.
    const auto block = bytes.first(length);
    if (blockChecksum(block) != readLe(block, kChecksum, 2)) return BURNIX_CHECKSUM_ERROR;
    if (block[kKind] != kKindProject) return BURNIX_FAIL;

    // A part this engine does not know cannot have its option words read.
    const std::optional<int> part = findBodyByProductCode(static_cast<uint16_t>(readLe(block, kProductCode, 2)));
    if (!part) return BURNIX_PART_NOT_SUPPORTED;
    const size_t optionBytes = 4 * findBody(*part)->optionWordCount;
    // The option byte count must be the catalogue part's and fit inside length: W = 4 needs byte
    // 62 to read 16 and a length of at least 79.
    if (block[kOptionByteCount] != optionBytes || kOptionWords + optionBytes > length) return BURNIX_FAIL;

    // The record is written only from here, so every failure above leaves it unchanged.
    record.bodyIndex = *part;
    record.imageAddress = readLe(block, kImageAddress, 4);
    record.codeLength = readLe(block, kImageLength, 4);
    record.imageChecksum = static_cast<uint16_t>(readLe(block, kImageChecksum, 2));
    record.autoStepMask = block[kAutoSteps];
    record.serialFlags = block[kSerialFlags];
    record.serialAddress = readLe(block, kSerialAddress, 4);
    std::copy_n(block.begin() + kSerialString, 12, record.serialString);
    record.serialNumber = readLe(block, kSerialNumber, 4);
    // The current number and counter are the writer's running values, not the zeros buildBlock
    // sent.
    record.currentNumber = readLe(block, kCurrentNumber, 4);
    record.maxCounter = static_cast<uint16_t>(readLe(block, kMaxCounter, 2));
    record.currentCounter = static_cast<uint16_t>(readLe(block, kCurrentCounter, 2));
    record.trimEnable = block[kTrimEnable];
    record.trimIndex = block[kTrimIndex];
    // The option bytes become words and then the record's option flags, the reverse of buildBlock.
    WordsToFlags(bytesToWords(block.subspan(kOptionWords, optionBytes)), record);
    return BURNIX_PASS;
}

}  // namespace burnix::offline
