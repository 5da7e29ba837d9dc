/*
 * Walks a HID report descriptor item by item and tracks the Report Size, Report Count and Report
 * ID globals, including Push and Pop. It adds up the input bits declared under each report ID and
 * turns the largest total into bytes plus the report-ID byte. A truncated item ends the walk.
 */
#include "link/report_descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace burnix {

size_t inputReportLengthOf(std::span<const uint8_t> descriptor)
{
    struct Globals {
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    Globals globals;
    std::vector<Globals> stack;
    std::map<uint32_t, uint64_t> inputBits;  // per report ID

    size_t i = 0;
    while (i < descriptor.size()) {
        const uint8_t prefix = descriptor[i++];
        // For a long item, the next byte is the data length and the byte after it is the tag; both
        // are skipped along with the data.
        if (prefix == 0xFE) {  // long item: size, tag, data
            if (i + 2 > descriptor.size()) break;
            i += 2 + descriptor[i];
            continue;
        }
        // A short item's size code 3 means 4 bytes. For example, prefix 0x95 has size 1, type 1
        // (Global) and tag 9 (Report Count).
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + size > descriptor.size()) break;
        uint32_t value = 0;
        for (size_t b = 0; b < size; ++b) value |= uint32_t(descriptor[i + b]) << (8 * b);
        i += size;

        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        if (type == 0 && tag == 0x8) {  // Main: Input
            inputBits[globals.reportId] += uint64_t(globals.reportSize) * globals.reportCount;
        } else if (type == 1) {  // Global
            switch (tag) {
            case 0x7: globals.reportSize = value; break;
            case 0x8: globals.reportId = value; break;
            case 0x9: globals.reportCount = value; break;
            case 0xA: stack.push_back(globals); break;
            case 0xB:
                // A Pop with nothing pushed leaves the globals as they are.
                if (!stack.empty()) {
                    globals = stack.back();
                    stack.pop_back();
                }
                break;
            default: break;
            }
        }
    }
    uint64_t longest = 0;
    for (const auto& [id, bits] : inputBits) longest = std::max(longest, bits);
    // For example, Report Size 8 and Count 64 give 512 bits, which round to 64 bytes; adding the
    // ID byte gives 65.
    return longest == 0 ? 0 : static_cast<size_t>((longest + 7) / 8 + 1);
}

}  // namespace burnix
