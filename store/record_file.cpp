#include "store/record_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

[[noreturn]] void refuse(const std::string& path, int error)
{
    throw StoreError("cannot write production record " + path + ": " + std::strerror(error));
}

// True when a non-empty file's last byte is not a line break: a record cut off by a killed writer.
bool endsInCutLine(const std::string& path, off_t size)
{
    if (size <= 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // a write-only file: nothing to learn, nothing to mend
    char last = '\n';
    const bool read = ::pread(fd, &last, 1, size - 1) == 1;
    ::close(fd);
    return read && last != '\n';
}

}  // namespace

RecordFile::RecordFile(std::string path) : path_(std::move(path))
{
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) refuse(path_, errno);
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        const int error = errno;
        ::close(fd_);
        refuse(path_, error);
    }
    regular_ = S_ISREG(status.st_mode);
    startNewLine_ = regular_ && endsInCutLine(path_, status.st_size);
}

RecordFile::~RecordFile()
{
    if (fd_ >= 0) ::close(fd_);
}

void RecordFile::append(const ProductionRecord& record)
{
    std::string line = toJsonLine(record);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (startNewLine_) line.insert(line.begin(), '\n');
        writeWhole(line);
    }
    if (regular_ && ::fdatasync(fd_) != 0) refuse(path_, errno);
}

void RecordFile::writeWhole(const std::string& line)
{
    // One write normally takes the whole line. Only a short write (a full disk, a signal) leaves a
    // rest to write; when no further byte goes out the record is lost and the caller must know, and
    // the part that did go out must not have the next record glued to it.
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            if (written > 0) startNewLine_ = true;
            refuse(path_, error);
        }
        written += static_cast<size_t>(n);
    }
    startNewLine_ = false;
}

}  // namespace burnix
