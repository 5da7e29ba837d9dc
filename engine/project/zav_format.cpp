/*
 * Builds and parses the project footer that follows the code bytes in a project file, all its
 * multi-byte fields big-endian. It holds header, N1 and the code file name, code length and
 * checksum, product code, an option block, auto steps, ISP choice, N2 and the ISP code name, then
 * a fixed trailer ending in the footer checksum and the footer's own length. footerLength finds
 * the footer from the file's last two bytes, and applyFooter bounds it through layoutOf, verifies
 * it and copies it into the record. applyFile runs the whole path on a file held in memory.
 */
#include "project/zav_format.h"

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "common/byte_sum.h"
#include "link/protocol.h"
#include "common/codepage.h"
#include "project/record_text.h"

#include <algorithm>
#include <cstring>

namespace burnix::zav {
namespace {

// Appends the low `bytes` bytes of value, most significant first: putBig(out, 0x1234, 2) appends
// 0x12 then 0x34.
void putBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads count bytes from at, most significant first, the inverse of putBig; the caller must
// already have checked the range.
uint32_t big(std::span<const uint8_t> bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// Where the variable fields of a footer lie; computed and bounds-checked before anything is read.
struct Layout {
    // Length of the code file name, read at offset 16; the name itself starts at 17.
    size_t n1 = 0;
    size_t block = 0;        // option block offset
    size_t blockLength = 0;  // from the low byte of its length field
    size_t afterBlock = 0;   // Auto steps, ISP choice, 4 reserved, N2, ISP name
    // Length of the ISP code name, read at afterBlock + 6.
    size_t n2 = 0;
};

// Each offset is checked against the start of the fixed trailer before the next is read from it,
// so applyFooter's later reads stay inside the footer. Example: N1 = 5 puts the block length's low
// byte at 37 and the block at 38.
std::optional<Layout> layoutOf(std::span<const uint8_t> footer)
{
    const size_t f = footer.size();
    if (f < kFixedFooterSize) return std::nullopt;
    const size_t variableEnd = f - kTrailerSize;  // the fixed trailer starts here
    Layout l;
    l.n1 = footer[16];
    l.block = 33 + l.n1;
    if (l.block > variableEnd) return std::nullopt;
    // Only the low byte of the two-byte length field at 31 + N1 is read.
    l.blockLength = footer[32 + l.n1];
    if (l.blockLength < kMinOptionBlock) return std::nullopt;
    l.afterBlock = l.block + l.blockLength;
    // Seven bytes follow the block before the ISP name: auto steps, ISP choice, four reserved
    // bytes and N2.
    if (l.afterBlock + 7 > variableEnd) return std::nullopt;
    l.n2 = footer[l.afterBlock + 6];
    if (l.afterBlock + 7 + l.n2 > variableEnd) return std::nullopt;
    return l;
}

std::string_view bytesAt(std::span<const uint8_t> footer, size_t at, size_t count)
{
    return {reinterpret_cast<const char*>(footer.data() + at), count};
}

}  // namespace

std::vector<uint8_t> buildFooter(const FooterFields& in)
{
    // Names are cut to kMaxNameBytes bytes; N1 and N2 each occupy a single byte.
    const size_t n1 = std::min(in.codeFileName.size(), kMaxNameBytes);
    const size_t n2 = std::min(in.ispCodeName.size(), kMaxNameBytes);
    std::vector<uint8_t> out;
    out.reserve(kFixedFooterSize + n1 + n2);
    out.insert(out.end(), kHeader, kHeader + kHeaderSize);
    out.push_back(static_cast<uint8_t>(n1));
    out.insert(out.end(), in.codeFileName.begin(), in.codeFileName.begin() + n1);
    putBig(out, in.codeLength, 4);
    putBig(out, in.codeChecksum, 2);
    // Six zero bytes between the code checksum and the product code, skipped on reading.
    out.insert(out.end(), 6, 0);
    putBig(out, in.productCode, 2);
    putBig(out, kOptionBlockSize, 2);

    // Block bytes nothing writes stay 0xFF; option word bytes beyond the customer string's offset
    // are dropped.
    std::array<uint8_t, kOptionBlockSize> block;
    block.fill(0xFF);
    const std::vector<uint8_t> words = wordsToBytes(in.optionWords);
    std::copy_n(words.begin(), std::min(words.size(), kBlockCustomerString), block.begin());
    std::copy(in.customerString.begin(), in.customerString.end(), block.begin() + kBlockCustomerString);
    std::copy(in.randomKey.begin(), in.randomKey.end(), block.begin() + kBlockRandomKey);
    block[kBlockCustomerId] = kCustomerId;
    out.insert(out.end(), block.begin(), block.end());

    out.push_back(in.autoSteps);
    out.push_back(in.ispCodeChoice);
    out.insert(out.end(), 4, 0);
    out.push_back(static_cast<uint8_t>(n2));
    out.insert(out.end(), in.ispCodeName.begin(), in.ispCodeName.begin() + n2);
    out.insert(out.end(), in.atpgKey.begin(), in.atpgKey.end());
    out.insert(out.end(), in.saveTime.begin(), in.saveTime.end());
    out.insert(out.end(), kFormat, kFormat + 2);
    putBig(out, in.engineVersion, 2);
    out.push_back(kToolId);
    out.insert(out.end(), 2, 0);  // checksum, summed as zero
    // The length counts itself: 118 bytes before this field store 120, which footerLength later
    // reads from the file's last two bytes.
    putBig(out, static_cast<uint32_t>(out.size() + 2), 2);
    // Summed with the checksum bytes still zero and the length included; the result fills the two
    // bytes just before the length.
    const uint16_t sum = byteSum(out);
    out[out.size() - 4] = static_cast<uint8_t>(sum >> 8);
    out[out.size() - 3] = static_cast<uint8_t>(sum);
    return out;
}

// The largest flash of any catalogue part plus the largest footer; openProject refuses any file
// above this size.
uint64_t largestProjectSize()
{
    uint32_t flash = 0;
    for (const BodyRecord& body : bodyTable()) flash = std::max(flash, body.flashSize);
    return uint64_t{flash} + kMaxFooterSize;
}

// The footer length is the file's last two bytes, big-endian: 0x00, 0x78 gives 120. It must cover
// at least the fixed fields and fit the file, whose earlier bytes are then the code.
std::optional<size_t> footerLength(uint8_t high, uint8_t low, uint64_t fileSize)
{
    const size_t f = size_t(high) << 8 | low;
    if (f < kFixedFooterSize || f > fileSize) return std::nullopt;
    return f;
}

// Checks run in this order: layout, footer checksum, code checksum, tool id, product code,
// customer id. A failing check returns at once and fields already copied stay in the record, so a
// tool id mismatch still leaves the new codeChecksum set.
uint16_t applyFooter(std::span<const uint8_t> footer, uint64_t codeLength, uint16_t codeSum, JobRecord& record)
{
    const size_t f = footer.size();
    const std::optional<Layout> layout = layoutOf(footer);
    // The record's code length has only 32 bits.
    if (!layout || codeLength > UINT32_MAX) return BURNIX_ZAV_FILE_CHECKSUM;
    const Layout& l = *layout;

    const uint16_t storedSum = static_cast<uint16_t>(big(footer, f - 4, 2));
    // Subtracting the two stored checksum bytes sums them as zero, as buildFooter did.
    const uint16_t sum = static_cast<uint16_t>(byteSum(footer) - footer[f - 4] - footer[f - 3]);
    if (sum != storedSum) return BURNIX_ZAV_FILE_CHECKSUM;

    if (codeSum != big(footer, 21 + l.n1, 2)) return BURNIX_ZAV_CODE_CHECKSUM;
    record.codeChecksum = codeSum;

    if (footer[f - 5] != kToolId) return BURNIX_ZAV_TOOL_ID;

    // The trailer is read from the end: version at f-7, format at f-9, save time at f-15, ATPG key
    // at f-17.
    record.zavEngineVersion = static_cast<uint16_t>(big(footer, f - 7, 2));
    record.zavFormat = static_cast<uint16_t>(big(footer, f - 9, 2));
    std::copy_n(footer.begin() + (f - 15), 6, record.saveTime);
    record.atpgKey = static_cast<uint16_t>(big(footer, f - 17, 2));
    setText(record.codeFileName, fromFileCodepage(bytesAt(footer, 17, l.n1)));
    record.codeLength = static_cast<uint32_t>(codeLength);

    // A part that matches nothing leaves the selected part in place, so the record stays usable.
    const std::optional<int> part = findBodyByProductCode(static_cast<uint16_t>(big(footer, 29 + l.n1, 2)));
    if (!part) return BURNIX_ZAV_PART_UNKNOWN;
    record.bodyIndex = *part;

    const auto block = footer.subspan(l.block, l.blockLength);
    const uint32_t wordCount = findBody(*part)->optionWordCount;
    // Option words open the block, 4 bytes each for the part's word count, read only once the part
    // is known.
    WordsToFlags(bytesToWords(block.first(4 * wordCount)), record);
    std::copy_n(block.begin() + kBlockCustomerString, 16, record.customerString);
    record.randomKey = big(block, kBlockRandomKey, 4);

    // The customer string and random key are already copied when this check fails.
    if (block[kBlockCustomerId] != kCustomerId) return BURNIX_ZAV_CUSTOMER_ID;
    record.customerId = kCustomerId;

    record.autoStepMask = footer[l.afterBlock];
    record.ispCodeChoice = footer[l.afterBlock + 1];
    setText(record.ispCodePath, fromFileCodepage(bytesAt(footer, l.afterBlock + 7, l.n2)));
    return BURNIX_PASS;
}

// Separates the three causes behind a file checksum result for the call detail, testing the most
// basic first.
std::string fileChecksumDetail(std::span<const uint8_t> footer)
{
    if (!layoutOf(footer)) return "not a project file: it does not end in a project footer";
    if (!std::equal(kHeader, kHeader + kHeaderSize, footer.begin()))
        return "not a project file: its footer does not begin with \"" + std::string(kHeader) + "\"";
    return "the project footer's checksum does not match its bytes: the file is damaged";
}

// The same path as loadZavFooter over bytes already in memory: the code is everything before the
// footer, summed in one go.
uint16_t applyFile(std::span<const uint8_t> file, JobRecord& record)
{
    if (file.size() < 2) return BURNIX_ZAV_FILE_CHECKSUM;
    const auto f = footerLength(file[file.size() - 2], file.back(), file.size());
    if (!f) return BURNIX_ZAV_FILE_CHECKSUM;
    const auto code = file.first(file.size() - *f);
    return applyFooter(file.last(*f), code.size(), byteSum(code), record);
}

}  // namespace burnix::zav
