#pragma once
// Writing a file so that a failure never destroys what was there: the bytes go to a temporary file
// beside the target, are flushed to disk, and the temporary is renamed into place.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace burnix {

// True when the file now holds exactly `bytes`. On failure `error` says why and the old file (if any)
// is untouched. A new file gets the usual permissions (0666 less the umask); a replaced one keeps its
// own, and its owner as far as this process may give it (root: user and group; others: a group of theirs).
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

}  // namespace burnix
