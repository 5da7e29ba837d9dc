#pragma once
// The production store: where the records of a line's units go and where their serial numbers come
// from, chosen by a URL:
//   jsonl:PATH               one station: the JSON-lines record file and a counter file per lot beside it
//   sqlite:PATH              one station: an SQLite database (write-ahead log, one transaction per unit)
//   postgresql://... (or postgres://...)   every station of a line: one PostgreSQL database
//
// Serial numbers are kept per lot. A number is reserved for a unit (in one transaction) under the
// reservation's own token, then committed when the unit passed every step, released when it failed
// (the lowest released number goes to the next unit), or quarantined when it may be in a chip whose
// outcome is not known. None is handed out twice, across threads, processes and stations. A
// reservation holds a lease (10 minutes unless set otherwise): a station that dies holding a number
// may have programmed it, so when the lease runs out the number is quarantined, never handed out
// again by itself; an operator releases or spends it (`burnix serials`). A unit whose lease ran out
// still commits its number as long as nobody decided on it.
//
// The database stores keep their schema in a `schema_version` table: a database without one gets
// the schema on first use, one with a newer schema than this program knows is refused, never altered.
#include "store/production_record.h"
#include "store/store_url.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    std::string state;    // reserved, committed, released or quarantined
    std::string station;  // who reserved or committed it, "" for released
};

class ProductionStore : public RecordSink {
public:
    ~ProductionStore() override;

    // Writes a record durably (a record that settles no serial number).
    void append(const ProductionRecord& record) final;
    // Writes a unit's record and, in the same transaction, settles the number `ticket` holds in `lot`.
    // Throws StoreError, and then neither happened.
    void appendUnit(const ProductionRecord& record, const std::string& lot, const SerialTicket& ticket,
                    SerialFate fate);

    // The serial numbers of one lot; a lot that has none yet starts at `start`. The store must outlive
    // the source. Numbers the source reserved and never settled are quarantined when it is destroyed
    // (they may be in a chip).
    std::unique_ptr<SerialSource> serials(const std::string& lot, uint32_t start = 1);

    // Calls `visit` for every record the query selects, oldest first. Throws StoreError.
    virtual void scan(const RecordQuery& query, const std::function<void(const ProductionRecord&)>& visit) = 0;
    // Every number of a lot the store knows, lowest first. Throws StoreError.
    virtual std::vector<SerialEntry> serialEntries(const std::string& lot) = 0;
    // An operator's decision on a quarantined number: Release (no chip holds it: hand it out again)
    // or Commit (a chip holds it: spent). Throws StoreError when the number is not quarantined.
    virtual void decideQuarantined(const std::string& lot, uint32_t number, SerialFate fate) = 0;

    // The store's URL without a password, for messages.
    const std::string& name() const { return name_; }

protected:
    ProductionStore(std::string name, StoreOptions options);

    // A number leaving its reservation.
    struct Settlement {
        std::string lot;
        uint32_t number = 0;
        std::string token;  // the reservation's own mark: only the unit that reserved it settles it
        SerialFate fate = SerialFate::Release;
    };

    // Reserves the lowest released number of the lot, else the next new one, marked with `token`, in
    // one transaction; reservations whose lease ran out are quarantined on the way.
    virtual uint32_t reserveNumber(const std::string& lot, uint32_t start, const std::string& token) = 0;
    // Settles a number reserved under its token (or quarantined by its lease under it). A commit or
    // quarantine that finds the number no longer held under the token throws StoreError; a release
    // does nothing then.
    virtual void settle(const Settlement& settlement) = 0;
    // Writes a record and, in the same transaction, settles its number.
    virtual void insert(const ProductionRecord& record, const std::optional<Settlement>& settlement) = 0;

    const StoreOptions& options() const { return options_; }
    // Settlements that failed (the store was out of reach) are tried again before every reservation,
    // and when the store closes; what still fails is left to the lease.
    void retryPending() noexcept;

private:
    class LotSerials;
    friend class LotSerials;

    uint32_t reserveFor(const std::string& lot, uint32_t start, const std::string& token);
    void settleFor(const Settlement& settlement);

    std::string name_;
    StoreOptions options_;
    std::mutex mutex_;  // guards pending_
    std::vector<Settlement> pending_;
};

// Opens the store a URL names (see above). Throws std::invalid_argument for a URL of no known kind
// and StoreError for a store that cannot be used: unreachable, damaged, of a newer schema, or (for
// reading) missing. The message names the store without its password.
std::unique_ptr<ProductionStore> openProductionStore(const std::string& url, StoreAccess access = StoreAccess::Write,
                                                     StoreOptions options = {});

// The file of a jsonl: or sqlite: URL ("sqlite:///var/x.db" names /var/x.db), "" for a server.
std::string storeFilePath(const std::string& url);

}  // namespace burnix
