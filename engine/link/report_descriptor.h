#pragma once
// Reads a HID report descriptor far enough to know the input report length, which hidapi does not
// tell: the longest input report in bytes, counting the report-ID byte (as Windows counts it).
#include <cstddef>
#include <cstdint>
#include <span>

namespace burnix {

// 0 when the descriptor declares no input report.
size_t inputReportLengthOf(std::span<const uint8_t> descriptor);

}  // namespace burnix
