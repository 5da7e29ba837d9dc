/*
 * Keeps production records that could not be written in a JSON-lines spool file per target, named
 * by a hash of the target under folder(). keep appends one record, and flush hands the waiting
 * records to a sink in file order, then deletes the file or rewrites it with the records the sink
 * did not take. keep and flush each hold an exclusive flock on a sibling ".lock" file for their
 * whole read-modify-write; waiting reads without it.
 */
#include "production/record_spool.h"

#include "common/atomic_file.h"
#include "store/record_file.h"
#include "store/store_url.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace burnix {
namespace {

// The exclusive lock on the spool's lock file while a flush reads and rewrites it.
class SpoolLock {
public:
    // The lock file sits beside the spool, so the spool itself can be replaced while the lock is
    // held; flock is retried when a signal interrupts it.
    explicit SpoolLock(const std::string& path)
    {
        fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) throw StoreError("cannot lock the record spool " + path + ": " + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    // Closing the descriptor releases the flock.
    ~SpoolLock() { ::close(fd_); }
    SpoolLock(const SpoolLock&) = delete;
    SpoolLock& operator=(const SpoolLock&) = delete;

private:
    int fd_ = -1;
};

// Lines fromJsonLine rejects are skipped, and a flush rewrite then leaves them out; a missing file
// reads as no lines.
std::vector<std::string> recordLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (fromJsonLine(line)) lines.push_back(line);
    return lines;
}

}  // namespace

std::string RecordSpool::folder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only when it is an absolute path; otherwise HOME is used, or /tmp when
    // HOME is unset or empty.
    if (state && state[0] == '/') return std::string(state) + "/burnix/spool";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.local/state/burnix/spool";
}

RecordSpool RecordSpool::forStore(const std::string& url) { return RecordSpool(withoutPassword(url)); }

RecordSpool RecordSpool::forFile(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // If the path cannot be made absolute, it is used as given.
    return RecordSpool("file:" + (error ? path : absolute.lexically_normal().string()));
}

RecordSpool::RecordSpool(std::string target) : target_(std::move(target))
{
    // The target's name, hashed: a URL or path holds characters a file name cannot.
    const std::string hash = sha256Hex({reinterpret_cast<const uint8_t*>(target_.data()), target_.size()});
    // The first 24 hex digits of the SHA-256, 96 bits, name the file.
    path_ = folder() + "/" + hash.substr(0, 24) + ".jsonl";
}

void RecordSpool::keep(const ProductionRecord& record)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    if (error) throw StoreError("cannot make the record spool folder " + folder() + ": " + error.message());
    SpoolLock lock(path_);
    // The append happens under the lock, so it cannot land between a flush's read and its rewrite.
    RecordFile(path_).append(record);
}

size_t RecordSpool::waiting() const { return recordLines(path_).size(); }

size_t RecordSpool::flush(RecordSink& sink)
{
    // With nothing spooled, returns before creating the lock file.
    if (!std::filesystem::exists(path_)) return 0;
    SpoolLock lock(path_);
    const std::vector<std::string> lines = recordLines(path_);
    size_t written = 0;
    for (; written < lines.size(); ++written) {
        try {
            // Dereferencing is sound because recordLines kept only lines that parse.
            sink.append(*fromJsonLine(lines[written]));
        } catch (const StoreError&) {
            break;
        }
    }
    // When the first record is refused, the file stays untouched.
    if (written == 0 && !lines.empty()) return 0;
    std::string error;
    std::string rest;
    for (size_t i = written; i < lines.size(); ++i) rest += lines[i] + "\n";
    if (rest.empty()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
            throw StoreError("cannot empty the record spool " + path_ + ": " + std::strerror(errno));
    } else if (!writeFileAtomically(path_, {reinterpret_cast<const uint8_t*>(rest.data()), rest.size()}, &error)) {
        throw StoreError("cannot rewrite the record spool " + path_ + ": " + error);
    }
    return written;
}

}  // namespace burnix
