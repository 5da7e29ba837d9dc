/*
 * Lends out per-lot serial sources that reserve and settle numbers through the backend's virtual
 * reserveNumber, settle and insert, chooses a backend from the URL's prefix, and turns records
 * into column values and back. A LotSerials keeps each ticket it reserved, matched by token, until
 * it is settled. Its destructor quarantines any ticket still open. A release or quarantine that
 * fails goes into pending_, which is retried before the next reservation. Settling normally
 * follows reserving on the same source; settleWithRecord writes the record and settles the number
 * in one transaction when the sink is this store.
 */
#include "store/production_store.h"

#include "store/store_backends.h"
#include "store/time_text.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace burnix {

// The numbers one caller takes from one lot.
class ProductionStore::LotSerials : public SerialSource {
public:
    LotSerials(ProductionStore& store, std::string lot, uint32_t start)
        : store_(store), lot_(std::move(lot)), start_(start)
    {
    }
    // The tickets are swapped out under the lock so settleFor runs without holding mutex_; a
    // failed quarantine is left in the store's pending list by settleFor, and nothing may escape a
    // destructor.
    ~LotSerials() override
    {
        // A number reserved and never settled may be in a chip: it waits for an operator.
        std::vector<SerialTicket> open;
        {
            std::lock_guard lock(mutex_);
            open.swap(open_);
        }
        for (const SerialTicket& ticket : open) {
            try {
                store_.settleFor({lot_, ticket.number, ticket.token, SerialFate::Quarantine});
            } catch (const StoreError&) {
                // Out of reach: the lease quarantines it.
            }
        }
    }

    SerialTicket reserve() override
    {
        // The token is made before the store call so the reservation carries it; the ticket enters
        // open_ only after reserveFor returns, so a throw leaves nothing to settle.
        SerialTicket ticket{0, store::newToken()};
        ticket.number = store_.reserveFor(lot_, start_, ticket.token);
        std::lock_guard lock(mutex_);
        open_.push_back(ticket);
        return ticket;
    }
    void settle(const SerialTicket& ticket, SerialFate fate) override
    {
        // Only the token is compared, so a ticket already settled, or one reserved by another
        // source, is refused before any store call.
        if (!holds(ticket)) throw StoreError(store_.name() + ": " + describe(ticket) + " is not held here");
        try {
            store_.settleFor({lot_, ticket.number, ticket.token, fate});
        } catch (const StoreError&) {
            // A release or quarantine that did not reach the store is the store's to retry; a commit
            // that failed leaves the ticket open for the caller to quarantine.
            if (fate != SerialFate::Commit) forget(ticket);
            throw;
        }
        forget(ticket);
    }
    bool settleWithRecord(RecordSink& sink, const ProductionRecord& record, const SerialTicket& ticket,
                          SerialFate fate) override
    {
        // Record and settlement can share one transaction only when the sink is this very store;
        // otherwise this returns false and the ticket stays open.
        if (&sink != &store_) return false;
        if (!holds(ticket)) throw StoreError(store_.name() + ": " + describe(ticket) + " is not held here");
        // If appendUnit throws, forget is skipped and the ticket stays open to be settled again.
        store_.appendUnit(record, lot_, ticket, fate);
        forget(ticket);
        return true;
    }

private:
    bool holds(const SerialTicket& ticket)
    {
        std::lock_guard lock(mutex_);
        return std::any_of(open_.begin(), open_.end(), [&](const SerialTicket& t) { return t.token == ticket.token; });
    }
    void forget(const SerialTicket& ticket)
    {
        std::lock_guard lock(mutex_);
        // Every open ticket with this token is dropped; tokens are 128 random bits, so in practice
        // that is one.
        std::erase_if(open_, [&](const SerialTicket& t) { return t.token == ticket.token; });
    }
    std::string describe(const SerialTicket& ticket) const
    {
        return "serial number " + std::to_string(ticket.number) + " of lot " + lot_;
    }

    ProductionStore& store_;
    const std::string lot_;
    const uint32_t start_;
    std::mutex mutex_;
    std::vector<SerialTicket> open_;  // reserved here and not settled yet
};

ProductionStore::ProductionStore(std::string name, StoreOptions options)
    : name_(std::move(name)), options_(std::move(options))
{
}

