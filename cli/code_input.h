#pragma once
// Reading the image a device command sends, as the desktop program's Load File reads it.
#include "cli/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace burnix::cli {

struct AreaOptions {
    std::optional<std::string> area;     // ap (default): at offset 0; iap: at `address`
    std::optional<std::string> address;  // hexadecimal; default flash size - 0x1400
};

// The code buffer for a file, or nothing after a message on standard error; `exitStatus` then says
// why (unreadable, too large, bad address).
std::optional<std::vector<uint8_t>> loadCodeBuffer(const Session& session, const std::string& path,
                                                   const AreaOptions& area, int& exitStatus);

// Fills a job for a device command from a code file, or from a project file whose part, options,
// Auto steps and image come along (the session then works on the project's part). `image` holds
// the bytes the record points at. Returns 0, or the exit status after a message on standard error.
int loadJobInput(Session& session, const std::string& path, const AreaOptions& area, Job& job,
                 std::vector<uint8_t>& image);

// Loads a project file into the job (footer, then image). The result code of the load.
uint16_t loadProject(const std::string& path, Job& job, std::vector<uint8_t>& image);

// Writes an output file safely (beside it, then renamed); false after a message on standard error.
bool writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace burnix::cli
