#include "platform/writer_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

// Locks in memory behave as flock on one file does: any number of shared holders, or one exclusive.
struct MemoryLock {
    int shared = 0;
    bool exclusive = false;
};

// Guards the locks in memory, and every change of holder of a lock file as well: the kernel orders
// the holders of a file, but the memory model (and the thread sanitizer) want to see that order too,
// so that what one holder in this process wrote is visible to the next.
std::mutex holdersMutex;
std::map<std::string, MemoryLock> memoryLocks;  // keys held by some thread of this process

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

// Opens a lock file, making it when missing, so that every operator of the line can share it: made
// with mode 0666 less the umask. An existing file is opened without O_CREAT, which a sticky folder
// such as /run/lock refuses on another user's file (fs.protected_regular); one this user may not
// write is opened for reading, which flock needs no more than (the holder's note is then left out).
int openLockFile(const std::string& path, std::string* detail)
{
    int error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return fd;
        error = errno;
        if (error != ENOENT) break;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        error = errno;
        if (error != EEXIST) break;  // else another caller made it in between: open it as it is
    }
    if (detail) *detail = "cannot open the lock file " + path + ": " + std::strerror(error);
    return -1;
}

enum class Attempt { Taken, Busy, Failed };

// The time a holder waits before it looks again.
constexpr auto kRetryPause = std::chrono::milliseconds(1);

}  // namespace

// One place a lock is taken: a lock file this holder opened, or a key in this process's memory.
class LockPlace {
public:
    explicit LockPlace(std::string key) : key_(std::move(key)) {}
    explicit LockPlace(int fd) : fd_(fd) {}
    ~LockPlace()
    {
        unlock();
        if (fd_ >= 0) close(fd_);
    }
    LockPlace(const LockPlace&) = delete;
    LockPlace& operator=(const LockPlace&) = delete;

    // The lock named `key` in `file` (in memory when it is empty); nullptr with the reason in `detail`
    // when the file cannot be opened.
    static std::unique_ptr<LockPlace> open(const std::string& key, const std::string& file, std::string* detail)
    {
        if (file.empty()) return std::make_unique<LockPlace>(key);
        const int fd = openLockFile(file, detail);
        return fd < 0 ? nullptr : std::make_unique<LockPlace>(fd);
    }

    // Takes the lock, shared or exclusive, without waiting. Only a place that holds nothing tries.
    Attempt tryLock(bool exclusive, std::string* detail = nullptr)
    {
        if (fd_ < 0) {
            const std::lock_guard guard(holdersMutex);
            MemoryLock& lock = memoryLocks[key_];
            if (lock.exclusive || (exclusive && lock.shared > 0)) return Attempt::Busy;
            if (exclusive)
                lock.exclusive = true;
            else
                ++lock.shared;
            holding_ = exclusive ? Holding::Exclusive : Holding::Shared;
            return Attempt::Taken;
        }
        int result = 0;
        do {
            result = flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) return Attempt::Busy;
            if (detail) *detail = "cannot lock: " + std::string(std::strerror(error));
            return Attempt::Failed;
        }
        const std::lock_guard guard(holdersMutex);  // this holder comes after the one before it
        holding_ = exclusive ? Holding::Exclusive : Holding::Shared;
        return Attempt::Taken;
    }

    // Gives back what this place holds; the file stays open.
    void unlock()
    {
        if (holding_ == Holding::None) return;
        const std::lock_guard guard(holdersMutex);  // what this holder wrote goes to the next one
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
        } else {
            const auto found = memoryLocks.find(key_);
            if (found != memoryLocks.end()) {
                MemoryLock& lock = found->second;
                if (holding_ == Holding::Exclusive)
                    lock.exclusive = false;
                else
                    --lock.shared;
                if (lock.shared == 0 && !lock.exclusive) memoryLocks.erase(found);
            }
        }
        holding_ = Holding::None;
    }

    // Notes this process as the holder, for the message a second caller gets.
    void writeHolder()
    {
        if (fd_ < 0) return;
        const std::string pid = std::to_string(getpid()) + "\n";
        if (ftruncate(fd_, 0) == 0 && pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
            // The note is only a courtesy; the lock is what counts.
        }
    }

    // Who holds it, as the holder noted.
    std::string holder() const
    {
        if (fd_ < 0) return "another thread of this program is using it";
        char text[32] = {};
        const ssize_t got = pread(fd_, text, sizeof text - 1, 0);
        const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
        return pid > 0 ? "process " + std::to_string(pid) + " is using it" : "another caller is using it";
    }

private:
    enum class Holding { None, Shared, Exclusive };
    std::string key_;
    int fd_ = -1;
    Holding holding_ = Holding::None;
};

