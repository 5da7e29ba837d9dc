#pragma once
// The serial number field written into a unit: 16 bytes at the serial address, the 12 bytes of the
// serial string as given (padded with 0xFF) followed by the 32-bit number little-endian. The writer's
// off-line cycle writes the same field, so a unit programmed from the PC looks like one programmed
// off-line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace burnix {

constexpr size_t kSerialFieldSize = 16;
constexpr size_t kSerialStringSize = 12;

using SerialField = std::array<uint8_t, kSerialFieldSize>;

// The field for `text` and `number`; nothing when the text is longer than 12 bytes (`error` says so).
std::optional<SerialField> composeSerialField(const std::string& text, uint32_t number, std::string* error = nullptr);

// The field as the flash holds it, for people and records: its string (up to the 0xFF padding), a
// space, and its number as eight hexadecimal digits ("LOT7- 0x0000002A" for "LOT7-" and 42).
std::string serialFieldText(const SerialField& field);
// The same for the field composed of `text` and `number`.
std::string serialFieldText(const std::string& text, uint32_t number);

// Lays `field` into `image` at `address` (an offset from the start of flash), first growing the image
// with `blankValue` when it ends before the field does. Refuses, leaving the image as it was, when the
// field would run past the end of a flash of `flashSize` bytes.
bool placeSerialField(std::vector<uint8_t>& image, uint32_t address, const SerialField& field, uint32_t flashSize,
                      uint8_t blankValue, std::string* error = nullptr);

}  // namespace burnix
