/*
 * Turns production records into a report and renders it. ReportBuilder::add sorts each record into
 * other-command counts or unit figures: passes, failures by result and detail, serials per lot,
 * durations and local-hour counts. finish() then condenses these into ranked failure groups,
 * distinct serials and duplicates, median, 95th percentile and a histogram. buildReport drives the
 * builder from a store's scan, and openReportStore refuses paths that are not stores before
 * anything is read. reportJson, reportText and reportCsv render the same ProductionReport; record
 * text goes through printable for a terminal and csvText for a spreadsheet.
 */
#include "store/production_report.h"

#include "store/time_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace burnix {
namespace {

// The engine's result code for a passing unit; every other code counts as a failure.
constexpr uint16_t kPass = 101;
constexpr size_t kHistogramBins = 20;

// The smallest of 1, 2, 5, 10, 20, 50, ... ms that splits `span` into at most kHistogramBins bins.
// The least width is at most 2^64 / 20, which 1, 2 or 5 times a power of ten below 10^19 reaches.
uint64_t binWidth(uint64_t span)
{
    // This is ceil(span / 20) without adding 19 to span first. For span 1235: 61 plus 1 gives 62,
    // and the loop tries 1, 2, 5, 10, 20, 50 and stops at 100.
    const uint64_t least = span / kHistogramBins + (span % kHistogramBins != 0 ? 1 : 0);
    for (uint64_t decade = 1;; decade *= 10)
        for (uint64_t step : {1, 2, 5})
            if (step * decade >= least) return step * decade;
}

// "Check ID", "check-id" and "CHECK_ID" are one command: "check-id".
std::string commandKey(const std::string& command)
{
    // Each run of spaces, dashes and underscores becomes one '-' between words. For " Gang
    // Program_", the leading space adds nothing, the two spaces give one dash and the trailing '_'
    // is dropped, so the key is "gang-program".
    std::string key;
    bool gap = false;
    for (unsigned char c : command) {
        if (std::isspace(c) || c == '-' || c == '_') {
            // A gap only counts once a word has started, so leading separators leave no dash.
            gap = !key.empty();
            continue;
        }
        if (gap) key += '-';
        gap = false;
        key += static_cast<char>(std::tolower(c));
    }
    return key;
}

bool isUnitKey(const std::string& key)
{
    // These four keys are the only commands that make a unit; every other key is tallied in
    // otherCommands_.
    return key == "program" || key == "auto" || key == "gang-program" || key == "gang-auto";
}

// The code point of the UTF-8 sequence at `at` and its length; a length of 0 for a byte that starts
// none (stray, overlong, a surrogate, past U+10FFFF, cut short).
std::pair<uint32_t, size_t> utf8At(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    // Continuation bytes 80..BF, the always-overlong C0 and C1, and F5..FF get length 0.
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || at + length > text.size()) return {0, 0};
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. For E2 80 8E: 2, then 0x80, then 0x200E.
    uint32_t point = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        point = point << 6 | (byte(at + i) & 0x3Fu);
    }
    // kLeast rejects overlong forms. E0 80 80 decodes to 0, below 0x800, so it is refused rather
    // than read as NUL.
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kLeast[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return {0, 0};
    return {point, length};
}

