// The writer's USB vendor ID: the build's default, or BURNIX_WRITER_VID.
#include "link/protocol.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace burnix::protocol {
namespace {

std::string vendorIdText()
{
    const char* text = std::getenv("BURNIX_WRITER_VID");
    // An unset variable reads as empty, which writerVendorId treats as no override.
    return text ? text : "";
}

// 1..FFFF in hexadecimal, with or without 0x; nothing otherwise.
std::optional<uint16_t> parseVendorId(std::string text)
{
    // Example: "0x1A2b" loses its prefix and parses to 0x1A2B; a bare "0x" keeps both characters
    // and fails on 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    // At most four hex digits, so the value cannot exceed 0xFFFF and the cast below loses nothing.
    if (text.empty() || text.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    // Zero is refused, so "0000" falls back to the default like any malformed text.
    if (value == 0) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

uint16_t writerVendorId()
{
    const std::string text = vendorIdText();
    if (text.empty()) return kDefaultWriterVendorId;
    return parseVendorId(text).value_or(kDefaultWriterVendorId);
}

std::string vendorIdProblem()
{
    const std::string text = vendorIdText();
    // Empty both when the variable is unset and when it parses, so a non-empty result means bad
    // text was replaced by the default.
    if (text.empty() || parseVendorId(text)) return {};
    char fallback[8];
    // %04X pads, so the message always shows the default as at least four hex digits.
    std::snprintf(fallback, sizeof fallback, "%04X", kDefaultWriterVendorId);
    return "BURNIX_WRITER_VID=" + text + " is not a USB vendor ID (hexadecimal 0001..FFFF); " + fallback + " is used";
}

}  // namespace burnix::protocol
