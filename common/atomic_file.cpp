#include "common/atomic_file.h"

#include "common/file_io.h"

#include <cerrno>
#include <random>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

namespace fs = std::filesystem;

// Symbolic links followed before the system's own limit gives up on a loop.
constexpr int kMaxLinks = 40;

// How every refusal ends: the path's file, device or link is as it was.
constexpr std::string_view kNothingWritten = "; nothing was written";

// The temporary's name: hidden, after the target, with a random tail. Created with O_EXCL, so a name
// another writer holds is never shared: the next one is tried.
fs::path temporaryName(const fs::path& folder, const fs::path& target)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string tail(8, 'x');
    for (char& c : tail) c = kLetters[random() % (sizeof kLetters - 1)];
    return folder / ("." + target.filename().string() + "." + tail);
}

// Why what the target is now cannot be replaced; empty when it can.
std::string refusalFor(const struct stat& existing)
{
    const std::string nothing(kNothingWritten);
    if (S_ISLNK(existing.st_mode)) return systemReason(ELOOP) + nothing;  // a chain longer than kMaxLinks
    if (!S_ISREG(existing.st_mode)) return notRegularFileWords(existing.st_mode) + nothing;
    if (existing.st_nlink > 1)
        return "has " + std::to_string(existing.st_nlink) +
               " hard links; writing a new file would separate it from them" + nothing;
    return {};
}

// Why nothing may be written through `path` to `target` (its links followed); empty when it may.
// `exists` says whether the target is there, `existing` what it is. What `path` leads to is asked of
// the system too: a link of /proc (/dev/stdout) names no file that a path could reach.
std::string examine(const fs::path& path, const fs::path& target, struct stat& existing, bool& exists)
{
    exists = false;
    struct stat followed {};
    if (::stat(path.c_str(), &followed) == 0)
        if (std::string why = refusalFor(followed); !why.empty()) return why;
    if (::lstat(target.c_str(), &existing) != 0) return errno == ENOENT ? std::string() : systemReason(errno);
    exists = true;
    return refusalFor(existing);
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

// The folder's entry for the renamed file reaches the disk. Some file systems cannot flush a folder;
// the file is in place whatever this gives.
void flushFolder(const fs::path& folder)
{
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

bool fail(std::string* error, const std::string& text)
{
    if (error) *error = text;
    return false;
}

}  // namespace

fs::path writeTarget(const fs::path& path)
{
    fs::path current = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code failed;
        const fs::path next = fs::read_symlink(current, failed);
        if (failed) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

std::string refusalToReplace(const fs::path& path)
{
    struct stat existing {};
    bool exists = false;
    const std::string why = examine(path, writeTarget(path), existing, exists);
    // A path the system cannot look at now is left to the write to say.
    return why.ends_with(kNothingWritten) ? why : std::string();
}

bool writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes, std::string* error)
{
    const fs::path target = writeTarget(path);
    struct stat existing {};
    bool replacing = false;
    if (const std::string why = examine(path, target, existing, replacing); !why.empty()) return fail(error, why);

    // Made with 0666: the kernel takes the umask off, and no thread ever sees the umask changed.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(folder, target);
        fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(error, "cannot write in " + folder.string() + ": " + systemReason(errno));

    size_t written = 0;
    int problem = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            problem = n < 0 ? errno : EIO;
            break;
        }
        written += static_cast<size_t>(n);
    }
    if (!problem && ::fsync(fd) != 0) problem = errno;
    if (replacing) takeOver(fd, existing);
    if (::close(fd) != 0 && !problem) problem = errno;
    if (!problem && ::rename(temporary.c_str(), target.c_str()) != 0) problem = errno;
    if (problem) {
        ::unlink(temporary.c_str());
        return fail(error, systemReason(problem));
    }
    flushFolder(folder);
    return true;
}

}  // namespace burnix
