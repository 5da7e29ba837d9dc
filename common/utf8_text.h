#pragma once
// Text that must be valid UTF-8 (JSON, a PostgreSQL text column) from bytes that may be in a code
// page: valid UTF-8 is kept, every other byte becomes the four characters \xHH, so nothing is lost
// and nothing is refused.
#include <cstddef>
#include <string>

namespace burnix {

// Length of the valid UTF-8 sequence at text[i] (1 to 4), or 0 when none starts there.
size_t utf8SequenceAt(const std::string& text, size_t i);
std::string escapeInvalidUtf8(const std::string& text);

}  // namespace burnix