ProductionStore::~ProductionStore() = default;

std::unique_ptr<SerialSource> ProductionStore::serials(const std::string& lot, uint32_t start)
{
    // The source holds a reference to this store, not a copy.
    return std::make_unique<LotSerials>(*this, lot, start);
}

uint32_t ProductionStore::reserveFor(const std::string& lot, uint32_t start, const std::string& token)
{
    // Queued releases go first, so a number whose release failed earlier can be the lowest
    // released one that reserveNumber hands out.
    retryPending();
    return reserveNumber(lot, start, token);
}

// Every StoreError is rethrown; only a failed release or quarantine is also queued in pending_,
// because a failed commit stays the caller's to turn into a quarantine.
void ProductionStore::settleFor(const Settlement& settlement)
{
    try {
        settle(settlement);
    } catch (const StoreError&) {
        // A release or quarantine that does not reach the store is tried again; a failed commit is
        // the caller's to turn into a quarantine.
        if (settlement.fate != SerialFate::Commit) {
            std::lock_guard lock(mutex_);
            pending_.push_back(settlement);
        }
        throw;
    }
}

// The list is taken out under the lock so settle runs unlocked and settleFor may queue meanwhile.
// Example: with [A, B, C] queued, A settles, B fails, and B and C go back after anything queued in
// the meantime. Only StoreError is caught, and any other exception leaving this noexcept function
// ends the program.
void ProductionStore::retryPending() noexcept
{
    std::vector<Settlement> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        try {
            settle(pending[i]);
        } catch (const StoreError&) {
            // Still out of reach: the rest waits for the next try (and the lease stands behind them).
            std::lock_guard lock(mutex_);
            pending_.insert(pending_.end(), pending.begin() + static_cast<std::ptrdiff_t>(i), pending.end());
            return;
        }
    }
}

void ProductionStore::append(const ProductionRecord& record) { insert(withValidText(record), std::nullopt); }

void ProductionStore::appendUnit(const ProductionRecord& record, const std::string& lot, const SerialTicket& ticket,
                                 SerialFate fate)
{
    insert(withValidText(record), Settlement{lot, ticket.number, ticket.token, fate});
}

std::string storeFilePath(const std::string& url)
{
    for (const std::string scheme : {"sqlite:", "jsonl:"}) {
        if (url.rfind(scheme, 0) != 0) continue;
        std::string path = url.substr(scheme.size());
        if (path.rfind("//", 0) == 0) path.erase(0, 2);
        return path;
    }
    return {};
}

std::unique_ptr<ProductionStore> openProductionStore(const std::string& url, StoreAccess access, StoreOptions options)
{
    const auto startsWith = [&](std::string_view prefix) { return url.rfind(prefix, 0) == 0; };
    // The full URL is used to connect, and the password-free form names the store in messages.
    if (startsWith("postgresql://") || startsWith("postgres://"))
        return store::openPostgres(url, withoutPassword(url), access, options);
    if (startsWith("jsonl:")) {
        const std::string path = storeFilePath(url);
        if (path.empty()) throw std::invalid_argument("jsonl: needs the path of the record file");
        return store::openJsonl(path, url, access, options);
    }
    if (startsWith("sqlite:")) {
        const std::string path = storeFilePath(url);
        if (path.empty()) throw std::invalid_argument("sqlite: needs the path of the database file");
        return store::openSqlite(path, url, access, options);
    }
    throw std::invalid_argument("'" + withoutPassword(url) +
                                "' names no production store: use jsonl:PATH, sqlite:PATH or postgresql://...");
}