// Code points a terminal acts on instead of showing: C1 controls, line and paragraph separators, the
// marks, embeddings, overrides and isolates of the bidirectional algorithm.
bool isHiddenControl(uint32_t point)
{
    return (point >= 0x80 && point < 0xA0) || point == 0x061C || point == 0x200E || point == 0x200F ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

std::string seconds(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", ms / 1000.0);
    return text;
}

std::string percent(double ratio)
{
    // "%%" prints a literal percent sign, so 0.975 gives "97.5 %".
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", ratio * 100.0);
    return text;
}

std::string fixed(double value, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double rounded(double value, int decimals)
{
    // Example: 0.123456 at 4 decimals is 1234.56 scaled, rounds to 1235 and gives 0.1235.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// A spreadsheet takes a cell that starts with = + - @ (or a tab or CR before one) as a formula, and
// one that reads the file with another separator (';', a tab) or ignores the quotes splits a cell at
// it. Text from the records never becomes a formula: an apostrophe goes before every such start at
// the cell's beginning and after every separator within it, and a cell that holds a separator is
// quoted.
std::string csvText(const std::string& text)
{
    constexpr std::string_view kSeparators = ",;\t\"\r\n";
    constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    std::string cell;
    bool quote = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A position counts as a cell start at the beginning and right after any separator. So
        // "a;=b" becomes "a;'=b", and it is quoted because of the ';'.
        const bool cellStart = i == 0 || kSeparators.find(text[i - 1]) != std::string_view::npos;
        // Tab and CR are both separators and formula starts. "\t=x" gets an apostrophe before the
        // tab and another before the '=', giving "'\t'=x", then quotes.
        if (cellStart && kFormulaStarts.find(text[i]) != std::string_view::npos) cell += '\'';
        if (kSeparators.find(text[i]) != std::string_view::npos) quote = true;
        // A double quote inside the cell is doubled, as quoted CSV needs.
        cell += text[i] == '"' ? "\"\"" : std::string(1, text[i]);
    }
    return quote ? "\"" + cell + "\"" : cell;
}

std::string windowText(const RecordQuery& query)
{
    // The lot comes from records or the query, so it is shown through printable.
    std::string text = query.lot ? "lot " + printable(*query.lot) : "every lot";
    if (query.sinceMs) text += ", since " + store::localIsoTime(*query.sinceMs);
    if (query.untilMs) text += ", until " + store::localIsoTime(*query.untilMs);
    return text;
}

}  // namespace

bool isUnitCommand(const std::string& command) { return isUnitKey(commandKey(command)); }

std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    char escape[12];
    for (size_t i = 0; i < text.size();) {
        const auto [point, length] = utf8At(text, i);
        // Invalid bytes, C0 controls and DEL become \xHH of that one byte. The loop advances by
        // one byte, so the rest of a broken sequence is examined again.
        if (length == 0 || point < 0x20 || point == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escape;
            ++i;
            continue;
        }
        if (isHiddenControl(point)) {
            // Every hidden control is at most U+2069, so four hex digits always hold it.
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(point));
            out += escape;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

void ReportBuilder::add(const ProductionRecord& record)
{
    // Commands are counted under their normalized key, so "Check ID" and "check-id" fall into one
    // tally.
    const std::string command = commandKey(record.command);
    if (!isUnitKey(command)) {
        // Other commands stop here: they affect no unit figure, lot, time or hour.
        ++otherCommands_[command];
        return;
    }
    ++units_;
    const bool passed = record.result == kPass;
    if (passed) {
        ++passes_;
        // Serials are collected per lot only from passing units; duplicates are found in finish().
        if (record.serialNumber) serials_[record.lot].push_back(*record.serialNumber);
    } else {
        // Failures are keyed by result code and text, then counted by detail.
        ++failures_[{record.result, record.resultText}][record.detail];
    }
    // A database may hold any number (a negative one reads as one near 2^64): only a duration that
    // can be real goes into the figures, which keeps every sum and bin of them far from overflow.
    if (record.durationMs <= kLongestCycleMs)
        durations_.push_back(record.durationMs);
    else
        ++impossibleDurations_;
    // lots_ is used as an ordered set, so the report lists lots sorted.
    lots_[record.lot] = true;
    const std::optional<int64_t> at = store::parseIsoTime(record.time);
    // A unit with an unreadable or out-of-range time has already been counted in units, passes,
    // failures and durations. It is left out only of the first and last time and the hours.
    if (!at || *at < kEarliestRecordMs || *at >= kLatestRecordMs) {
        ++impossibleTimes_;
        return;
    }
    // value_or(*at) makes the first readable time both the minimum and the maximum.
    firstMs_ = std::min(firstMs_.value_or(*at), *at);
    lastMs_ = std::max(lastMs_.value_or(*at), *at);
    // Units are bucketed by the start of their local hour; std::map keeps the hours in time order.
    HourFigures& hour = hours_[store::localHourStart(*at)];
    ++hour.units;
    if (passed) ++hour.passes;
}

// finish() is const and works on copies, so it may be called again as more records are added.
ProductionReport ReportBuilder::finish() const
{
    ProductionReport report;
    report.query = query_;
    report.units = units_;
    report.passes = passes_;
    for (const auto& [command, count] : otherCommands_) report.otherCommands += count;
    report.otherCommandsByName = otherCommands_;
    report.impossibleDurations = impossibleDurations_;
    report.impossibleTimes = impossibleTimes_;
    report.firstMs = firstMs_;
    report.lastMs = lastMs_;
    for (const auto& [lot, seen] : lots_) report.lots.push_back(lot);

    for (const auto& [key, details] : failures_) {
        // A group's unit count is the sum of its detail counts.
        FailureGroup group{key.first, key.second, 0, {}};
        for (const auto& [detail, count] : details) {
            group.units += count;
            group.details.emplace_back(detail, count);
        }
        // stable_sort keeps equal counts in map order, which is detail text ascending. The sort
        // below likewise keeps ties in (result, text) order.
        std::stable_sort(group.details.begin(), group.details.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        report.failures.push_back(std::move(group));
    }
    std::stable_sort(report.failures.begin(), report.failures.end(),
                     [](const FailureGroup& a, const FailureGroup& b) { return a.units > b.units; });

    // The lot's vector is taken by value, so sorting it leaves serials_ untouched.
    for (auto [lot, numbers] : serials_) {
        std::sort(numbers.begin(), numbers.end());
        for (size_t i = 0; i < numbers.size(); ++i) {
            // Counting is per lot, so the same number in two lots counts twice. For L1 {7,5,7,7},
            // sorted 5,7,7,7, serialCount grows by 2 and {L1, 7} is pushed once, because back()
            // already holds it.
            if (i == 0 || numbers[i] != numbers[i - 1]) {
                ++report.serialCount;
            } else if (report.serialDuplicates.empty() ||
                       report.serialDuplicates.back() != LotSerial{lot, numbers[i]}) {
                report.serialDuplicates.push_back({lot, numbers[i]});
            }
        }
        // A lot's vector exists only after a push_back, so front() and back() always have an
        // element.
        report.firstSerial = std::min(report.firstSerial.value_or(numbers.front()), numbers.front());
        report.lastSerial = std::max(report.lastSerial.value_or(numbers.back()), numbers.back());
    }

    std::vector<uint64_t> durations = durations_;
    std::sort(durations.begin(), durations.end());
    if (!durations.empty()) {
        const size_t n = durations.size();
        // For {10,20,30,40}, the median is (20 + 30) / 2 = 25.
        report.cycleMedianMs =
            n % 2 == 1 ? static_cast<double>(durations[n / 2])
                       : (static_cast<double>(durations[n / 2 - 1]) + static_cast<double>(durations[n / 2])) / 2.0;
        // The product is split to avoid overflowing n * 95. For n = 250: 2*95 + (50*95+99)/100
        // gives 190 + 48 = 238, which is ceil(237.5). For n = 1 it gives 1.
        const size_t rank = n / 100 * 95 + (n % 100 * 95 + 99) / 100;  // ceil(0.95 n), at least 1
        report.cycleP95Ms = durations[std::max<size_t>(rank, 1) - 1];
        report.cycleMinMs = durations.front();
        report.cycleMaxMs = durations.back();
        // Every duration here is at most kLongestCycleMs: no bin edge comes near overflow.
        const uint64_t width = binWidth(durations.back() - durations.front() + 1);
        // from is the lowest duration floored to a multiple of the width. For durations 1200..2434
        // the span is 1235, the width 100 and from 1200. That makes 13 bins, and 2434 lands in the
        // last one, [2400, 2500).
        const uint64_t from = durations.front() / width * width;
        report.cycleHistogram.resize((durations.back() - from) / width + 1);
        for (size_t i = 0; i < report.cycleHistogram.size(); ++i) {
            report.cycleHistogram[i].fromMs = from + i * width;
            report.cycleHistogram[i].toMs = from + (i + 1) * width;
        }
        for (uint64_t duration : durations) ++report.cycleHistogram[(duration - from) / width].units;
    }
    // Each hour is copied with its start filled in from the map key, in time order.
    for (auto [start, hour] : hours_) {
        hour.startMs = start;
        report.hours.push_back(hour);
    }
    return report;
}

std::unique_ptr<ProductionStore> openReportStore(const std::string& url)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string path = storeFilePath(url);
    // Only the jsonl: and sqlite: prefixes count as naming a store.
    const bool named = url.rfind("jsonl:", 0) == 0 || url.rfind("sqlite:", 0) == 0;
    // A bare path that exists is refused, and the message spells out both prefixed forms; anything
    // with "://" goes to openProductionStore. The error_code overloads report failure through
    // error instead of throwing.
    if (!named && url.find("://") == std::string::npos && fs::exists(url, error))
        throw StoreError(url + " is a file, not a production store: name a store as jsonl:" + url +
                         " or sqlite:" + url + ", or postgresql://...");
    if (named && fs::is_directory(path, error)) throw StoreError(url + " is a folder, not a production store");
    std::unique_ptr<ProductionStore> store = openProductionStore(url, StoreAccess::Read);
    // Only a record file gets its content checked; the other stores are returned as opened.
    if (url.rfind("jsonl:", 0) != 0) return store;

    // A record file holds records, one a line, and may hold torn or foreign lines among them; a file
    // with text and not one record is something else. Read up to the first record, each line only as
    // long as a record could be.
    constexpr size_t kLongestLine = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StoreError("cannot open " + url);
    bool text = false, tooLong = false;
    std::string line;
    // endOfLine reports whether the finished line is a record and notes whether it held anything
    // but blanks. An over-long line counts as text but never as a record.
    const auto endOfLine = [&] {
        const bool record = !tooLong && fromJsonLine(line).has_value();
        text = text || tooLong || line.find_first_not_of(" \t\r") != std::string::npos;
        line.clear();
        tooLong = false;
        return record;
    };
    char chunk[65536];
    // The file is read in 64 KiB chunks. A line keeps at most kLongestLine bytes, so a file
    // without newlines never grows the buffer past that.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            if (chunk[i] == '\n') {
                // The first record found is enough; the rest of the file is not read.
                if (endOfLine()) return store;
            } else if (line.size() < kLongestLine) {
                line += chunk[i];
            } else {
                tooLong = true;
            }
        }
    }
    if (in.bad()) throw StoreError("cannot read " + url);
    // A last line without a final newline is still judged.
    if (endOfLine()) return store;
    // A file of blank lines, or an empty one, is accepted as a store with no records.
    if (text) throw StoreError(url + " holds no production records: not one of its lines is a record");
    return store;
}

