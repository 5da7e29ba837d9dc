// The report as one HTML page a production manager opens in a browser: figures, the failures and two
// bar charts drawn as inline SVG. Nothing is loaded from elsewhere; every text from the records is
// escaped, its control characters shown as the text report shows them.
#include "store/production_report.h"

#include "store/time_text.h"

#include <algorithm>
#include <cstdio>

namespace burnix {
namespace {

// printable() comes first, then the five HTML-special characters are replaced, so the result fits
// element text and quoted attributes alike. Example: a<b "c" becomes a&lt;b &quot;c&quot;.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : printable(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The pattern must take exactly one double; output longer than 63 characters is cut short.
std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The tip becomes the bar's SVG title, shown on hover.
struct Bar {
    std::string label;
    double value = 0;  // 0 .. top
    std::string tip;
};

// A bar chart: bars from the bottom, a grid line at every tick, a label under every bar there is
// room for.
std::string barChart(const std::vector<Bar>& bars, double top, const std::vector<std::pair<double, std::string>>& ticks,
                     const std::string& caption)
{
    // 56 units on the left hold the tick labels, 12 sit above the plot, the plot is 170 high and
    // 40 below it hold the bar labels.
    constexpr double kLeft = 56, kTop = 12, kPlotHeight = 170, kBottom = 40;
    // 680 divided among the bars, kept between 4 and 48: 24 bars get 28.3 each, 5 bars get 48, and
    // 400 bars get 4, making the plot 1600 wide. With no bars the divisor is 1.
    const double barWidth = std::clamp(680.0 / static_cast<double>(std::max<size_t>(bars.size(), 1)), 4.0, 48.0);
    const double plotWidth = barWidth * static_cast<double>(bars.size());
    const double width = kLeft + plotWidth + 16, height = kTop + kPlotHeight + kBottom;
    // This rounds 64 / barWidth up, so labels sit about 64 units apart: at 28.3 per bar it is
    // 3.26, so every third bar gets one; even at 48 it is 2.33, so every second bar does.
    const size_t labelEvery = std::max<size_t>(1, static_cast<size_t>(64.0 / barWidth + 0.999));
    // Maps 0 to the baseline (182) and top to the plot's top (12): with top 1, 0.5 lands at 97. A
    // top of 0 puts every value on the baseline.
    const auto y = [&](double value) { return kTop + kPlotHeight - (top > 0 ? value / top : 0) * kPlotHeight; };

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + format("%.0f", width) +
                      "\" height=\"" + format("%.0f", height) + "\" viewBox=\"0 0 " + format("%.0f", width) + " " +
                      format("%.0f", height) + "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"#444\"><title>" +
                      escaped(caption) + "</title>\n";
    for (const auto& [value, label] : ticks) {
        const std::string at = format("%.1f", y(value));
        svg += "<line x1=\"" + format("%.0f", kLeft) + "\" x2=\"" + format("%.1f", kLeft + plotWidth) + "\" y1=\"" +
               at + "\" y2=\"" + at + "\" stroke=\"#ddd\"/><text x=\"" + format("%.0f", kLeft - 6) + "\" y=\"" + at +
               "\" dy=\"4\" text-anchor=\"end\">" + escaped(label) + "</text>\n";
    }
    for (size_t i = 0; i < bars.size(); ++i) {
        const double x = kLeft + barWidth * static_cast<double>(i);
        const double barTop = y(bars[i].value);
        // Each bar is inset one unit on each side but never narrower than 1, and reaches down from
        // barTop to the baseline.
        svg += "<rect x=\"" + format("%.1f", x + 1) + "\" y=\"" + format("%.1f", barTop) + "\" width=\"" +
               format("%.1f", std::max(barWidth - 2, 1.0)) + "\" height=\"" +
               format("%.1f", kTop + kPlotHeight - barTop) + "\" fill=\"#3b7dd8\"><title>" + escaped(bars[i].tip) +
               "</title></rect>\n";
        if (i % labelEvery == 0)
            svg += "<text x=\"" + format("%.1f", x + barWidth / 2) + "\" y=\"" +
                   format("%.0f", kTop + kPlotHeight + 16) + "\" text-anchor=\"middle\">" + escaped(bars[i].label) +
                   "</text>\n";
    }
    // The baseline is drawn last so it lies over the bars' feet.
    svg += "<line x1=\"" + format("%.0f", kLeft) + "\" x2=\"" + format("%.1f", kLeft + plotWidth) + "\" y1=\"" +
           format("%.0f", kTop + kPlotHeight) + "\" y2=\"" + format("%.0f", kTop + kPlotHeight) +
           "\" stroke=\"#888\"/>\n</svg>\n";
    return svg;
}

std::string yieldChart(const ProductionReport& r)
{
    std::vector<Bar> bars;
    for (const HourFigures& hour : r.hours) {
        const std::string start = store::localIsoTime(hour.startMs);
        // Yield is a fraction of 1, which is why barChart gets 1.0 as its top.
        const double yield = static_cast<double>(hour.passes) / static_cast<double>(hour.units);
        // For ISO 8601 text the five characters from position 11 are the hour and minute, used as
        // the label; the first sixteen add the date, used in the tip.
        bars.push_back({start.substr(11, 5), yield,
                        start.substr(0, 16) + ": " + std::to_string(hour.passes) + " of " + std::to_string(hour.units) +
                            " passed (" + format("%.1f %%", yield * 100) + ")"});
    }
    return barChart(bars, 1.0, {{0, "0 %"}, {0.5, "50 %"}, {1, "100 %"}}, "Yield per hour");
}

std::string cycleChart(const ProductionReport& r)
{
    std::vector<Bar> bars;
    uint64_t most = 0;
    // The fullest bin sets the top so it reaches the plot's top; if every bin is empty the top is
    // 0 and all bars lie on the baseline.
    for (const HistogramBin& bin : r.cycleHistogram) most = std::max(most, bin.units);
    for (const HistogramBin& bin : r.cycleHistogram)
        bars.push_back({format("%g", static_cast<double>(bin.fromMs) / 1000.0), static_cast<double>(bin.units),
                        format("%g", static_cast<double>(bin.fromMs) / 1000.0) + " s to " +
                            format("%g", static_cast<double>(bin.toMs) / 1000.0) + " s: " + std::to_string(bin.units) +
                            " units"});
    return barChart(bars, static_cast<double>(most), {{0, "0"}, {static_cast<double>(most), std::to_string(most)}},
                    "Cycle time histogram (seconds)");
}

}  // namespace

// The summary table's rows come first, then each chart only when it has data, then the failures.
// Row names are literals and go in unescaped, while their values are escaped.
std::string reportHtml(const ProductionReport& r, const std::string& storeName)
{
    const std::string title = "Production report: " + (r.query.lot ? "lot " + *r.query.lot : std::string("every lot"));
    std::string page = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>)" + escaped(title) +
                       R"(</title>
<style>
body { font-family: system-ui, sans-serif; margin: 2em; color: #222; }
table { border-collapse: collapse; margin-bottom: 1.5em; }
th, td { padding: .25em .9em; border-bottom: 1px solid #ddd; text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.warn { color: #b00020; font-weight: bold; }
svg { display: block; margin-bottom: 1.5em; }
</style></head><body>
)";
    page += "<h1>" + escaped(title) + "</h1>\n<p>" + escaped(storeName);
    if (r.query.sinceMs) page += ", since " + escaped(store::localIsoTime(*r.query.sinceMs));
    if (r.query.untilMs) page += ", until " + escaped(store::localIsoTime(*r.query.untilMs));
    page += "</p>\n<table>\n";
    const auto row = [&](const std::string& name, const std::string& value, bool warn = false) {
        page += "<tr><th>" + name + "</th><td class=\"n" + std::string(warn ? " warn" : "") + "\">" + escaped(value) +
                "</td></tr>\n";
    };
    // With a single lot selected, the title already names it, so the list of lots is left out.
    if (!r.query.lot) {
        std::string lots;
        for (const std::string& lot : r.lots) lots += (lots.empty() ? "" : ", ") + lot;
        row("Lots", lots);
    }
    row("Units", std::to_string(r.units));
    row("Passed", std::to_string(r.passes));
    // Failed is derived as units minus passes, not counted separately.
    row("Failed", std::to_string(r.units - r.passes));
    row("Yield", format("%.1f %%", r.yield() * 100));
    if (r.otherCommands)
        row("Other commands (not units)", std::to_string(r.otherCommands) + ": " + otherCommandsText(r));
    if (r.impossibleDurations)
        row("Impossible durations (left out of the cycle time)", std::to_string(r.impossibleDurations), true);
    if (r.impossibleTimes) row("Impossible times (left out of the hours)", std::to_string(r.impossibleTimes), true);
    if (r.firstMs) row("First unit", store::localIsoTime(*r.firstMs));
    if (r.lastMs) row("Last unit", store::localIsoTime(*r.lastMs));
    if (r.firstSerial)
        row("Serial numbers", std::to_string(*r.firstSerial) + " to " + std::to_string(*r.lastSerial) + " (" +
                                  std::to_string(r.serialCount) + " numbers)");
    if (!r.serialDuplicates.empty()) row("In more than one unit", duplicatesText(r), true);
    if (r.cycleMedianMs) {
        row("Cycle time, median", format("%.3f s", *r.cycleMedianMs / 1000));
        row("Cycle time, 95th percentile", format("%.3f s", static_cast<double>(*r.cycleP95Ms) / 1000));
    }
    page += "</table>\n";
    if (!r.hours.empty()) page += "<h2>Yield per hour</h2>\n" + yieldChart(r);
    if (!r.cycleHistogram.empty()) page += "<h2>Cycle time: units per bin of seconds</h2>\n" + cycleChart(r);
    if (!r.failures.empty()) {
        page += "<h2>Failures</h2>\n<table>\n<tr><th>Result</th><th>Why</th><th>Units</th></tr>\n";
        // Each failure group gets a heading row with its result code, text and total, followed by
        // one indented row per distinct detail; an empty detail is shown as "(no detail)".
        for (const FailureGroup& group : r.failures) {
            page += "<tr><th>" + std::to_string(group.result) + " " + escaped(group.resultText) +
                    "</th><td></td><td class=\"n\">" + std::to_string(group.units) + "</td></tr>\n";
            for (const auto& [detail, count] : group.details)
                page += "<tr><td></td><td>" + escaped(detail.empty() ? "(no detail)" : detail) +
                        "</td><td class=\"n\">" + std::to_string(count) + "</td></tr>\n";
        }
        page += "</table>\n";
    }
    return page + "</body></html>\n";
}

}  // namespace burnix
