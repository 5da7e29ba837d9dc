#pragma once
// The production store: where the records of a line's units go and where their serial numbers come
// from, chosen by a URL:
//   jsonl:PATH               one station: the JSON-lines record file and a counter file per lot beside it
//   sqlite:PATH              one station: an SQLite database (write-ahead log, one transaction per unit)
//   postgresql://... (or postgres://...)   every station of a line: one PostgreSQL database
//
// Serial numbers are kept per lot. A number is reserved for a unit (in one transaction), then
// committed when the unit passed every step or released when it failed; the lowest released number
// goes to the next unit, so none is lost to a failed unit and none is handed out twice, across
// threads, processes and stations. A reservation holds a lease (10 minutes unless set otherwise): a
// station that dies holding a number gives it back when the lease runs out, and the next reservation
// after that takes it. A unit whose lease ran out and whose number went to another unit cannot commit.
//
// The database stores keep their schema in a `schema_version` table: a database without one gets
// the schema on first use, one with a newer schema than this program knows is refused, never altered.
#include "store/production_record.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace burnix {

inline constexpr std::chrono::seconds kDefaultSerialLease{600};

struct StoreOptions {
    std::string station;                               // who reserves numbers; "" is this host's name
    std::chrono::seconds lease = kDefaultSerialLease;  // how long a reservation outlives a silent station
    std::string serialCounter;  // jsonl: the counter file of every lot ("": one beside the record file per lot)
    // PostgreSQL: the longest a store call (a whole transaction, connecting included) waits for the server.
    std::chrono::milliseconds callDeadline{10'000};
};

// Write: records and numbers, the schema made on first use. Read: records only (a report); nothing
// is created, a missing store is an error.
enum class StoreAccess { Write, Read };

// Which records a report takes: all of them, one lot's, those of a time window (Unix milliseconds,
// `since` included, `until` not).
struct RecordQuery {
    std::optional<std::string> lot;
    std::optional<int64_t> sinceMs;
    std::optional<int64_t> untilMs;
};

// One number of a lot as the store holds it (for a look at a lot's numbers).
struct SerialEntry {
    uint32_t number = 0;
    std::string state;    // reserved, committed or released
    std::string station;  // who reserved or committed it, "" for released
};

class ProductionStore : public RecordSink {
public:
    ~ProductionStore() override;

    // Writes the record durably. A record that carries a serial number this store reserved and has
    // not settled yet settles it in the same transaction: a pass (result 101) commits it, any other
    // result releases it; commit() or release() for that number afterwards change nothing.
    void append(const ProductionRecord& record) final;

    // The serial numbers of one lot; a lot that has none yet starts at `start`. The store must outlive
    // the source. Numbers the source reserved and never settled are released when it is destroyed.
    std::unique_ptr<SerialSource> serials(const std::string& lot, uint32_t start = 1);

    // Calls `visit` for every record the query selects, oldest first. Throws StoreError.
    virtual void scan(const RecordQuery& query, const std::function<void(const ProductionRecord&)>& visit) = 0;
    // Every number of a lot the store knows, lowest first. Throws StoreError.
    virtual std::vector<SerialEntry> serialEntries(const std::string& lot) = 0;

    // The store's URL without a password, for messages.
    const std::string& name() const { return name_; }

protected:
    ProductionStore(std::string name, StoreOptions options);

    // A number leaving its reservation: committed, or released.
    struct Settlement {
        std::string lot;
        uint32_t number = 0;
        std::string token;  // the reservation's own mark: only the unit that reserved it settles it
        bool commit = false;
    };

    // Reserves the lowest released (or lease-expired) number of the lot, else the next new one,
    // marked with `token`, in one transaction.
    virtual uint32_t reserveNumber(const std::string& lot, uint32_t start, const std::string& token) = 0;
    // Settles a number still reserved under its token. A commit that finds the number no longer
    // reserved under the token throws StoreError; a release does nothing then.
    virtual void settle(const Settlement& settlement) = 0;
    // Writes a record and, in the same transaction, settles its number.
    virtual void insert(const ProductionRecord& record, const std::optional<Settlement>& settlement) = 0;

    const StoreOptions& options() const { return options_; }
    // Releases that failed (the store was out of reach) are tried again before every reservation,
    // and when the store closes.
    void retryReleases() noexcept;

private:
    class LotSerials;
    friend class LotSerials;
    enum class State { Reserved, Committed, Released, ReleasePending };
    struct Reservation {
        std::string token;
        State state = State::Reserved;
    };
    using Key = std::pair<std::string, uint32_t>;

    uint32_t reserveFor(const std::string& lot, uint32_t start);
    void settleFor(const std::string& lot, uint32_t number, bool commit);
    void forget(const std::string& lot, uint32_t number);
    // Releases a number its source no longer wants, if it is still reserved; never throws.
    void abandon(const std::string& lot, uint32_t number) noexcept;

    std::string name_;
    StoreOptions options_;
    std::mutex mutex_;  // guards reservations_
    std::map<Key, Reservation> reservations_;
};

// Opens the store a URL names (see above). Throws std::invalid_argument for a URL of no known kind
// and StoreError for a store that cannot be used: unreachable, damaged, of a newer schema, or (for
// reading) missing. The message names the store without its password.
std::unique_ptr<ProductionStore> openProductionStore(const std::string& url, StoreAccess access = StoreAccess::Write,
                                                     StoreOptions options = {});

// The file of a jsonl: or sqlite: URL ("sqlite:///var/x.db" names /var/x.db), "" for a server.
std::string storeFilePath(const std::string& url);

// The URL with the password of a postgresql:// URL replaced by "***".
std::string withoutPassword(const std::string& url);

}  // namespace burnix