ProductionReport buildReport(ProductionStore& store, const RecordQuery& query)
{
    ReportBuilder builder(query);
    // Records are fed to the builder one at a time as the store scans them.
    store.scan(query, [&](const ProductionRecord& record) { builder.add(record); });
    return builder.finish();
}

nlohmann::json reportJson(const ProductionReport& r)
{
    using nlohmann::json;
    const auto timeOrNull = [](const std::optional<int64_t>& ms) {
        return ms ? json(store::localIsoTime(*ms)) : json(nullptr);
    };
    json failures = json::array();
    for (const FailureGroup& group : r.failures) {
        json details = json::array();
        for (const auto& [detail, count] : group.details) details.push_back({{"detail", detail}, {"units", count}});
        failures.push_back(
            {{"result", group.result}, {"resultText", group.resultText}, {"units", group.units}, {"details", details}});
    }
    json hours = json::array();
    for (const HourFigures& hour : r.hours)
        hours.push_back({{"hour", store::localIsoTime(hour.startMs)},
                         {"units", hour.units},
                         {"passes", hour.passes},
                         {"yield", rounded(static_cast<double>(hour.passes) / static_cast<double>(hour.units), 4)}});
    json histogram = json::array();
    for (const HistogramBin& bin : r.cycleHistogram)
        histogram.push_back({{"fromMs", bin.fromMs}, {"toMs", bin.toMs}, {"units", bin.units}});
    json duplicates = json::array();
    for (const LotSerial& serial : r.serialDuplicates)
        duplicates.push_back({{"lot", serial.lot}, {"number", serial.number}});
    // orNull writes an empty optional as JSON null instead of a number.
    const auto orNull = [](const auto& value) { return value ? json(*value) : json(nullptr); };
    return {{"lot", r.query.lot ? json(*r.query.lot) : json(nullptr)},
            {"since", timeOrNull(r.query.sinceMs)},
            {"until", timeOrNull(r.query.untilMs)},
            {"units", r.units},
            {"passes", r.passes},
            {"failures", r.units - r.passes},
            {"yield", rounded(r.yield(), 4)},
            {"otherCommands", r.otherCommands},
            {"otherCommandsByName", r.otherCommandsByName},
            {"impossibleDurations", r.impossibleDurations},
            {"impossibleTimes", r.impossibleTimes},
            {"firstTime", timeOrNull(r.firstMs)},
            {"lastTime", timeOrNull(r.lastMs)},
            {"lots", r.lots},
            {"failuresByResult", failures},
            {"serialNumbers",
             {{"first", orNull(r.firstSerial)},
              {"last", orNull(r.lastSerial)},
              {"count", r.serialCount},
              {"duplicates", duplicates}}},
            {"cycleTimeMs",
             {{"median", r.cycleMedianMs ? json(rounded(*r.cycleMedianMs, 1)) : json(nullptr)},
              {"p95", orNull(r.cycleP95Ms)},
              {"min", orNull(r.cycleMinMs)},
              {"max", orNull(r.cycleMaxMs)}}},
            {"hours", hours},
            {"cycleHistogram", histogram}};
}