namespace store {
namespace {

std::string hex32(uint32_t value)
{
    // "0x" plus eight hex digits plus the terminating NUL is 11 bytes.
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

uint64_t unsignedOf(const std::optional<std::string>& value)
{
    // Base 0 reads decimal, 0x-prefixed hex or 0-prefixed octal; a null column, or text that is
    // not a number, gives 0.
    return value ? std::strtoull(value->c_str(), nullptr, 0) : 0;
}

}  // namespace

// Column 0 holds the record's time in Unix milliseconds (now, when the time text does not parse)
// and exists only for queries; recordFromValues reads columns 1 to 23 and never column 0.
ColumnValues recordValues(const ProductionRecord& r)
{
    std::string words;
    // Example: option words {1, 0xABCD} become "0x00000001,0x0000ABCD".
    for (uint32_t word : r.optionWords) words += (words.empty() ? "" : ",") + hex32(word);
    const int64_t at = parseIsoTime(r.time).value_or(unixMsNow());
    return {std::to_string(at),
            r.time,
            r.host,
            r.programVersion,
            r.engineVersion,
            r.writerSerial,
            r.writerFirmware,
            r.part,
            std::to_string(r.chipId),
            r.command,
            r.lot,
            r.imageFile,
            std::to_string(r.imageLength),
            std::to_string(r.imageChecksum),
            r.imageSha256,
            words,
            r.serialNumber ? std::optional(std::to_string(*r.serialNumber)) : std::nullopt,
            r.serialText,
            std::to_string(r.result),
            r.resultText,
            r.detail,
            std::to_string(r.durationMs),
            r.unitSha256,
            r.projectChecksum ? std::optional(std::to_string(*r.projectChecksum)) : std::nullopt};
}

// The casts keep only the low bits, so a stored chip id or checksum too large for its field is
// truncated.
ProductionRecord recordFromValues(const ColumnValues& v)
{
    const auto text = [&](int i) { return v[static_cast<size_t>(i)].value_or(""); };
    const auto number = [&](int i) { return unsignedOf(v[static_cast<size_t>(i)]); };
    ProductionRecord r;
    r.time = text(1);
    r.host = text(2);
    r.programVersion = text(3);
    r.engineVersion = text(4);
    r.writerSerial = text(5);
    r.writerFirmware = text(6);
    r.part = text(7);
    r.chipId = static_cast<uint32_t>(number(8));
    r.command = text(9);
    r.lot = text(10);
    r.imageFile = text(11);
    r.imageLength = static_cast<uint32_t>(number(12));
    r.imageChecksum = static_cast<uint16_t>(number(13));
    r.imageSha256 = text(14);
    const std::string words = text(15);
    for (size_t at = 0; at < words.size();) {
        size_t end = words.find(',', at);
        if (end == std::string::npos) end = words.size();
        // strtoul in base 16 accepts the 0x prefix that hex32 writes; an empty piece, as in
        // "1,,2", reads as 0.
        r.optionWords.push_back(static_cast<uint32_t>(std::strtoul(words.substr(at, end - at).c_str(), nullptr, 16)));
        at = end + 1;
    }
    // A null column leaves the optional unset, so a record without a serial number stays distinct
    // from serial number 0.
    if (v[16]) r.serialNumber = static_cast<uint32_t>(number(16));
    r.serialText = text(17);
    r.result = static_cast<uint16_t>(number(18));
    r.resultText = text(19);
    r.detail = text(20);
    r.durationMs = number(21);
    r.unitSha256 = text(22);
    if (v[23]) r.projectChecksum = static_cast<uint16_t>(number(23));
    return r;
}

std::string newerSchemaMessage(const std::string& name, long long version)
{
    return name + " holds production records of schema version " + std::to_string(version) +
           "; this burnix knows up to version " + std::to_string(kSchemaVersion) +
           " and leaves the database as it is: use a newer burnix";
}

// These are the state strings SerialEntry shows; Release leaves the switch and takes the final
// return.
const char* stateOf(SerialFate fate)
{
    switch (fate) {
    case SerialFate::Commit: return "committed";
    case SerialFate::Quarantine: return "quarantined";
    case SerialFate::Release: break;
    }
    return "released";
}

std::string newToken()
{
    // One generator per thread, seeded once, so no lock is needed; two 64-bit draws give a
    // 32-hex-digit token.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

int64_t unixMsNow()
{
    // Milliseconds since the Unix epoch on the system clock, the unit RecordQuery and column 0
    // use.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string stationName(const StoreOptions& options)
{
    if (!options.station.empty()) return options.station;
    char host[256] = {};
    // The buffer is zero-filled and gethostname gets one byte less, so the name stays
    // NUL-terminated even when cut short; a failure or an empty name gives "unknown".
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "unknown";
    return host;
}

}  // namespace store
}  // namespace burnix
