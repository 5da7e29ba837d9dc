// The lot report against a hand-counted set of records, taken back out of an SQLite store.
#include "store/production_report.h"
#include "store/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace burnix {
namespace {

ProductionRecord unit(const std::string& lot, const std::string& time, uint16_t result, std::string detail,
                      std::optional<uint32_t> serial, uint64_t durationMs)
{
    static const std::map<uint16_t, std::string> texts = {
        {101, "Pass"}, {102, "Fail"}, {105, "No writer"}, {110, "Target locked"}};
    ProductionRecord record;
    record.time = "2026-03-02T" + time + ":00.000+00:00";
    record.host = "station-1";
    record.command = "auto";
    record.lot = lot;
    record.serialNumber = serial;
    record.result = result;
    record.resultText = texts.at(result);
    record.detail = std::move(detail);
    record.durationMs = durationMs;
    return record;
}

class Report : public ::testing::Test {
protected:
    Report()
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        dir_ = fs::temp_directory_path() / ("burnix-report-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        store_ = openProductionStore("sqlite:" + (dir_ / "line.db").string());
        const std::string differ = "Verify: data differ at 0x00000100";
        for (const ProductionRecord& record : {
                 unit("L1", "10:05", 101, "", 1, 4000),
                 unit("L1", "10:10", 101, "", 2, 4200),
                 unit("L1", "10:20", 102, differ, 3, 3000),
                 unit("L1", "10:40", 101, "", 3, 4100),
                 unit("L1", "11:02", 110, "", 4, 500),
                 unit("L1", "11:15", 101, "", 4, 4300),
                 unit("L1", "11:30", 102, differ, 5, 3100),
                 unit("L1", "11:45", 101, "", 5, 9000),
                 unit("L1", "11:50", 101, "", 5, 4000),  // a number in two units: the report must show it
                 unit("L1", "11:55", 102, "Check ID: read 0x00000000, expected 0x4A0F0001", std::nullopt, 200),
                 unit("L<2>", "10:30", 101, "", 1, 5000),
                 unit("L<2>", "10:31", 105, "=cmd|' /C calc'!A0, \"quoted\" <b>", std::nullopt, 100),
             })
            store_->append(record);
    }
    ~Report() override { fs::remove_all(dir_); }

    ProductionReport report(std::optional<std::string> lot, std::optional<std::string> since = {},
                            std::optional<std::string> until = {})
    {
        RecordQuery query{std::move(lot), {}, {}};
        if (since) query.sinceMs = store::parseIsoTime(*since);
        if (until) query.untilMs = store::parseIsoTime(*until);
        return buildReport(*store_, query);
    }

