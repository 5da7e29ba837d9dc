/*
 * Opens regular files for reading and reads them into memory with plain reads. openRegularFile
 * checks the kind twice: by path before opening, and again by descriptor after, so a path swapped
 * in between is still refused. The RegularFile it returns carries the size fstat gave, which a
 * caller can hand to readToEnd as `expected`. The read functions report failure as errno values.
 * FileDescriptor closes what it owns when destroyed or move-assigned over.
 */
#include "common/file_io.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {

std::string notRegularFileWords(mode_t mode)
{
    const char* kind = nullptr;
    if (S_ISREG(mode)) return {};
    if (S_ISFIFO(mode))
        kind = "a FIFO";
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        kind = "a device";
    else if (S_ISSOCK(mode))
        kind = "a socket";
    else if (S_ISDIR(mode))
        kind = "a directory";
    else if (S_ISLNK(mode))
        kind = "a symbolic link";
    else
        kind = "something else";
    return std::string("is ") + kind + ", not a regular file";
}

std::string systemReason(int error) { return std::generic_category().message(error); }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0) ::close(fd_);
}

std::optional<RegularFile> openRegularFile(const std::filesystem::path& path, std::string& why)
{
    struct stat info {};
    // A failing stat is not reported here: the open below then fails with the system's own reason.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        why = notRegularFileWords(info.st_mode);
        return std::nullopt;
    }
    // O_NONBLOCK: a FIFO put in the file's place meanwhile opens at once instead of waiting for a writer.
    RegularFile file{FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)), 0};
    if (file.fd.get() < 0 || ::fstat(file.fd.get(), &info) != 0) {
        why = systemReason(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = notRegularFileWords(info.st_mode);
        return std::nullopt;
    }
    file.size = static_cast<std::uint64_t>(info.st_size);
    return file;
}

namespace {

// One read, retried on EINTR and waited for when the descriptor would block.
ssize_t readSome(int fd, std::uint8_t* into, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, count);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        pollfd wait{fd, POLLIN, 0};
        // Waits without a timeout until the descriptor is readable; an interrupted poll just loops
        // back to the read.
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

}  // namespace

int readToEnd(int fd, std::vector<std::uint8_t>& bytes, std::size_t limit, std::size_t expected)
{
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    // With expected 1000 and limit 500, only 500 bytes are made room for; the tail loop then reads
    // one more byte to tell whether the file exceeds the limit.
    bytes.assign(std::min(expected, limit), 0);
    std::size_t filled = 0;
    // What fstat promised, read straight into its place.
    while (filled < bytes.size()) {
        const ssize_t n = readSome(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) return errno;
        if (n == 0) break;  // the file shrank
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    // Fewer bytes than the room made means the end was already reached, so the tail is not read.
    if (filled < std::min(expected, limit)) return 0;
    // Then whatever follows (the file grew, or its size was not known), up to one byte past the limit.
    std::uint8_t block[kBlock];
    for (;;) {
        // Here bytes.size() never exceeds limit, so room is at least 1. With limit 500 and 500
        // bytes held, room is 1: one extra byte proves the file too long.
        const std::size_t room = limit + 1 - bytes.size();
        const ssize_t n = readSome(fd, block, std::min(room, kBlock));
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.insert(bytes.end(), block, block + n);
        if (bytes.size() > limit) {
            // Clearing and shrinking makes EFBIG leave `bytes` empty and frees its memory.
            bytes.clear();
            bytes.shrink_to_fit();
            return EFBIG;
        }
    }
}

int readExactlyAt(int fd, std::uint64_t offset, std::uint8_t* into, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // pread returns 0 at end of file, so the file ended before all `count` bytes were read.
        if (n == 0) return ENODATA;
        into += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace burnix
