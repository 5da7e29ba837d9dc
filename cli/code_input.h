#pragma once
// Reading the image a device command sends, as the desktop program's Load File reads it.
#include "cli/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace burnix::cli {

struct AreaOptions {
    std::string area = "ap";         // ap: at offset 0; iap: at `address`
    std::optional<std::string> address;  // hexadecimal; default flash size - 0x1400
};

// The code buffer for a file, or nothing after a message on standard error; `exitStatus` then says
// why (unreadable, too large, bad address).
std::optional<std::vector<uint8_t>> loadCodeBuffer(const Session& session, const std::string& path,
                                                   const AreaOptions& area, int& exitStatus);

// Writes an output file safely (beside it, then renamed); false after a message on standard error.
bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace burnix::cli
