#pragma once
// Files the programs read: only regular files, opened without ever waiting (a FIFO without a writer
// is refused, not waited on), read with plain reads into memory and never beyond a bound. Nothing is
// mapped, so a file another process truncates meanwhile cannot kill the process with SIGBUS.
//
// Every text here comes from std::generic_category(), never strerror: reads run on worker threads.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace burnix {

// "is a FIFO, not a regular file", "is a device, ...", "is a socket, ...", "is a directory, ...";
// empty for a regular file.
std::string notRegularFileWords(mode_t mode);

// The system's words for an errno value.
std::string systemReason(int error);

// A descriptor closed at the end of its owner's life.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

struct RegularFile {
    FileDescriptor fd;
    std::uint64_t size = 0;  // as fstat gave it when the file was opened
};

// Opens a regular file for reading. What is not one is refused by its kind, told by the path before
// anything is opened (opening a serial port or a tape has effects of its own) and by the descriptor
// after (the path may have changed in between). On failure `why` holds the words above or the
// system's reason.
std::optional<RegularFile> openRegularFile(const std::filesystem::path& path, std::string& why);

// Reads `fd` from where it stands to its end into `bytes` (replacing what they held): `expected`
// bytes are made room for at once (a regular file's size), more are read if the file grew meanwhile,
// fewer kept if it shrank. Never more than `limit` bytes are kept and limit + 1 read at most: a file
// holding more gives EFBIG without the rest being read. 0 when the end was reached, else the errno
// of the failed read. A descriptor in non-blocking mode (standard input may be one) is waited on.
int readToEnd(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit, std::size_t expected = 0);

// Reads exactly `count` bytes at `offset`: 0, ENODATA when the file ends before them (it shrank), or
// the errno of a failed read.
int readExactlyAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count);

}  // namespace burnix
