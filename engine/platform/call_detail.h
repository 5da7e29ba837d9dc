#pragma once
// What the engine knows about a failure beyond its result code (the chip ID it read, why no writer
// was found), kept per thread until the thread's next export call.
#include <string>
#include <string_view>

namespace burnix {

void clearCallDetail();
void setCallDetail(std::string detail);
const std::string& callDetail();
// Adds to what the detail already says, after a "; ".
void appendCallDetail(std::string_view more);

}  // namespace burnix
