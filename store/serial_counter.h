#pragma once
// Serial numbers for one station (or several processes on one host) from a counter file.
//
// The counter file is JSON:
//   {"format":1,"next":8,"released":[3],"quarantined":[4],
//    "reserved":[{"number":5,"pid":1234,"start":98765,"host":"h","token":"9f0c..."}]}
// - next: the lowest number never handed out (0 .. 4294967295).
// - released: numbers handed out and given back by a failed unit, ascending; they go out again first,
//   lowest first.
// - reserved: numbers held by a process for the unit it is programming: the process's id, the start
//   time the kernel gives it (clock ticks since boot, 0 when not known; tells a reused id from the
//   holder), the host name, and the reservation's token (absent in files of older programs).
// - quarantined: numbers that may be in a chip whose outcome is not known (the process that held
//   them died, or the unit's record could not be written); never handed out again unless an operator
//   releases them. Absent when empty.
// Every listed number is below next, and no number is in two lists or twice in one.
//
// A number is reserved before its unit is programmed, then committed (gone for good) or released
// (handed out again). Every change reads the file, changes it, and writes it whole (temporary file,
// fsync, rename), under an exclusive flock on the lock file FILE.lock beside it, so processes and
// threads sharing the file never get the same number. A reservation whose process no longer runs on
// this host (killed, crashed) is quarantined at the next reserve: the process may have programmed it.
// Reservations of other hosts are left alone.
//
// A counter file that is not as above is refused with StoreError and never rewritten: numbers are
// never started over. So is one this user may not write (or with no write permission at all, even
// for root): it is never replaced by one of this user's. A rewritten file keeps its mode and owner;
// new counter and lock files get mode 0666 less the umask. The last number handed out is 4294967294;
// after it reserve() refuses.
#include "store/production_record.h"

#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <string>

namespace burnix {

class SerialCounter : public SerialSource {
public:
    // Opens the counter file, or creates it with next = *start when it does not exist (and refuses
    // when it does not and `start` is empty). An existing file keeps its numbers; `start` is then not
    // used. Throws StoreError when the file is damaged, or cannot be read, written, created or locked.
    SerialCounter(std::string path, std::optional<uint32_t> start);
    // Quarantines the numbers this object reserved and never settled (best effort): they may be in
    // a chip.
    ~SerialCounter() override;
    SerialCounter(const SerialCounter&) = delete;
    SerialCounter& operator=(const SerialCounter&) = delete;

    SerialTicket reserve() override;
    // The same, marked with the caller's token.
    uint32_t reserve(const std::string& token);
    // Refuses a ticket this process does not hold.
    void settle(const SerialTicket& ticket, SerialFate fate) override;

    // The quarantined numbers, lowest first; an operator's decision on one of them (Release: no chip
    // holds it; Commit: spent). Throw StoreError.
    std::vector<uint32_t> quarantined();
    void decideQuarantined(uint32_t number, SerialFate fate);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::mutex mutex_;
    std::vector<SerialTicket> held_;  // reserved by this object, not yet settled
};

}  // namespace burnix
