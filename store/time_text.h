#pragma once
// Times as the records and the report write them: ISO 8601 text, Unix milliseconds inside.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace burnix::store {

// "2026-12-12", "2026-12-12T22:04", "2026-12-12 22:04:05.123", each with an optional zone ("Z",
// "+01:00", "+0100"); without one the time is this machine's local time. Nothing for other text.
std::optional<int64_t> parseIsoTime(std::string_view text);

// The start of the local hour that holds `ms`.
int64_t localHourStart(int64_t ms);
// "2026-12-12T22:04:05+01:00" (seconds) in this machine's local time.
std::string localIsoTime(int64_t ms);

}  // namespace burnix::store
