#pragma once
// One caller per writer: every device call holds an exclusive lock on its writer from the moment it
// opens the writer until the call ends. A writer on USB (or a simulated one kept in files) is locked
// with flock on a lock file, which excludes other threads and processes alike and which the kernel
// releases when a process dies; a writer that lives only in this process (a test's) is locked in
// memory.
//
// The writer list asks writers for their firmware too, and that must never cost a unit: a probe
// holds the lock shared, and only for its handshake, so that a device call finding it held that way
// waits for it (at most kProbeWaitMs) instead of failing. A device call holding the writer holds it
// exclusively, and a second device call fails at once. Probes take turns among themselves through a
// gate of their own (a second lock file beside the first, "<lock file>.probe"), which a waiting device
// call also takes, so that new probes cannot keep it waiting.
#include <cstdint>
#include <memory>
#include <string>

namespace burnix {

enum class LockOutcome { Held, Busy, Failed };

// How long a device call waits for probes, and a probe for another probe, in real time.
inline constexpr uint32_t kProbeWaitMs = 2000;

class LockPlace;

class WriterLock {
public:
    WriterLock();
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // Takes the lock named `key` for a device call: in the file `lockFile`, or in memory when it is
    // empty. Busy at once when another device call holds it; a probe holding it is waited for. Held
    // when this object already holds that very lock for a device call. `detail` gets the reason for
    // Busy (the holder's process ID when it wrote one) and Failed.
    LockOutcome acquire(const std::string& key, const std::string& lockFile, std::string* detail);
    // Takes the lock for a probe: Busy at once when a device call holds it, after waiting its turn
    // behind other probes.
    LockOutcome acquireForProbe(const std::string& key, const std::string& lockFile, std::string* detail);
    void release();
    bool held() const { return !key_.empty(); }

private:
    enum class Purpose { Call, Probe };
    LockOutcome take(Purpose purpose, const std::string& key, const std::string& lockFile, std::string* detail);

    Purpose purpose_ = Purpose::Call;
    std::string key_;
    std::string file_;
    std::unique_ptr<LockPlace> main_;
    std::unique_ptr<LockPlace> gate_;  // a probe's turn among probes
};

// Whether a device call holds the lock right now. Looks without getting in the way of a device call
// that starts at this very moment (it waits the look out).
bool heldByDeviceCall(const std::string& key, const std::string& lockFile);

// Where the lock file of a USB writer with this serial (or, without one, path) lies:
// $XDG_RUNTIME_DIR/burnix, else /run/lock, else the temporary folder. Made of safe characters only.
std::string usbLockFile(const std::string& serial, const std::string& path);

}  // namespace burnix
