// Texts and results the code readers share. Internal to burnix_common; defined in code_reader.cpp.
#pragma once

#include "common/code_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace burnix::detail {

// "0x08001234": at least eight upper-case digits, more when the value needs them.
std::string hexAddress(std::uint64_t value);

// A read that gives no image.
CodeRead refusal(CodeFormat format, CodeReadStatus status, std::string detail, std::size_t line = 0,
                 std::uint64_t address = 0);

// TooLarge: the data end at `end`, beyond what an image may hold.
CodeRead beyondImage(CodeFormat format, std::uint64_t end, std::size_t line = 0);

}  // namespace burnix::detail
