#pragma once
// Writing a file so that a failure never destroys what was there: the bytes go to a temporary file
// beside the target, are flushed to disk, and the temporary is renamed into place; the folder is
// flushed after, so that a new file survives a power cut too.
//
// What the path names decides what is written:
//  - a symbolic link is followed to its end (through a chain of them; a dangling one to the file it
//    names) and that file is replaced, so the link stays a link;
//  - what is not a regular file (a device, a FIFO, a socket, a folder) is refused, never renamed over;
//  - a file with more than one hard link is refused too: a new file in its place would leave the
//    other names with the old bytes, and writing into it in place could leave it half written.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace burnix {

// True when the file now holds exactly `bytes`. On failure `error` says why and the old file (if any)
// is untouched. A new file gets the usual permissions (0666 less the umask, the process's umask left
// alone); a replaced one keeps its own, and its owner as far as this process may give it (root: user
// and group; others: a group of theirs).
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

// The file a write to `path` replaces or creates: `path` with its symbolic links followed to their
// end. `path` itself when it names nothing or cannot be read as a link.
std::filesystem::path writeTarget(const std::filesystem::path& path);

// Why writeFileAtomically refuses what is at `path` now ("is a FIFO, not a regular file; nothing
// was written", "has 2 hard links; ..."), empty when it would write there. For a check made before
// the work that produces the bytes.
std::string refusalToReplace(const std::filesystem::path& path);

}  // namespace burnix
