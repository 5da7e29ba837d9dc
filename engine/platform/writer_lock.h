#pragma once
// One caller per writer: every device call holds an exclusive lock on its writer from the moment it
// opens the writer until the call ends. A writer on USB (or a simulated one kept in files) is locked
// with flock on a lock file, which excludes other threads and processes alike and which the kernel
// releases when a process dies; a writer that lives only in this process (a test's) is locked in
// memory.
#include <string>

namespace burnix {

enum class LockOutcome { Held, Busy, Failed };

class WriterLock {
public:
    WriterLock() = default;
    ~WriterLock() { release(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Takes the lock named `key` without waiting: in the file `lockFile`, or in memory when it is
    // empty. Held when this object already holds that very lock. `detail` gets the reason for Busy
    // (the holder's process ID when it wrote one) and Failed.
    LockOutcome acquire(const std::string& key, const std::string& lockFile, std::string* detail);
    void release();
    bool held() const { return !key_.empty(); }

private:
    std::string key_;
    std::string file_;
    int fd_ = -1;
};

// Where the lock file of a USB writer with this serial (or, without one, path) lies:
// $XDG_RUNTIME_DIR/burnix, else /run/lock, else the temporary folder. Made of safe characters only.
std::string usbLockFile(const std::string& serial, const std::string& path);

}  // namespace burnix
