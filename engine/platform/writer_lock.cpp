#include "platform/writer_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

std::mutex memoryMutex;
std::set<std::string> memoryLocks;  // keys held by some thread of this process

// Letters, digits, '.', '_' and '-' as they are; every other byte as %XX, so that no serial can name
// another folder.
std::string safeName(std::string_view text)
{
    std::string name;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (plain) {
            name += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            name += escaped;
        }
    }
    if (name.empty() || name[0] == '.') name.insert(0, "_");
    return name;
}

bool writableFolder(const std::filesystem::path& folder)
{
    return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path lockFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "burnix";
        mkdir(folder.c_str(), 0700);
        if (writableFolder(folder)) return folder;
    }
    if (writableFolder("/run/lock")) return "/run/lock";
    return std::filesystem::temp_directory_path();
}

}  // namespace

std::string usbLockFile(const std::string& serial, const std::string& path)
{
    const std::string name = serial.empty() ? "path-" + safeName(path) : safeName(serial);
    return (lockFolder() / ("burnix-writer-" + name + ".lock")).string();
}

LockOutcome WriterLock::acquire(const std::string& key, const std::string& lockFile, std::string* detail)
{
    if (held() && key_ == key && file_ == lockFile) return LockOutcome::Held;
    release();
    if (lockFile.empty()) {
        const std::lock_guard guard(memoryMutex);
        if (!memoryLocks.insert(key).second) {
            if (detail) *detail = "another thread of this program is using it";
            return LockOutcome::Busy;
        }
        key_ = key;
        return LockOutcome::Held;
    }
    // Readable by everybody, so that a caller of another user can at least tell who holds it.
    const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (detail) *detail = "cannot open the lock file " + lockFile + ": " + std::strerror(errno);
        return LockOutcome::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (detail) {
            if (error == EWOULDBLOCK) {
                char holder[32] = {};
                const ssize_t got = pread(fd, holder, sizeof holder - 1, 0);
                const long pid = got > 0 ? std::strtol(holder, nullptr, 10) : 0;
                *detail = pid > 0 ? "process " + std::to_string(pid) + " is using it" : "another caller is using it";
                *detail += " (lock " + lockFile + ")";
            } else {
                *detail = "cannot lock " + lockFile + ": " + std::strerror(error);
            }
        }
        close(fd);
        return error == EWOULDBLOCK ? LockOutcome::Busy : LockOutcome::Failed;
    }
    // Who holds it, for the message a second caller gets.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The note is only a courtesy; the lock is what counts.
    }
    fd_ = fd;
    key_ = key;
    file_ = lockFile;
    return LockOutcome::Held;
}

void WriterLock::release()
{
    if (!held()) return;
    if (fd_ >= 0) {
        close(fd_);  // drops the flock
        fd_ = -1;
    } else {
        const std::lock_guard guard(memoryMutex);
        memoryLocks.erase(key_);
    }
    key_.clear();
    file_.clear();
}

}  // namespace burnix
