#include "store/production_report.h"

#include "store/time_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace burnix {
namespace {

constexpr uint16_t kPass = 101;
constexpr size_t kHistogramBins = 20;

// The smallest of 1, 2, 5, 10, 20, 50, ... ms that splits `span` into at most kHistogramBins bins.
uint64_t binWidth(uint64_t span)
{
    for (uint64_t decade = 1;; decade *= 10)
        for (uint64_t step : {1, 2, 5})
            if (step * decade * kHistogramBins >= span) return step * decade;
}

std::string seconds(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", ms / 1000.0);
    return text;
}

std::string percent(double ratio)
{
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
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// A spreadsheet takes a cell that starts with = + - @ as a formula; text from the records never
// becomes one.
std::string csvText(const std::string& text)
{
    std::string cell = text;
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) cell = "'" + cell;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string windowText(const RecordQuery& query)
{
    std::string text = query.lot ? "lot " + *query.lot : "every lot";
    if (query.sinceMs) text += ", since " + store::localIsoTime(*query.sinceMs);
    if (query.untilMs) text += ", until " + store::localIsoTime(*query.untilMs);
    return text;
}

}  // namespace

void ReportBuilder::add(const ProductionRecord& record)
{
    ++units_;
    const bool passed = record.result == kPass;
    if (passed) {
        ++passes_;
        if (record.serialNumber) serials_[record.lot].push_back(*record.serialNumber);
    } else {
        ++failures_[{record.result, record.resultText}][record.detail];
    }
    durations_.push_back(record.durationMs);
    lots_[record.lot] = true;
    if (const auto at = store::parseIsoTime(record.time)) {
        firstMs_ = std::min(firstMs_.value_or(*at), *at);
        lastMs_ = std::max(lastMs_.value_or(*at), *at);
        HourFigures& hour = hours_[store::localHourStart(*at)];
        ++hour.units;
        if (passed) ++hour.passes;
    }
}

ProductionReport ReportBuilder::finish() const
{
    ProductionReport report;
    report.query = query_;
    report.units = units_;
    report.passes = passes_;
    report.firstMs = firstMs_;
    report.lastMs = lastMs_;
    for (const auto& [lot, seen] : lots_) report.lots.push_back(lot);

    for (const auto& [key, details] : failures_) {
        FailureGroup group{key.first, key.second, 0, {}};
        for (const auto& [detail, count] : details) {
            group.units += count;
            group.details.emplace_back(detail, count);
        }
        std::stable_sort(group.details.begin(), group.details.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        report.failures.push_back(std::move(group));
    }
    std::stable_sort(report.failures.begin(), report.failures.end(),
                     [](const FailureGroup& a, const FailureGroup& b) { return a.units > b.units; });

    for (auto [lot, numbers] : serials_) {
        std::sort(numbers.begin(), numbers.end());
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (i == 0 || numbers[i] != numbers[i - 1]) {
                ++report.serialCount;
            } else if (report.serialDuplicates.empty() ||
                       report.serialDuplicates.back() != LotSerial{lot, numbers[i]}) {
                report.serialDuplicates.push_back({lot, numbers[i]});
            }
        }
        report.firstSerial = std::min(report.firstSerial.value_or(numbers.front()), numbers.front());
        report.lastSerial = std::max(report.lastSerial.value_or(numbers.back()), numbers.back());
    }

    std::vector<uint64_t> durations = durations_;
    std::sort(durations.begin(), durations.end());
    if (!durations.empty()) {
        const size_t n = durations.size();
        report.cycleMedianMs =
            n % 2 == 1 ? static_cast<double>(durations[n / 2])
                       : (static_cast<double>(durations[n / 2 - 1]) + static_cast<double>(durations[n / 2])) / 2.0;
        const size_t rank = (n * 95 + 99) / 100;  // ceil(0.95 n), at least 1
        report.cycleP95Ms = durations[std::max<size_t>(rank, 1) - 1];
        report.cycleMinMs = durations.front();
        report.cycleMaxMs = durations.back();
        const uint64_t width = binWidth(durations.back() - durations.front() + 1);
        const uint64_t from = durations.front() / width * width;
        report.cycleHistogram.resize((durations.back() - from) / width + 1);
        for (size_t i = 0; i < report.cycleHistogram.size(); ++i) {
            report.cycleHistogram[i].fromMs = from + i * width;
            report.cycleHistogram[i].toMs = from + (i + 1) * width;
        }
        for (uint64_t duration : durations) ++report.cycleHistogram[(duration - from) / width].units;
    }
    for (auto [start, hour] : hours_) {
        hour.startMs = start;
        report.hours.push_back(hour);
    }
    return report;
}

ProductionReport buildReport(ProductionStore& store, const RecordQuery& query)
{
    ReportBuilder builder(query);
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
    const auto orNull = [](const auto& value) { return value ? json(*value) : json(nullptr); };
    return {{"lot", r.query.lot ? json(*r.query.lot) : json(nullptr)},
            {"since", timeOrNull(r.query.sinceMs)},
            {"until", timeOrNull(r.query.untilMs)},
            {"units", r.units},
            {"passes", r.passes},
            {"failures", r.units - r.passes},
            {"yield", rounded(r.yield(), 4)},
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
        text += (text.empty() ? "" : ", ") + std::to_string(serial.number) + " (lot " + serial.lot + ")";
    return text;
}

std::string reportText(const ProductionReport& r)
{
    std::string text = "Production report, " + windowText(r.query) + "\n";
    text += "Units " + std::to_string(r.units) + ", passed " + std::to_string(r.passes) + ", failed " +
            std::to_string(r.units - r.passes) + ", yield " + percent(r.yield()) + "\n";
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
        text +=
            "  " + std::to_string(group.result) + " " + group.resultText + ": " + std::to_string(group.units) + "\n";
        for (const auto& [detail, count] : group.details)
            text += "      " + std::to_string(count) + " x " + (detail.empty() ? "(no detail)" : detail) + "\n";
    }
    return text;
}

std::string reportCsv(const ProductionReport& r)
{
    std::string csv = "figure,value\n";
    const auto row = [&](const std::string& name, const std::string& value) { csv += name + "," + value + "\n"; };
    row("lot", csvText(r.query.lot.value_or("")));
    row("since", r.query.sinceMs ? store::localIsoTime(*r.query.sinceMs) : "");
    row("until", r.query.untilMs ? store::localIsoTime(*r.query.untilMs) : "");
    row("units", std::to_string(r.units));
    row("passes", std::to_string(r.passes));
    row("failures", std::to_string(r.units - r.passes));
    row("yield", fixed(r.yield(), 4));
    row("first time", r.firstMs ? store::localIsoTime(*r.firstMs) : "");
    row("last time", r.lastMs ? store::localIsoTime(*r.lastMs) : "");
    row("first serial", r.firstSerial ? std::to_string(*r.firstSerial) : "");
    row("last serial", r.lastSerial ? std::to_string(*r.lastSerial) : "");
    row("serial count", std::to_string(r.serialCount));
    row("cycle median ms", r.cycleMedianMs ? fixed(*r.cycleMedianMs, 1) : "");
    row("cycle p95 ms", r.cycleP95Ms ? std::to_string(*r.cycleP95Ms) : "");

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