std::string duplicatesText(const ProductionReport& report)
{
    std::string text;
    for (const LotSerial& serial : report.serialDuplicates)
        text += (text.empty() ? "" : ", ") + std::to_string(serial.number) + " (lot " + printable(serial.lot) + ")";
    return text;
}

std::string otherCommandsText(const ProductionReport& report)
{
    std::string text;
    for (const auto& [command, count] : report.otherCommandsByName)
        text += (text.empty() ? "" : ", ") + (command.empty() ? std::string("(no command)") : printable(command)) +
                " " + std::to_string(count);
    return text;
}

std::string reportText(const ProductionReport& r)
{
    std::string text = "Production report, " + windowText(r.query) + "\n";
    text += "Units " + std::to_string(r.units) + ", passed " + std::to_string(r.passes) + ", failed " +
            std::to_string(r.units - r.passes) + ", yield " + percent(r.yield()) + "\n";
    if (r.otherCommands)
        text += "Other commands " + std::to_string(r.otherCommands) + " (" + otherCommandsText(r) + "), not units\n";
    if (r.impossibleDurations)
        text += "Units with an impossible duration " + std::to_string(r.impossibleDurations) +
                " (over a day), left out of the cycle time\n";
    if (r.impossibleTimes)
        text += "Units with an impossible time " + std::to_string(r.impossibleTimes) +
                ", left out of the first and last time and the hours\n";
    // lastMs is set whenever firstMs is, and the same holds for the serial pair and for median
    // with p95 below.
    if (r.firstMs) text += "From " + store::localIsoTime(*r.firstMs) + " to " + store::localIsoTime(*r.lastMs) + "\n";
    if (r.firstSerial)
        text += "Serial numbers " + std::to_string(*r.firstSerial) + " .. " + std::to_string(*r.lastSerial) + ", " +
                std::to_string(r.serialCount) + " numbers\n";
    if (!r.serialDuplicates.empty())
        text += "Serial numbers in more than one passing unit: " + duplicatesText(r) + "\n";
    if (r.cycleMedianMs)
        text += "Cycle time median " + seconds(*r.cycleMedianMs) + ", 95th percentile " +
                seconds(static_cast<double>(*r.cycleP95Ms)) + "\n";
    if (!r.failures.empty()) text += "Failures:\n";
    for (const FailureGroup& group : r.failures) {
        text += "  " + std::to_string(group.result) + " " + printable(group.resultText) + ": " +
                std::to_string(group.units) + "\n";
        for (const auto& [detail, count] : group.details)
            text +=
                "      " + std::to_string(count) + " x " + (detail.empty() ? "(no detail)" : printable(detail)) + "\n";
    }
    return text;
}

