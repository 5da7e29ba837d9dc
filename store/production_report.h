#pragma once
// The production report of a lot or a time window: how many units, how many passed, why the others
// failed, which serial numbers went out, how long a unit took. Built from the records one at a time,
// so that a long production run needs little memory; shown as text, JSON, CSV or an HTML page.
//
// A unit is the record of a command that produces one: program, auto, gang program, gang auto (the
// window writes "Program" and "Auto"; case, spaces and dashes do not matter). The records of other
// commands (check-id, erase, verify, options read, ...) are counted apart and take no part in the
// figures. A record is taken as it is found: a duration or a time that cannot be real is counted and
// left out of the figures it would spoil, never trusted.
#include "store/production_store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace burnix {

// The longest a unit may take; a record that says it took longer has a duration that cannot be real.
inline constexpr uint64_t kLongestCycleMs = 24ull * 60 * 60 * 1000;
// The times a record may have (2000-01-01 to 2100-01-01 UTC, Unix milliseconds): a station whose
// clock lost its way writes others.
inline constexpr int64_t kEarliestRecordMs = 946'684'800'000;
inline constexpr int64_t kLatestRecordMs = 4'102'444'800'000;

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
    uint64_t units = 0;   // the records of units
    uint64_t passes = 0;  // result 101
    // The records of other commands, by command (lowercase, words joined by '-': "check-id").
    uint64_t otherCommands = 0;
    std::map<std::string, uint64_t> otherCommandsByName;
    // Units whose duration (over kLongestCycleMs) or time (unreadable, or outside the years above)
    // cannot be real: left out of the cycle time, or of the first and last time and the hours.
    uint64_t impossibleDurations = 0;
    uint64_t impossibleTimes = 0;
    std::optional<int64_t> firstMs, lastMs;
    std::vector<std::string> lots;       // the lots of the units
    std::vector<FailureGroup> failures;  // by result code and text, most frequent first
    // The serial numbers written into units that passed.
    std::optional<uint32_t> firstSerial, lastSerial;
    uint64_t serialCount = 0;                 // distinct numbers (of a lot)
    std::vector<LotSerial> serialDuplicates;  // numbers of a lot found in more than one passing unit
    // Every unit's duration that can be real: the median (of an even count, the mean of the middle
    // two) and the 95th percentile (nearest rank).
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
    uint64_t units_ = 0, passes_ = 0, impossibleDurations_ = 0, impossibleTimes_ = 0;
    std::map<std::string, uint64_t> otherCommands_;
    std::optional<int64_t> firstMs_, lastMs_;
    std::map<std::string, bool> lots_;
    std::map<std::pair<uint16_t, std::string>, std::map<std::string, uint64_t>> failures_;
    std::map<std::string, std::vector<uint32_t>> serials_;
    std::vector<uint64_t> durations_;
    std::map<int64_t, HourFigures> hours_;
};

// True for the command of a record that is a unit: "program", "Auto", "gang program", ...
bool isUnitCommand(const std::string& command);

// The store a report reads, opened for reading. Beside openProductionStore's refusals, throws
// StoreError for a file that is no store: a path named without jsonl: or sqlite:, a folder, a jsonl:
// file that holds text but not one record (an empty one is a store without records).
std::unique_ptr<ProductionStore> openReportStore(const std::string& url);

// The report of the records a store holds. Throws StoreError.
ProductionReport buildReport(ProductionStore& store, const RecordQuery& query);

// A record's text as a terminal may show it: control characters, bytes that are not UTF-8 and the
// marks that turn the direction of the text written as \xHH or \uHHHH; other UTF-8 kept.
std::string printable(const std::string& text);

nlohmann::json reportJson(const ProductionReport& report);
// "5 (lot L1), 9 (lot L2)": the numbers found in more than one passing unit.
std::string duplicatesText(const ProductionReport& report);
// "check-id 2, erase 1": the records of other commands.
std::string otherCommandsText(const ProductionReport& report);
std::string reportText(const ProductionReport& report);
// Tables one after the other, a blank line between them, each with its header line.
std::string reportCsv(const ProductionReport& report);
// A page that needs nothing beside it: its style and its charts (yield per hour, cycle-time
// histogram) are inside.
std::string reportHtml(const ProductionReport& report, const std::string& storeName);

}  // namespace burnix
