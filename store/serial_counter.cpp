/*
 * Hands out serial numbers from a JSON counter file that several processes on one host may share.
 * Every public operation first takes this object's mutex and then an exclusive flock on the lock
 * file beside the counter file. It then reads and checks the whole file, changes the in-memory
 * Counter, and writes the file back whole, followed by an fsync of its folder. Each reservation
 * stores its process id, that process's kernel start time, the host and a token. This lets
 * reserve() quarantine reservations whose process has gone. held_ lists the tickets this object
 * has reserved but not settled, and the destructor quarantines them.
 */
#include "store/serial_counter.h"

#include "common/atomic_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <cstdio>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace burnix {
namespace {

using nlohmann::json;

// reserve() stops before next++ could wrap to 0: next 4294967294 is handed out and becomes
// 4294967295, which is then refused.
constexpr uint32_t kLastNext = UINT32_MAX;  // next at this value: no number left

// One entry of the file's reserved list. start 0 means the start time is unknown, and holderGone
// then judges by existence alone.
struct Reservation {
    uint32_t number = 0;
    uint64_t pid = 0;
    uint64_t start = 0;
    std::string host;
    std::string token;
};

// The whole file in memory. The sets keep released and quarantined unique and ascending, so
// reserve() takes the lowest released number and printCounter writes sorted lists.
struct Counter {
    uint32_t next = 0;
    std::set<uint32_t> released;
    std::set<uint32_t> quarantined;
    std::vector<Reservation> reserved;
};

std::string hostName()
{
    // The zeroed buffer and the size less one keep a terminating zero even when the name is cut
    // short. A failing call gives an empty host.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// What the kernel says of a process: whether it runs (a zombie no longer does) and when it started.
struct ProcessInfo {
    bool exists = false;
    bool zombie = false;
    uint64_t start = 0;  // 0 when not known
};

// Probes the pid with signal 0, where EPERM means the process exists but belongs to another user.
// It then reads /proc/PID/stat. A stat file that cannot be read leaves zombie false and start 0.
ProcessInfo processInfo(uint64_t pid)
{
    ProcessInfo info;
    // kill() treats pid 0 and negative values as process groups, so such ids are never probed.
    if (pid == 0 || pid > static_cast<uint64_t>(INT_MAX)) return info;
    info.exists = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    if (!info.exists) return info;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ..." with the start time the 22nd field; the name may hold anything.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return info;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        // Both a zombie and a dead entry count as not running.
        if (index == 3) info.zombie = field == "Z" || field == "X";
        if (index == 22) info.start = std::strtoull(field.c_str(), nullptr, 10);
    }
    return info;
}

// Asked every time, not kept: a forked child is another process with another start time.
uint64_t ownStart() { return processInfo(static_cast<uint64_t>(::getpid())).start; }

// A reservation of this host whose process is gone, or whose id now belongs to another process.
bool holderGone(const Reservation& reservation, const std::string& host)
{
    // A pid from another host says nothing about processes here, so those reservations are never
    // swept.
    if (reservation.host != host) return false;
    const ProcessInfo info = processInfo(reservation.pid);
    if (!info.exists || info.zombie) return true;
    // A pid that is alive but started at another time has been reused by a new process. The times
    // are compared only when both are known.
    return reservation.start != 0 && info.start != 0 && reservation.start != info.start;
}

// A reservation's own mark, unique across processes and hosts.
std::string newSerialToken()
{
    // Each thread seeds its own generator from random_device, mixed with the pid shifted into the
    // high half. Two draws give 32 hex digits, which fit with the terminator in 40 bytes.
    static thread_local std::mt19937_64 generator{std::random_device{}() ^ static_cast<uint64_t>(::getpid()) << 32};
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

// Why a counter file is not one, while it is being read.
struct Damaged {
    std::string reason;
};

uint32_t number32(const json& value, const char* what)
{
    // Negative, fractional and non-numeric values are rejected, and so is anything above 32 bits:
    // 4294967296 throws.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX) {
        throw Damaged{std::string(what) + " is not a number from 0 to 4294967295"};
    }
    return static_cast<uint32_t>(value.get<uint64_t>());
}

Counter parseCounter(const std::string& text)
{
    // Parsing with exceptions off gives a discarded value for bad text instead of throwing. Each
    // fault becomes a Damaged with its reason, and a missing list counts as empty.
    const json file = json::parse(text, nullptr, false);
    if (file.is_discarded()) throw Damaged{"not JSON"};
    if (!file.is_object()) throw Damaged{"not a JSON object"};
    if (!file.contains("format")) throw Damaged{"no format"};
    if (file["format"] != 1) throw Damaged{"unknown format " + file["format"].dump()};
    if (!file.contains("next")) throw Damaged{"no next number"};
    Counter counter;
    counter.next = number32(file["next"], "next");

    // seen is shared by all three lists, so a number in two lists is caught. Example: with next 8,
    // released [3] and quarantined [3] gives "number 3 is listed twice", and released [9] gives
    // "not below next".
    std::set<uint32_t> seen;
    const auto take = [&](uint32_t number, const char* list) {
        if (number >= counter.next) {
            throw Damaged{std::string(list) + " number " + std::to_string(number) + " is not below next"};
        }
        if (!seen.insert(number).second) throw Damaged{"number " + std::to_string(number) + " is listed twice"};
    };
    if (file.contains("released")) {
        if (!file["released"].is_array()) throw Damaged{"released is not a list"};
        for (const json& item : file["released"]) {
            const uint32_t number = number32(item, "a released number");
            take(number, "released");
            counter.released.insert(number);
        }
    }
    if (file.contains("quarantined")) {
        if (!file["quarantined"].is_array()) throw Damaged{"quarantined is not a list"};
        for (const json& item : file["quarantined"]) {
            const uint32_t number = number32(item, "a quarantined number");
            take(number, "quarantined");
            counter.quarantined.insert(number);
        }
    }
    if (file.contains("reserved")) {
        if (!file["reserved"].is_array()) throw Damaged{"reserved is not a list"};
        for (const json& item : file["reserved"]) {
            if (!item.is_object() || !item.contains("number") || !item.contains("pid") || !item.contains("host") ||
                !item["host"].is_string()) {
                throw Damaged{"a reservation lacks its number, pid or host"};
            }
            Reservation reservation;
            reservation.number = number32(item["number"], "a reserved number");
            take(reservation.number, "reserved");
            // The pid must fit a positive int so that processInfo can probe it.
            if (!item["pid"].is_number_unsigned() || item["pid"].get<uint64_t>() == 0 ||
                item["pid"].get<uint64_t>() > static_cast<uint64_t>(INT_MAX)) {
                throw Damaged{"a reservation's pid is not a process id"};
            }
            reservation.pid = item["pid"].get<uint64_t>();
            // start and token may be absent; they then stay 0 and empty.
            if (item.contains("start")) {
                if (!item["start"].is_number_unsigned()) throw Damaged{"a reservation's start is not a number"};
                reservation.start = item["start"].get<uint64_t>();
            }
            reservation.host = item["host"].get<std::string>();
            if (item.contains("token")) {
                if (!item["token"].is_string()) throw Damaged{"a reservation's token is not text"};
                reservation.token = item["token"].get<std::string>();
            }
            counter.reserved.push_back(std::move(reservation));
        }
    }
    return counter;
}

std::string printCounter(const Counter& counter)
{
    // released and reserved are always written, even when empty; quarantined only when it is
    // non-empty. The replace handler keeps invalid UTF-8 in a host or token from throwing during
    // dump.
    json reserved = json::array();
    for (const Reservation& reservation : counter.reserved) {
        reserved.push_back({{"number", reservation.number},
                            {"pid", reservation.pid},
                            {"start", reservation.start},
                            {"host", reservation.host},
                            {"token", reservation.token}});
    }
    json file = {{"format", 1},
                 {"next", counter.next},
                 {"released", json(std::vector<uint32_t>(counter.released.begin(), counter.released.end()))},
                 {"reserved", std::move(reserved)}};
    if (!counter.quarantined.empty())
        file["quarantined"] = std::vector<uint32_t>(counter.quarantined.begin(), counter.quarantined.end());
    return file.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// A bare file name such as "serials.json" has no parent, so "." is used for both the folder check
// and the folder fsync.
std::filesystem::path folderOf(const std::string& path)
{
    const std::filesystem::path file(path);
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The exclusive lock on FILE.lock for as long as the object lives.
class CounterLock {
public:
    explicit CounterLock(const std::string& path)
    {
        // The lock file is created when missing and never removed. Within one process, mutex_
        // keeps the object's own calls from locking one after another.
        const std::string lockPath = path + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) throw StoreError("cannot lock serial counter " + lockPath + ": " + std::strerror(errno));
        // flock blocks until every other holder has closed its descriptor. An interrupted wait is
        // retried, and any other failure closes the descriptor before throwing.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd_);
            throw StoreError("cannot lock serial counter " + lockPath + ": " + std::strerror(error));
        }
    }
    ~CounterLock() { ::close(fd_); }  // closing the last descriptor drops the lock
    CounterLock(const CounterLock&) = delete;
    CounterLock& operator=(const CounterLock&) = delete;

private:
    int fd_ = -1;
};

// The file's text, or nothing when there is no file.
std::optional<std::string> readCounterText(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file gives nullopt; any other open failure throws, so an unreadable file is
    // never treated as new.
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0) throw StoreError("cannot read serial counter file " + path + ": " + std::strerror(errno));
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw StoreError("cannot read serial counter file " + path + ": " + std::strerror(error));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

Counter readCounter(const std::string& path)
{
    // Past construction, a missing file is an error and is never recreated, so numbers are never
    // started over.
    const auto text = readCounterText(path);
    if (!text) throw StoreError("serial counter file " + path + " does not exist");
    try {
        return parseCounter(*text);
    } catch (const Damaged& damaged) {
        throw StoreError("serial counter file " + path + " is damaged (" + damaged.reason + "); it is left as it is");
    }
}

// Refuses an existing counter file this user may not write. Writing replaces the file (a temporary
// renamed over it), which the folder's permission alone would allow: a file made read-only, or one of
// another user who does not let this one write, would be swapped for one of this user's. Root, whom
// access() lets write anything, still respects a file with no write permission for anyone.
void refuseUnwritable(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return;  // none yet: it is created
    if (::access(path.c_str(), W_OK) != 0) {
        throw StoreError("cannot write serial counter file " + path + ": " + std::strerror(errno) +
                         "; it is left as it is");
    }
    // access() lets root pass, so the mode bits are checked too: mode 0444 gives "read-only (mode
    // 0444)".
    if ((status.st_mode & 0222) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw StoreError("serial counter file " + path + " is read-only (mode " + mode + "); it is left as it is");
    }
}

void writeCounter(const std::string& path, const Counter& counter)
{
    // The check comes before any write, so a refused file keeps its old contents.
    refuseUnwritable(path);
    const std::string text = printCounter(counter);
    std::string error;
    if (!writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &error)) {
        throw StoreError("cannot write serial counter file " + path + ": " + error);
    }
    // The rename must reach the disk too, or a power cut could bring back numbers already handed out.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped, and the write still counts as done.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace

SerialCounter::SerialCounter(std::string path, std::optional<uint32_t> start) : path_(std::move(path))
{
    std::lock_guard<std::mutex> guard(mutex_);
    // A new counter file, and the temporary file that replaces it, both need a writable folder.
    if (::access(folderOf(path_).c_str(), W_OK) != 0) {
        throw StoreError("cannot write serial counter file " + path_ + ": " + std::strerror(errno));
    }
    // The lock is held across the existence check and the creation, so two processes starting
    // together cannot both write a fresh counter.
    CounterLock lock(path_);
    if (readCounterText(path_)) {
        // A damaged file, or one this user may not write, is refused now, before any unit is programmed.
        readCounter(path_);
        refuseUnwritable(path_);
        return;
    }
    if (!start) throw StoreError("serial counter file " + path_ + " does not exist");
    Counter counter;
    counter.next = *start;
    writeCounter(path_, counter);
}

SerialCounter::~SerialCounter()
{
    // A copy, because settle() erases from held_ while the loop runs.
    const std::vector<SerialTicket> held = held_;
    for (const SerialTicket& ticket : held) {
        try {
            settle(ticket, SerialFate::Quarantine);
        } catch (const StoreError&) {
            // The reservation stays in the file and is quarantined once this process has ended.
        }
    }
}

SerialTicket SerialCounter::reserve()
{
    // The token is made first, so the file and held_ record the same one.
    SerialTicket ticket{0, newSerialToken()};
    ticket.number = reserve(ticket.token);
    return ticket;
}

uint32_t SerialCounter::reserve(const std::string& token)
{
    std::lock_guard<std::mutex> guard(mutex_);
    CounterLock lock(path_);
    Counter counter = readCounter(path_);
    const std::string host = hostName();

    auto& reserved = counter.reserved;
    // Reservations of dead or replaced holders on this host move to quarantined before a number is
    // chosen, so their numbers are never handed out again.
    for (auto it = reserved.begin(); it != reserved.end();) {
        if (holderGone(*it, host)) {
            counter.quarantined.insert(it->number);
            it = reserved.erase(it);
        } else {
            ++it;
        }
    }

    uint32_t number = 0;
    // Example: released {3, 7} with next 8 gives 3; with released empty it gives 8 and next
    // becomes 9.
    if (!counter.released.empty()) {
        number = *counter.released.begin();
        counter.released.erase(counter.released.begin());
    } else if (counter.next == kLastNext) {
        throw StoreError("serial counter file " + path_ + " has no number left (the last is 4294967294)");
    } else {
        number = counter.next++;
    }
    reserved.push_back({number, static_cast<uint64_t>(::getpid()), ownStart(), host, token});
    // held_ is only extended after the write succeeds, so a failed write leaves neither the file
    // nor this object holding the number.
    writeCounter(path_, counter);
    held_.push_back({number, token});
    return number;
}

void SerialCounter::settle(const SerialTicket& ticket, SerialFate fate)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto mine = [&](const SerialTicket& t) { return t.token == ticket.token && t.number == ticket.number; };
    // A ticket from another object or process is refused before the file is touched.
    if (std::none_of(held_.begin(), held_.end(), mine))
        throw StoreError("serial number " + std::to_string(ticket.number) + " is not reserved by this process in " +
                         path_);
    // A number the caller means to keep, or that may be in a chip, is never given back by this object,
    // even if the write fails.
    if (fate != SerialFate::Release) std::erase_if(held_, mine);
    CounterLock lock(path_);
    Counter counter = readCounter(path_);
    const std::string host = hostName();
    const uint64_t pid = static_cast<uint64_t>(::getpid());
    // The pid, host and token must all match, so a forked child or another process cannot settle
    // this object's number.
    const auto it = std::find_if(counter.reserved.begin(), counter.reserved.end(), [&](const Reservation& r) {
        return r.number == ticket.number && r.pid == pid && r.host == host && r.token == ticket.token;
    });
    // There is nothing left in the file to settle, so the ticket is also dropped from held_.
    if (it == counter.reserved.end()) {
        std::erase_if(held_, mine);
        throw StoreError("serial number " + std::to_string(ticket.number) + " is not reserved by this process in " +
                         path_);
    }
    counter.reserved.erase(it);
    // Commit puts the number in neither list, so it is spent.
    if (fate == SerialFate::Release) counter.released.insert(ticket.number);
    if (fate == SerialFate::Quarantine) counter.quarantined.insert(ticket.number);
    writeCounter(path_, counter);
    // For Release, the ticket leaves held_ only now. If the write failed, the destructor still
    // quarantines it.
    std::erase_if(held_, mine);
}

std::vector<uint32_t> SerialCounter::quarantined()
{
    std::lock_guard<std::mutex> guard(mutex_);
    CounterLock lock(path_);
    const Counter counter = readCounter(path_);
    // Ascending, because the set is ordered.
    return {counter.quarantined.begin(), counter.quarantined.end()};
}

void SerialCounter::decideQuarantined(uint32_t number, SerialFate fate)
{
    std::lock_guard<std::mutex> guard(mutex_);
    CounterLock lock(path_);
    Counter counter = readCounter(path_);
    // Release moves the number to released; any other fate drops it as spent.
    if (counter.quarantined.erase(number) == 0)
        throw StoreError("serial number " + std::to_string(number) + " is not quarantined in " + path_);
    if (fate == SerialFate::Release) counter.released.insert(number);
    writeCounter(path_, counter);
}

}  // namespace burnix