std::string reportCsv(const ProductionReport& r)
{
    std::string csv = "figure,value\n";
    const auto row = [&](const std::string& name, const std::string& value) { csv += name + "," + value + "\n"; };
    // The lot and the failure texts come from records, so they go through csvText before becoming
    // cells.
    row("lot", csvText(r.query.lot.value_or("")));
    row("since", r.query.sinceMs ? store::localIsoTime(*r.query.sinceMs) : "");
    row("until", r.query.untilMs ? store::localIsoTime(*r.query.untilMs) : "");
    row("units", std::to_string(r.units));
    row("passes", std::to_string(r.passes));
    row("failures", std::to_string(r.units - r.passes));
    // Yield is written as a ratio with four decimals, not as a percent.
    row("yield", fixed(r.yield(), 4));
    row("other commands", std::to_string(r.otherCommands));
    row("impossible durations", std::to_string(r.impossibleDurations));
    row("impossible times", std::to_string(r.impossibleTimes));
    row("first time", r.firstMs ? store::localIsoTime(*r.firstMs) : "");
    row("last time", r.lastMs ? store::localIsoTime(*r.lastMs) : "");
    row("first serial", r.firstSerial ? std::to_string(*r.firstSerial) : "");
    row("last serial", r.lastSerial ? std::to_string(*r.lastSerial) : "");
    row("serial count", std::to_string(r.serialCount));
    row("cycle median ms", r.cycleMedianMs ? fixed(*r.cycleMedianMs, 1) : "");
    row("cycle p95 ms", r.cycleP95Ms ? std::to_string(*r.cycleP95Ms) : "");

    // There is one row per detail, and the group total is not repeated; each table follows a blank
    // line with its own header.
    csv += "\nresult,result text,detail,units\n";
    for (const FailureGroup& group : r.failures)
        for (const auto& [detail, count] : group.details)
            csv += std::to_string(group.result) + "," + csvText(group.resultText) + "," + csvText(detail) + "," +
                   std::to_string(count) + "\n";

    csv += "\nhour,units,passes\n";
    for (const HourFigures& hour : r.hours)
        csv += store::localIsoTime(hour.startMs) + "," + std::to_string(hour.units) + "," +
               std::to_string(hour.passes) + "\n";

    csv += "\ncycle from ms,cycle to ms,units\n";
    for (const HistogramBin& bin : r.cycleHistogram)
        csv += std::to_string(bin.fromMs) + "," + std::to_string(bin.toMs) + "," + std::to_string(bin.units) + "\n";
    return csv;
}

}  // namespace burnix