namespace {

// The gate probes pass one at a time: a key or file of its own beside the writer's lock.
std::string gateKey(const std::string& key) { return key + " (probe)"; }
std::string gateFile(const std::string& lockFile) { return lockFile.empty() ? lockFile : lockFile + ".probe"; }

std::string withFile(std::string text, const std::string& lockFile)
{
    return lockFile.empty() ? text : text + " (lock " + lockFile + ")";
}

}  // namespace

std::string usbLockFile(const std::string& serial, const std::string& path)
{
    const std::string name = serial.empty() ? "path-" + safeName(path) : safeName(serial);
    return (lockFolder() / ("burnix-writer-" + name + ".lock")).string();
}

WriterLock::WriterLock() = default;

WriterLock::~WriterLock() { release(); }

LockOutcome WriterLock::acquire(const std::string& key, const std::string& lockFile, std::string* detail)
{
    return take(Purpose::Call, key, lockFile, detail);
}

LockOutcome WriterLock::acquireForProbe(const std::string& key, const std::string& lockFile, std::string* detail)
{
    return take(Purpose::Probe, key, lockFile, detail);
}

LockOutcome WriterLock::take(Purpose purpose, const std::string& key, const std::string& lockFile, std::string* detail)
{
    if (held() && purpose_ == purpose && key_ == key && file_ == lockFile) return LockOutcome::Held;
    release();
    std::unique_ptr<LockPlace> main = LockPlace::open(key, lockFile, detail);
    if (!main) return LockOutcome::Failed;
    std::unique_ptr<LockPlace> gate;
    bool gateHeld = false;
    const auto openGate = [&](std::string* why) {
        if (!gate) gate = LockPlace::open(gateKey(key), gateFile(lockFile), why);
        return gate != nullptr;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeWaitMs);
    // Waits for probes are waits for another thread or process: real time, whatever clock the
    // writer's own timing runs on.
    const auto timeLeft = [&] { return std::chrono::steady_clock::now() < deadline; };

    if (purpose == Purpose::Probe) {
        // First the probes' gate, then the writer, shared: a device call holding it makes the probe
        // give up at once.
        if (!openGate(detail)) return LockOutcome::Failed;
        for (;;) {
            const Attempt turn = gate->tryLock(true, detail);
            if (turn == Attempt::Taken) break;
            if (turn == Attempt::Failed) return LockOutcome::Failed;
            if (!timeLeft()) {
                if (detail) *detail = withFile("another caller is asking it", lockFile);
                return LockOutcome::Busy;
            }
            std::this_thread::sleep_for(kRetryPause);
        }
        const Attempt shared = main->tryLock(false, detail);
        if (shared != Attempt::Taken) {
            if (detail && shared == Attempt::Busy) *detail = withFile(main->holder(), lockFile);
            return shared == Attempt::Busy ? LockOutcome::Busy : LockOutcome::Failed;
        }
    } else {
        for (;;) {
            const Attempt exclusive = main->tryLock(true, detail);
            if (exclusive == Attempt::Taken) break;
            if (exclusive == Attempt::Failed) return LockOutcome::Failed;
            // Held: exclusively by another device call (busy at once), or shared by probes, which
            // hold it only for a handshake and are waited for.
            const Attempt shared = main->tryLock(false, detail);
            if (shared == Attempt::Failed) return LockOutcome::Failed;
            if (shared == Attempt::Busy) {
                if (detail) *detail = withFile(main->holder(), lockFile);
                return LockOutcome::Busy;
            }
            main->unlock();
            if (!timeLeft()) {
                if (detail)
                    *detail = withFile(
                        "the writer list kept asking it for " + std::to_string(kProbeWaitMs / 1000) + " s", lockFile);
                return LockOutcome::Busy;
            }
            // While this call waits, new probes are kept out by holding their gate.
            if (!gateHeld && openGate(nullptr)) gateHeld = gate->tryLock(true) == Attempt::Taken;
            std::this_thread::sleep_for(kRetryPause);
        }
        gate.reset();  // probes may look again: they find the writer held
        main->writeHolder();
    }
    purpose_ = purpose;
    key_ = key;
    file_ = lockFile;
    main_ = std::move(main);
    gate_ = std::move(gate);
    return LockOutcome::Held;
}

void WriterLock::release()
{
    // The writer first, then the probes' gate: a probe that passes the gate finds the writer free.
    main_.reset();
    gate_.reset();
    key_.clear();
    file_.clear();
}

bool heldByDeviceCall(const std::string& key, const std::string& lockFile)
{
    if (lockFile.empty()) {
        const std::lock_guard guard(holdersMutex);
        const auto found = memoryLocks.find(key);
        return found != memoryLocks.end() && found->second.exclusive;
    }
    // A shared look: a device call that starts meanwhile takes it for a probe's and waits it out.
    const std::unique_ptr<LockPlace> look = LockPlace::open(key, lockFile, nullptr);
    return look && look->tryLock(false) == Attempt::Busy;
}

}  // namespace burnix
