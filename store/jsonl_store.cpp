// The production store of one station in files: the JSON-lines record file, and a serial counter file
// per lot beside it ("prod.jsonl" keeps lot LOT7's numbers in "prod.jsonl.LOT7.serial", those of no lot
// in "prod.jsonl.serial"), or the one counter file the options name. A counter file hands a number
// held by a process that has ended back at the next reservation instead of waiting for a lease; it
// serves one host.
//
// The file and the counter cannot change in one transaction. A passing unit's number is committed
// (and a doubtful one quarantined) before its record is written, so that a station killed between
// the two leaves a number used up without its record rather than a number handed out again; a failed
// unit's number is released after its record.
#include "store/record_file.h"
#include "store/serial_counter.h"
#include "store/store_backends.h"
#include "store/time_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace burnix::store {
namespace {

// A lot's name as part of a file name: letters, digits, '-', '_' and '.' stay, every other byte is %XX.
std::string fileNamePart(const std::string& lot)
{
    std::string part;
    for (unsigned char c : lot) {
        if (std::isalnum(c) || c == '-' || c == '_' || (c == '.' && !part.empty())) {
            part += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            part += escape;
        }
    }
    return part;
}

class JsonlStore : public ProductionStore {
public:
    JsonlStore(const std::string& path, const std::string& name, StoreAccess access, const StoreOptions& options)
        : ProductionStore(name, options), path_(path)
    {
        if (access == StoreAccess::Write) {
            file_ = std::make_unique<RecordFile>(path);
        } else if (!std::ifstream(path)) {
            throw StoreError("cannot open " + name + ": " + std::strerror(errno));
        }
    }
    ~JsonlStore() override { retryPending(); }

    void scan(const RecordQuery& query, const std::function<void(const ProductionRecord&)>& visit) override
    {
        std::ifstream in(path_);
        if (!in) throw StoreError("cannot open " + name() + ": " + std::strerror(errno));
        for (std::string line; std::getline(in, line);) {
            const std::optional<ProductionRecord> record = fromJsonLine(line);
            if (!record || (query.lot && record->lot != *query.lot)) continue;
            if (query.sinceMs || query.untilMs) {
                const std::optional<int64_t> at = parseIsoTime(record->time);
                if (!at || (query.sinceMs && *at < *query.sinceMs) || (query.untilMs && *at >= *query.untilMs))
                    continue;
            }
            visit(*record);
        }
    }

    // The counter file lists the numbers that are reserved, released or quarantined, not those committed.
    std::vector<SerialEntry> serialEntries(const std::string& lot) override
    {
        std::vector<SerialEntry> entries;
        for (uint32_t number : counter(lot, std::nullopt).quarantined()) entries.push_back({number, "quarantined", ""});
        return entries;
    }

    void decideQuarantined(const std::string& lot, uint32_t number, SerialFate fate) override
    {
        counter(lot, std::nullopt).decideQuarantined(number, fate);
    }

protected:
    uint32_t reserveNumber(const std::string& lot, uint32_t start, const std::string& token) override
    {
        return counter(lot, start).reserve(token);
    }

    void settle(const Settlement& settlement) override
    {
        counter(settlement.lot, std::nullopt).settle({settlement.number, settlement.token}, settlement.fate);
    }

    void insert(const ProductionRecord& record, const std::optional<Settlement>& settlement) override
    {
        if (!file_) throw StoreError(name() + " is open for reading");
        const bool numberFirst = settlement && settlement->fate != SerialFate::Release;
        if (numberFirst) settle(*settlement);
        file_->append(record);
        if (settlement && !numberFirst) settle(*settlement);
    }

private:
    SerialCounter& counter(const std::string& lot, std::optional<uint32_t> start)
    {
        std::lock_guard lock(mutex_);
        std::unique_ptr<SerialCounter>& counter = counters_[lot];
        if (!counter) {
            const std::string file = !options().serialCounter.empty() ? options().serialCounter
                                     : lot.empty()                    ? path_ + ".serial"
                                                                      : path_ + "." + fileNamePart(lot) + ".serial";
            counter = std::make_unique<SerialCounter>(file, start);
        }
        return *counter;
    }

    std::string path_;
    std::unique_ptr<RecordFile> file_;
    std::mutex mutex_;  // guards counters_
    std::map<std::string, std::unique_ptr<SerialCounter>> counters_;
};

}  // namespace

std::unique_ptr<ProductionStore> openJsonl(const std::string& path, const std::string& name, StoreAccess access,
                                           const StoreOptions& options)
{
    return std::make_unique<JsonlStore>(path, name, access, options);
}

}  // namespace burnix::store
