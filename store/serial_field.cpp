/*
 * Builds, shows and places the 16-byte serial field. The text fills the first 12 bytes, the rest
 * padded with 0xFF, and the number follows little-endian in bytes 12 to 15. serialFieldText
 * reverses this by trimming trailing 0xFF bytes and reading the number back. placeSerialField
 * copies a field into a flash image after checking that it fits.
 */
#include "store/serial_field.h"

#include <algorithm>
#include <cstdio>

namespace burnix {
namespace {

bool fail(std::string* error, const std::string& text)
{
    if (error) *error = text;
    return false;
}

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::optional<SerialField> composeSerialField(const std::string& text, uint32_t number, std::string* error)
{
    // An empty text is allowed and gives twelve 0xFF bytes.
    if (text.size() > kSerialStringSize) {
        fail(error, "the serial string \"" + text + "\" is " + std::to_string(text.size()) +
                        " bytes long; it may have at most 12");
        return std::nullopt;
    }
    SerialField field;
    field.fill(0xFF);
    std::copy(text.begin(), text.end(), field.begin());
    // Byte i holds bits 8i to 8i+7: 42 gives 2A 00 00 00.
    for (size_t i = 0; i < 4; ++i) field[kSerialStringSize + i] = static_cast<uint8_t>(number >> (8 * i));
    return field;
}

std::string serialFieldText(const SerialField& field)
{
    size_t length = kSerialStringSize;
    while (length > 0 && field[length - 1] == 0xFF) --length;
    uint32_t number = 0;
    for (size_t i = 0; i < 4; ++i) number |= uint32_t{field[kSerialStringSize + i]} << (8 * i);
    char digits[16];
    std::snprintf(digits, sizeof digits, " 0x%08X", number);
    return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(length)) + digits;
}

std::string serialFieldText(const std::string& text, uint32_t number)
{
    if (const auto field = composeSerialField(text, number)) return serialFieldText(*field);
    // A text too long for a field never reaches a chip; it is named as given.
    char digits[16];
    std::snprintf(digits, sizeof digits, " 0x%08X", number);
    return text + digits;
}

bool placeSerialField(std::vector<uint8_t>& image, uint32_t address, const SerialField& field, uint32_t flashSize,
                      uint8_t blankValue, std::string* error)
{
    // The end is computed in 64 bits so that an address near 4294967295 cannot wrap. Example:
    // address 0xFFF8 on a 0x10000-byte flash ends at 0x10008 and is refused.
    const uint64_t end = uint64_t{address} + kSerialFieldSize;
    if (end > flashSize) {
        return fail(error, "the serial number field at " + hex(address) + " would end at " + hex(end - 1) +
                               ", past the end of flash at " + hex(uint64_t{flashSize} - 1));
    }
    // The image only grows, and any gap before the field takes blankValue.
    if (image.size() < end) image.resize(static_cast<size_t>(end), blankValue);
    std::copy(field.begin(), field.end(), image.begin() + static_cast<std::ptrdiff_t>(address));
    return true;
}

}  // namespace burnix
