#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

// 0666 less the umask. The umask is read from /proc where it can be: setting it to learn it would
// give a file another thread creates meanwhile no umask at all.
mode_t modeForNewFile()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary takes the place of the file it replaces with that file's mode and owner: root gives it
// back to its user, anyone to its group if they are in it (else it stays in theirs).
void takeOver(int fd, const struct stat& existing)
{
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
        const uid_t user = ::geteuid() == 0 ? existing.st_uid : static_cast<uid_t>(-1);
        if (::fchown(fd, user, existing.st_gid) != 0) {
            // Not allowed: the replacement is this user's, with the mode below.
        }
    }
    ::fchmod(fd, existing.st_mode & 07777);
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
    if (::stat(path.c_str(), &existing) == 0) {
        takeOver(fd, existing);
    } else {
        ::fchmod(fd, modeForNewFile());
    }
    if (::close(fd) != 0 && !problem) problem = errno;
    if (!problem && std::rename(temporary.c_str(), path.c_str()) != 0) problem = errno;
    if (problem) {
        std::remove(temporary.c_str());
        return fail(error, std::strerror(problem));
    }
    return true;
}

}  // namespace burnix
