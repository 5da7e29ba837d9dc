#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

mode_t modeForNewFile()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool fail(std::string* error, const std::string& text)
{
    if (error) *error = text;
    return false;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return fail(error, std::string("cannot write in ") + folder.string() + ": " + std::strerror(errno));

    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    int problem = written == bytes.size() ? 0 : (errno ? errno : EIO);
    if (!problem && ::fsync(fd) != 0) problem = errno;
    struct stat existing {};
    ::fchmod(fd, ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : modeForNewFile());
    if (::close(fd) != 0 && !problem) problem = errno;
    if (!problem && std::rename(temporary.c_str(), path.c_str()) != 0) problem = errno;
    if (problem) {
        std::remove(temporary.c_str());
        return fail(error, std::strerror(problem));
    }
    return true;
}

}  // namespace burnix
