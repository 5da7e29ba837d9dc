#pragma once
// The production report of a lot or a time window: how many units, how many passed, why the others
// failed, which serial numbers went out, how long a unit took. Built from the records one at a time,
// so that a long production run needs little memory; shown as text, JSON, CSV or an HTML page.
#include "store/production_store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace burnix {

struct FailureGroup {
    uint16_t result = 0;
    std::string resultText;
    uint64_t units = 0;
    std::vector<std::pair<std::string, uint64_t>> details;  // why, with its count, most frequent first
};

struct HourFigures {
    int64_t startMs = 0;  // the local hour's start
    uint64_t units = 0;
    uint64_t passes = 0;
};

struct HistogramBin {
    uint64_t fromMs = 0;  // included
    uint64_t toMs = 0;    // not included
    uint64_t units = 0;
};

struct LotSerial {
    std::string lot;
    uint32_t number = 0;
    bool operator==(const LotSerial&) const = default;
};

struct ProductionReport {
    RecordQuery query;
    uint64_t units = 0;   // every record taken is one unit through a writer
    uint64_t passes = 0;  // result 101
    std::optional<int64_t> firstMs, lastMs;
    std::vector<std::string> lots;
    std::vector<FailureGroup> failures;  // by result code and text, most frequent first
    // The serial numbers written into units that passed.
    std::optional<uint32_t> firstSerial, lastSerial;
    uint64_t serialCount = 0;                 // distinct numbers (of a lot)
    std::vector<LotSerial> serialDuplicates;  // numbers of a lot found in more than one passing unit
    // Every unit's duration: the median (of an even count, the mean of the middle two) and the 95th
    // percentile (nearest rank).
    std::optional<double> cycleMedianMs;
    std::optional<uint64_t> cycleP95Ms, cycleMinMs, cycleMaxMs;
    std::vector<HourFigures> hours;  // the hours that saw units, in order
    std::vector<HistogramBin> cycleHistogram;

    double yield() const { return units == 0 ? 0.0 : static_cast<double>(passes) / static_cast<double>(units); }
};

class ReportBuilder {
public:
    explicit ReportBuilder(RecordQuery query) : query_(std::move(query)) {}
    void add(const ProductionRecord& record);
    ProductionReport finish() const;

private:
    RecordQuery query_;
    uint64_t units_ = 0, passes_ = 0;
    std::optional<int64_t> firstMs_, lastMs_;
    std::map<std::string, bool> lots_;
    std::map<std::pair<uint16_t, std::string>, std::map<std::string, uint64_t>> failures_;
    std::map<std::string, std::vector<uint32_t>> serials_;
    std::vector<uint64_t> durations_;
    std::map<int64_t, HourFigures> hours_;
};

// The report of the records a store holds. Throws StoreError.
ProductionReport buildReport(ProductionStore& store, const RecordQuery& query);

nlohmann::json reportJson(const ProductionReport& report);
// "5 (lot L1), 9 (lot L2)": the numbers found in more than one passing unit.
std::string duplicatesText(const ProductionReport& report);
std::string reportText(const ProductionReport& report);
// Tables one after the other, a blank line between them, each with its header line.
std::string reportCsv(const ProductionReport& report);
// A page that needs nothing beside it: its style and its charts (yield per hour, cycle-time
// histogram) are inside.
std::string reportHtml(const ProductionReport& report, const std::string& storeName);

}  // namespace burnix