    fs::path dir_;
    std::unique_ptr<ProductionStore> store_;
};

TEST_F(Report, FiguresOfALotAgainstAHandCount)
{
    const ProductionReport r = report("L1");
    EXPECT_EQ(r.units, 10u);
    EXPECT_EQ(r.passes, 6u);
    EXPECT_DOUBLE_EQ(r.yield(), 0.6);
    ASSERT_EQ(r.failures.size(), 2u);
    EXPECT_EQ(r.failures[0].result, 102);
    EXPECT_EQ(r.failures[0].units, 3u);
    const std::vector<std::pair<std::string, uint64_t>> details = {
        {"Verify: data differ at 0x00000100", 2}, {"Check ID: read 0x00000000, expected 0x4A0F0001", 1}};
    EXPECT_EQ(r.failures[0].details, details);
    EXPECT_EQ(r.failures[1].result, 110);
    EXPECT_EQ(r.failures[1].units, 1u);
    EXPECT_EQ(r.firstSerial, 1u);
    EXPECT_EQ(r.lastSerial, 5u);
    EXPECT_EQ(r.serialCount, 5u);
    EXPECT_EQ(r.serialDuplicates, (std::vector<LotSerial>{{"L1", 5}}));
    // 200 500 3000 3100 4000 | 4000 4100 4200 4300 9000
    EXPECT_EQ(r.cycleMedianMs, 4000.0);
    EXPECT_EQ(r.cycleP95Ms, 9000u);
    ASSERT_EQ(r.hours.size(), 2u);
    EXPECT_EQ(store::localIsoTime(r.hours[0].startMs), "2026-03-02T10:00:00+00:00");
    EXPECT_EQ(r.hours[0].units, 4u);
    EXPECT_EQ(r.hours[0].passes, 3u);
    EXPECT_EQ(r.hours[1].units, 6u);
    EXPECT_EQ(r.hours[1].passes, 3u);
    // 500 ms bins from 0 to 9500: one unit each at 0 and 500, two at 3000, five at 4000, one at 9000.
    ASSERT_EQ(r.cycleHistogram.size(), 19u);
    std::map<uint64_t, uint64_t> filled;
    for (const HistogramBin& bin : r.cycleHistogram) {
        EXPECT_EQ(bin.toMs - bin.fromMs, 500u);
        if (bin.units) filled[bin.fromMs] = bin.units;
    }
    EXPECT_EQ(filled, (std::map<uint64_t, uint64_t>{{0, 1}, {500, 1}, {3000, 2}, {4000, 5}, {9000, 1}}));
}

TEST_F(Report, WindowsAndLotsSelectTheRecords)
{
    const struct {
        std::optional<std::string> lot, since, until;
        uint64_t units, passes;
    } cases[] = {
        {{}, {}, {}, 12, 7},
        {"L1", "2026-03-02T11:00", "2026-03-02T11:50", 4, 2},  // since included, until not
        {{}, "2026-03-02T11:30:00+01:00", {}, 9, 5},           // 10:30 UTC
        {"L1", "2026-03-03", {}, 0, 0},
        {"L9", {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        const ProductionReport r = report(c.lot, c.since, c.until);
        EXPECT_EQ(r.units, c.units) << c.lot.value_or("*") << " " << c.since.value_or("");
        EXPECT_EQ(r.passes, c.passes) << c.lot.value_or("*") << " " << c.since.value_or("");
    }
    const ProductionReport none = report("L9");
    EXPECT_FALSE(none.cycleMedianMs);
    EXPECT_TRUE(none.cycleHistogram.empty());
    EXPECT_EQ(reportJson(none)["yield"], 0.0);
}

TEST_F(Report, JsonCsvAndPageCarryTheFiguresAndNeverTheRecordsMarkup)
{
    const ProductionReport r = report({});
    const nlohmann::json json = reportJson(r);
    EXPECT_EQ(json["units"], 12);
    EXPECT_EQ(json["yield"], 0.5833);
    EXPECT_EQ(json["serialNumbers"]["count"], 6) << "every lot counts its own numbers";
    EXPECT_EQ(json["serialNumbers"]["duplicates"], nlohmann::json::parse(R"([{"lot": "L1", "number": 5}])"));
    EXPECT_EQ(json["cycleTimeMs"]["median"], 4000.0);
    EXPECT_EQ(json["hours"][0]["hour"], "2026-03-02T10:00:00+00:00");
    EXPECT_EQ(json["lots"], nlohmann::json::array({"L1", "L<2>"}));

    // A spreadsheet never runs a record's text as a formula, and a comma or quote stays in its cell.
    const std::string csv = reportCsv(r);
    EXPECT_NE(csv.find("105,No writer,\"'=cmd|' /C calc'!A0, \"\"quoted\"\" <b>\",1\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nunits,12\n"), std::string::npos);
    EXPECT_NE(csv.find("\n2026-03-02T11:00:00+00:00,6,3\n"), std::string::npos);

    const std::string page = reportHtml(r, "sqlite:line.db");
    EXPECT_EQ(page.find("<b>"), std::string::npos) << "a record's text is escaped";
    EXPECT_NE(page.find("L&lt;2&gt;"), std::string::npos);
    size_t charts = 0;
    for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) ++charts;
    EXPECT_EQ(charts, 2u);
    for (const char* outside : {"src=", "href=", "<script", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << "the page loads nothing: " << outside;
}

TEST(TimeText, IsoTimesAreReadOrRefused)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const struct {
        const char* text;
        std::optional<int64_t> ms;
    } cases[] = {
        {"2026-03-02", 1772409600000},
        {"2026-03-02T10:00", 1772445600000},
        {"2026-03-02 10:00:05.25", 1772445605250},
        {"2026-03-02T10:00:00Z", 1772445600000},
        {"2026-03-02T11:00:00+01:00", 1772445600000},
        {"2026-03-02T04:30:00-0530", 1772445600000},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-03-02T24:00", std::nullopt},
        {"2026-03-02T10", std::nullopt},
        {"2026-03-02T10:00:00+1", std::nullopt},
        {"2026-03-02X", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(store::parseIsoTime(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace burnix
