#include "store/production_store.h"

#include "store/store_backends.h"
#include "store/time_text.h"

#include <cstdio>
#include <cstdlib>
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
    ~LotSerials() override
    {
        // A number reserved and never settled goes back to the lot now rather than at its lease's end.
        std::vector<uint32_t> open;
        {
            std::lock_guard lock(mutex_);
            open.assign(mine_.begin(), mine_.end());
        }
        for (uint32_t number : open) store_.abandon(lot_, number);
    }

    uint32_t reserve() override
    {
        const uint32_t number = store_.reserveFor(lot_, start_);
        std::lock_guard lock(mutex_);
        mine_.push_back(number);
        return number;
    }
    void commit(uint32_t number) override { finish(number, true); }
    void release(uint32_t number) override { finish(number, false); }

private:
    void finish(uint32_t number, bool commit)
    {
        store_.settleFor(lot_, number, commit);
        store_.forget(lot_, number);
        std::lock_guard lock(mutex_);
        std::erase(mine_, number);
    }

    ProductionStore& store_;
    const std::string lot_;
    const uint32_t start_;
    std::mutex mutex_;
    std::vector<uint32_t> mine_;
};

ProductionStore::ProductionStore(std::string name, StoreOptions options)
    : name_(std::move(name)), options_(std::move(options))
{
}

ProductionStore::~ProductionStore() = default;

std::unique_ptr<SerialSource> ProductionStore::serials(const std::string& lot, uint32_t start)
{
    return std::make_unique<LotSerials>(*this, lot, start);
}

uint32_t ProductionStore::reserveFor(const std::string& lot, uint32_t start)
{
    retryReleases();
    const std::string token = store::newToken();
    const uint32_t number = reserveNumber(lot, start, token);
    std::lock_guard lock(mutex_);
    reservations_[{lot, number}] = {token, State::Reserved};
    return number;
}

void ProductionStore::settleFor(const std::string& lot, uint32_t number, bool commit)
{
    Settlement settlement{lot, number, {}, commit};
    {
        std::lock_guard lock(mutex_);
        const auto it = reservations_.find({lot, number});
        if (it == reservations_.end())
            throw StoreError(name_ + ": serial number " + std::to_string(number) + " of lot " + lot +
                             " was not reserved here");
        switch (it->second.state) {
        case State::Committed:
            if (commit) return;
            throw StoreError(name_ + ": serial number " + std::to_string(number) + " of lot " + lot +
                             " is committed already");
        case State::Released:
            if (!commit) return;
            throw StoreError(name_ + ": serial number " + std::to_string(number) + " of lot " + lot +
                             " was released already");
        case State::Reserved:
        case State::ReleasePending: break;
        }
        settlement.token = it->second.token;
    }
    try {
        settle(settlement);
    } catch (const StoreError&) {
        // A release that does not reach the store is tried again; a failed commit leaves the number
        // reserved for the caller to release.
        if (!commit) {
            std::lock_guard lock(mutex_);
            reservations_[{lot, number}].state = State::ReleasePending;
        }
        throw;
    }
    std::lock_guard lock(mutex_);
    reservations_[{lot, number}].state = commit ? State::Committed : State::Released;
}

void ProductionStore::forget(const std::string& lot, uint32_t number)
{
    std::lock_guard lock(mutex_);
    const auto it = reservations_.find({lot, number});
    if (it != reservations_.end() && it->second.state != State::ReleasePending) reservations_.erase(it);
}

void ProductionStore::abandon(const std::string& lot, uint32_t number) noexcept
{
    bool open = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = reservations_.find({lot, number});
        if (it == reservations_.end()) return;
        open = it->second.state == State::Reserved;
    }
    try {
        if (open) settleFor(lot, number, false);
    } catch (const StoreError&) {
        return;  // kept for the store's own retries, and its lease stands behind them
    }
    forget(lot, number);
}

void ProductionStore::retryReleases() noexcept
{
    std::vector<Settlement> pending;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, reservation] : reservations_)
            if (reservation.state == State::ReleasePending)
                pending.push_back({key.first, key.second, reservation.token, false});
    }
    for (const Settlement& settlement : pending) {
        try {
            settle(settlement);
        } catch (const StoreError&) {
            return;  // still out of reach; the next reservation tries again
        }
        std::lock_guard lock(mutex_);
        reservations_.erase({settlement.lot, settlement.number});
    }
}

void ProductionStore::append(const ProductionRecord& record)
{
    std::optional<Settlement> settlement;
    if (record.serialNumber) {
        std::lock_guard lock(mutex_);
        const auto it = reservations_.find({record.lot, *record.serialNumber});
        if (it != reservations_.end() && it->second.state == State::Reserved)
            settlement = Settlement{record.lot, *record.serialNumber, it->second.token, record.result == 101};
    }
    insert(record, settlement);
    if (settlement) {
        std::lock_guard lock(mutex_);
        reservations_[{settlement->lot, settlement->number}].state =
            settlement->commit ? State::Committed : State::Released;
    }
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
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

uint64_t unsignedOf(const std::optional<std::string>& value)
{
    return value ? std::strtoull(value->c_str(), nullptr, 0) : 0;
}

}  // namespace

ColumnValues recordValues(const ProductionRecord& r)
{
    std::string words;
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
            std::to_string(r.durationMs)};
}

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
        r.optionWords.push_back(static_cast<uint32_t>(std::strtoul(words.substr(at, end - at).c_str(), nullptr, 16)));
        at = end + 1;
    }
    if (v[16]) r.serialNumber = static_cast<uint32_t>(number(16));
    r.serialText = text(17);
    r.result = static_cast<uint16_t>(number(18));
    r.resultText = text(19);
    r.detail = text(20);
    r.durationMs = number(21);
    return r;
}

std::string newerSchemaMessage(const std::string& name, long long version)
{
    return name + " holds production records of schema version " + std::to_string(version) +
           "; this burnix knows up to version " + std::to_string(kSchemaVersion) +
           " and leaves the database as it is: use a newer burnix";
}

std::string newToken()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator()));
    return text;
}

int64_t unixMsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string stationName(const StoreOptions& options)
{
    if (!options.station.empty()) return options.station;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "unknown";
    return host;
}

}  // namespace store
}  // namespace burnix
