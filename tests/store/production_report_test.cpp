// The lot report against a hand-counted set of records, taken back out of an SQLite store; records
// no station should have written (durations and times that cannot be real, other commands, control
// characters, spreadsheet formulas) and files that are no store.
#include "postgres_server.h"
#include "store/production_report.h"
#include "store/time_text.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace burnix {
namespace {

// Builds an auto record from station-1 at hh:mm on a fixed UTC day. texts.at throws for any result
// not in the table, so only 101, 102, 105 and 110 can be used.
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

// Each test gets twelve records in an SQLite file, under a folder named by process id, and every
// report reads them back through the store.
class Report : public ::testing::Test {
protected:
    // TZ is set to UTC so that hour starts and local times print with +00:00.
    Report()
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        dir_ = fs::temp_directory_path() / ("burnix-report-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        store_ = openProductionStore("sqlite:" + (dir_ / "line.db").string());
        const std::string differ = "Verify: data differ at 0x00000100";
        // L1 holds ten units, with passes at 10:05, 10:10, 10:40, 11:15, 11:45 and 11:50. Serials
        // 3 and 4 each fail once and then pass once, while 5 fails once and passes twice. L<2>
        // holds one pass and one failure whose detail starts with = and holds markup.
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
        // The two empty braces leave sinceMs and untilMs unset, so a missing since or until leaves
        // that side of the window open.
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
    // 6 passes out of 10 units gives 0.6.
    EXPECT_DOUBLE_EQ(r.yield(), 0.6);
    ASSERT_EQ(r.failures.size(), 2u);
    // 102 comes first with its three units, at 10:20, 11:30 and 11:55. Its details are counted by
    // exact text: the verify text twice, the check text once.
    EXPECT_EQ(r.failures[0].result, 102);
    EXPECT_EQ(r.failures[0].units, 3u);
    const std::vector<std::pair<std::string, uint64_t>> details = {
        {"Verify: data differ at 0x00000100", 2}, {"Check ID: read 0x00000000, expected 0x4A0F0001", 1}};
    EXPECT_EQ(r.failures[0].details, details);
    EXPECT_EQ(r.failures[1].result, 110);
    EXPECT_EQ(r.failures[1].units, 1u);
    // The 11:55 record has no serial, so the numbers run from 1 to 5, five distinct values.
    EXPECT_EQ(r.firstSerial, 1u);
    EXPECT_EQ(r.lastSerial, 5u);
    EXPECT_EQ(r.serialCount, 5u);
    // Of the repeated numbers, only 5 has two passing records, and only 5 is listed.
    EXPECT_EQ(r.serialDuplicates, (std::vector<LotSerial>{{"L1", 5}}));
    // 200 500 3000 3100 4000 | 4000 4100 4200 4300 9000
    EXPECT_EQ(r.cycleMedianMs, 4000.0);
    // The median of ten values is the mean of the fifth and sixth, here 4000 and 4000. The 95th
    // percentile lands on the largest value, 9000.
    EXPECT_EQ(r.cycleP95Ms, 9000u);
    ASSERT_EQ(r.hours.size(), 2u);
    EXPECT_EQ(store::localIsoTime(r.hours[0].startMs), "2026-03-02T10:00:00+00:00");
    // 10:05, 10:10, 10:20 and 10:40 fall in the first hour, three of them passing. The six records
    // from 11:02 on hold the passes at 11:15, 11:45 and 11:50.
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
    // With no lot, all twelve records count, seven of them passing. The L1 window keeps 11:02,
    // 11:15, 11:30 and 11:45, with two passes. Since 10:30 UTC keeps the L<2> records at 10:30 and
    // 10:31 and seven L1 records, five passing in all. A later day or an unknown lot gives zero.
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
    // A report of no units has no median and no bins, and its yield reads as 0.
    EXPECT_FALSE(none.cycleMedianMs);
    EXPECT_TRUE(none.cycleHistogram.empty());
    EXPECT_EQ(reportJson(none)["yield"], 0.0);
}

TEST_F(Report, JsonCsvAndPageCarryTheFiguresAndNeverTheRecordsMarkup)
{
    const ProductionReport r = report({});
    const nlohmann::json json = reportJson(r);
    EXPECT_EQ(json["units"], 12);
    // 7 of 12 is 0.58333…, written with four decimals.
    EXPECT_EQ(json["yield"], 0.5833);
    // The five L1 numbers plus serial 1 of L<2> make six, so the same number in another lot is no
    // duplicate.
    EXPECT_EQ(json["serialNumbers"]["count"], 6) << "every lot counts its own numbers";
    EXPECT_EQ(json["serialNumbers"]["duplicates"], nlohmann::json::parse(R"([{"lot": "L1", "number": 5}])"));
    EXPECT_EQ(json["cycleTimeMs"]["median"], 4000.0);
    EXPECT_EQ(json["hours"][0]["hour"], "2026-03-02T10:00:00+00:00");
    EXPECT_EQ(json["lots"], nlohmann::json::array({"L1", "L<2>"}));

    // A spreadsheet never runs a record's text as a formula, and a comma or quote stays in its cell.
    const std::string csv = reportCsv(r);
    // The detail gains a leading apostrophe and the cell is quoted for its comma, with each inner
    // quote doubled.
    EXPECT_NE(csv.find("105,No writer,\"'=cmd|' /C calc'!A0, \"\"quoted\"\" <b>\",1\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nunits,12\n"), std::string::npos);
    EXPECT_NE(csv.find("\n2026-03-02T11:00:00+00:00,6,3\n"), std::string::npos);

    const std::string page = reportHtml(r, "sqlite:line.db");
    EXPECT_EQ(page.find("<b>"), std::string::npos) << "a record's text is escaped";
    EXPECT_NE(page.find("L&lt;2&gt;"), std::string::npos);
    size_t charts = 0;
    // Every <svg opening is counted, and the page holds exactly two charts.
    for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) ++charts;
    EXPECT_EQ(charts, 2u);
    // None of these strings appears, so the page refers to no outside file, style or script.
    for (const char* outside : {"src=", "href=", "<script", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << "the page loads nothing: " << outside;
}

// Builds an L1 record with only command, time, duration and result set. Any result other than 101
// gets the text Fail.
ProductionRecord timed(const std::string& command, const std::string& time, uint64_t durationMs, uint16_t result = 101)
{
    ProductionRecord record;
    record.time = time;
    record.command = command;
    record.lot = "L1";
    record.result = result;
    record.resultText = result == 101 ? "Pass" : "Fail";
    record.durationMs = durationMs;
    return record;
}

// Feeds the records straight into a ReportBuilder with an empty query, with no store in between.
ProductionReport reportOf(const std::vector<ProductionRecord>& records)
{
    ReportBuilder builder(RecordQuery{});
    for (const ProductionRecord& record : records) builder.add(record);
    return builder.finish();
}

// Every form of the report, so that a figure that breaks one of them shows.
void renderEveryForm(const ProductionReport& r)
{
    EXPECT_FALSE(reportText(r).empty());
    EXPECT_FALSE(reportJson(r).dump().empty());
    EXPECT_FALSE(reportCsv(r).empty());
    EXPECT_FALSE(reportHtml(r, "jsonl:x").empty());
}

TEST(ReportRecords, DurationsThatCannotBeRealAreCountedNotUsed)
{
    // 2^64 - 1 and 2^64 - 2 once crashed and hung the histogram; a negative duration in a database
    // reads as one of them.
    const std::string at = "2026-03-02T10:00:00.000+00:00";
    // Three durations lie above kLongestCycleMs: UINT64_MAX, the value one below it, and
    // kLongestCycleMs + 1. They still count as units and passes, but min, max and median come only
    // from 0, 4000 and kLongestCycleMs.
    const ProductionReport r = reportOf({timed("auto", at, UINT64_MAX), timed("auto", at, UINT64_MAX - 1),
                                         timed("auto", at, kLongestCycleMs + 1), timed("auto", at, 4000),
                                         timed("auto", at, 0), timed("auto", at, kLongestCycleMs)});
    EXPECT_EQ(r.units, 6u);
    EXPECT_EQ(r.passes, 6u);
    EXPECT_EQ(r.impossibleDurations, 3u);
    EXPECT_EQ(r.cycleMinMs, 0u);
    EXPECT_EQ(r.cycleMaxMs, kLongestCycleMs);
    EXPECT_EQ(r.cycleMedianMs, 4000.0);
    EXPECT_EQ(reportJson(r)["impossibleDurations"], 3);
    EXPECT_NE(reportText(r).find("impossible duration 3"), std::string::npos) << reportText(r);
    renderEveryForm(r);
}

TEST(ReportRecords, TheHistogramHoldsEveryDurationInBinsThatJoin)
{
    // The sets cover both ends of the range, neighbouring values, repeats and a wide spread. Each
    // must give bins that join end to start and together hold every duration.
    const std::vector<std::vector<uint64_t>> sets = {
        {0},
        {kLongestCycleMs},
        {0, kLongestCycleMs},
        {1, 2, 3},
        {999, 1000},
        {kLongestCycleMs - 1, kLongestCycleMs},
        {7, 7, 7, 7},
        {0, 19, 20, 21, 4'000'000},
    };
    for (const std::vector<uint64_t>& set : sets) {
        std::vector<ProductionRecord> records;
        for (uint64_t ms : set) records.push_back(timed("program", "2026-03-02T10:00:00Z", ms));
        const ProductionReport r = reportOf(records);
        const std::vector<HistogramBin>& bins = r.cycleHistogram;
        ASSERT_FALSE(bins.empty());
        // No set, however wide, gives more than 21 bins.
        EXPECT_LE(bins.size(), 21u) << set.back();
        uint64_t total = 0;
        for (size_t i = 0; i < bins.size(); ++i) {
            EXPECT_LT(bins[i].fromMs, bins[i].toMs);
            if (i > 0) {
                EXPECT_EQ(bins[i].fromMs, bins[i - 1].toMs);
            }
            total += bins[i].units;
        }
        EXPECT_EQ(total, set.size());
        // Each duration lies in the half-open span from the first bin's start to the last bin's
        // end.
        for (uint64_t ms : set) EXPECT_TRUE(bins.front().fromMs <= ms && ms < bins.back().toMs) << ms;
    }
}

TEST(ReportRecords, TimesThatCannotBeRealStayOutOfTheHours)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Only the 10:15 time counts toward the hours. The far years, the epoch, an unreadable word
    // and the empty text are counted as impossible, yet all six records are units.
    const ProductionReport r = reportOf({
        timed("auto", "2026-03-02T10:15:00.000+00:00", 1000),
        timed("auto", "9999-12-31T23:59:59.999-14:00", 1000),
        timed("auto", "0000-01-01T00:00:00+14:00", 1000),
        timed("auto", "1970-01-01T00:00:00Z", 1000),  // a station whose clock lost its battery
        timed("auto", "yesterday", 1000),
        timed("auto", "", 1000),
    });
    EXPECT_EQ(r.units, 6u);
    EXPECT_EQ(r.impossibleTimes, 5u);
    ASSERT_EQ(r.hours.size(), 1u);
    EXPECT_EQ(r.hours[0].units, 1u);
    // With one usable time, the first and last times are the same.
    EXPECT_EQ(r.firstMs, r.lastMs);
    EXPECT_EQ(store::localIsoTime(*r.firstMs), "2026-03-02T10:15:00+00:00");
    EXPECT_EQ(reportJson(r)["impossibleTimes"], 5);
    renderEveryForm(r);
}

TEST(ReportRecords, OnlyProductionCommandsAreUnits)
{
    const struct {
        const char* command;
        bool unit;
    } cases[] = {
        {"program", true},
        {"Program", true},
        {"auto", true},
        {"Auto", true},
        {"gang program", true},
        {"gang auto", true},
        {"Gang  Auto", true},
        {"gang-program", true},
        {"gang verify", false},
        {"verify", false},
        {"Verify", false},
        {"check-id", false},
        {"Check ID", false},
        {"erase", false},
        {"blank-check", false},
        {"Blank Check", false},
        {"whole-chip-erase", false},
        {"options read", false},
        {"options write", false},
        {"dump", false},
        {"", false},
        {"programs", false},
        {"auto program", false},
    };
    // By these cases, letter case and the way words are joined (one space, several, or a hyphen)
    // do not matter. Only program, auto and their gang forms count, while plurals, other words and
    // verify in any form do not.
    for (const auto& c : cases) EXPECT_EQ(isUnitCommand(c.command), c.unit) << c.command;

    // A failed check, an erase with a serial number and an absurd duration: none of it is a unit's.
    const std::string at = "2026-03-02T10:00:00.000+00:00";
    ProductionRecord numbered = timed("erase", "2026-03-02T12:00:00Z", UINT64_MAX, 110);
    numbered.serialNumber = 9;
    numbered.lot = "L2";
    // Program and auto are the two units, one of them passing. The four other records are counted
    // under a lowercased, hyphen-joined name, so Check ID and check-id both become check-id. The
    // erase's serial, its lot L2, its absurd duration and its 12:00 hour enter none of the unit
    // figures.
    const ProductionReport r =
        reportOf({timed("Program", at, 3000), timed("auto", at, 5000, 102), timed("Check ID", at, 100, 102),
                  timed("check-id", at, 100), numbered, timed("gang verify", at, 200, 102)});
    EXPECT_EQ(r.units, 2u);
    EXPECT_EQ(r.passes, 1u);
    EXPECT_EQ(r.otherCommands, 4u);
    EXPECT_EQ(r.otherCommandsByName,
              (std::map<std::string, uint64_t>{{"check-id", 2}, {"erase", 1}, {"gang-verify", 1}}));
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures[0].units, 1u);
    EXPECT_EQ(r.serialCount, 0u);
    EXPECT_EQ(r.impossibleDurations, 0u);
    EXPECT_EQ(r.cycleMinMs, 3000u);
    EXPECT_EQ(r.cycleMaxMs, 5000u);
    EXPECT_EQ(r.lots, std::vector<std::string>{"L1"});
    ASSERT_EQ(r.hours.size(), 1u);
    EXPECT_EQ(r.hours[0].units, 2u);
    const nlohmann::json json = reportJson(r);
    EXPECT_EQ(json["units"], 2);
    EXPECT_EQ(json["otherCommands"], 4);
    EXPECT_EQ(json["otherCommandsByName"]["check-id"], 2);
    EXPECT_NE(reportText(r).find("Other commands 4 (check-id 2, erase 1, gang-verify 1)"), std::string::npos)
        << reportText(r);
}

TEST(ReportRecords, ARecordsTextIsNeverASpreadsheetFormula)
{
    // Text starting with =, +, - or @ gains an apostrophe. A cell holding a comma, semicolon, tab,
    // quote or line break is quoted with its inner quotes doubled. After a separator inside the
    // cell, a formula sign gets an apostrophe too, as in x;'=1+1;.
    const struct {
        const char* detail;
        const char* cell;
    } cases[] = {
        {"Verify: data differ", "Verify: data differ"},
        {"range 3-4", "range 3-4"},
        {"=1+1", "'=1+1"},
        {"-5 V", "'-5 V"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+cmd", "'+cmd"},
        {"x;=1+1;", "\"x;'=1+1;\""},
        {"a,b", "\"a,b\""},
        {"a\t=SUM(A1)", "\"a\t'=SUM(A1)\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\n@cmd", "\"line\n'@cmd\""},
        {"\r=x", "\"'\r'=x\""},
        {"a; -1", "\"a; -1\""},  // a space first: no formula
    };
    for (const auto& c : cases) {
        ProductionRecord record = timed("auto", "2026-03-02T10:00:00Z", 1000, 102);
        record.detail = c.detail;
        const std::string csv = reportCsv(reportOf({record}));
        // The detail cell sits between the failure row's head and its unit count, just before the
        // hour table.
        const std::string head = "\nresult,result text,detail,units\n102,Fail,", tail = ",1\n\nhour,";
        const size_t from = csv.find(head), to = csv.find(tail);
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << csv;
        const std::string cell = csv.substr(from + head.size(), to - from - head.size());
        EXPECT_EQ(cell, c.cell) << c.detail;
        // Whatever a spreadsheet splits the cell at, no piece starts a formula.
        for (size_t at = 0; at < cell.size(); ++at) {
            if (at == 0 || std::string_view(",;\t\"\r\n").find(cell[at - 1]) != std::string_view::npos) {
                EXPECT_EQ(std::string_view("=+-@").find(cell[at]), std::string_view::npos) << c.detail;
            }
        }
    }
}

TEST(ReportRecords, ControlCharactersAreShownNotSentToTheTerminal)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"plain \u00e9 \u65e5\u672c \U0001F600", "plain \u00e9 \u65e5\u672c \U0001F600"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
        {"del\x7f", "del\\x7F"},
        {"\xc2\x9b"
         "31m",
         "\\u009B31m"},  // C1 control sequence introducer
        {"abc\xe2\x80\xae"
         "fdp.exe",
         "abc\\u202Efdp.exe"},                // right-to-left override
        {"\xff\xfe", "\\xFF\\xFE"},           // not UTF-8
        {"\xc0\xaf", "\\xC0\\xAF"},           // overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"cut \xe2\x82", "cut \\xE2\\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;

    ProductionRecord record = timed("auto", "2026-03-02T10:00:00Z", 1000, 102);
    record.resultText = "Fail\x1b[8m";
    record.detail = "<script>\x1b[31m\xe2\x80\xae";
    record.lot = "L\x1b";
    // The escape, the override and the markup go into the result text, the detail and the lot.
    // Neither the text nor the page may carry them raw, and the page also escapes the angle
    // brackets.
    const ProductionReport r = reportOf({record});
    const std::string text = reportText(r), page = reportHtml(r, "jsonl:x");
    for (const std::string& shown : {text, page}) {
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\xe2\x80\xae"), std::string::npos);
    }
    EXPECT_NE(text.find("Fail\\x1B[8m"), std::string::npos) << text;
    EXPECT_NE(text.find("<script>\\x1B[31m\\u202E"), std::string::npos) << text;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;\\x1B[31m\\u202E"), std::string::npos);
}

testing::PostgresServer& postgres()
{
    // One server serves the whole test program: it starts on the first call, its constructor
    // throws if it cannot start, and it stops when statics are destroyed at exit.
    static testing::PostgresServer server;
    return server;
}

// Runs statements on the database behind a store URL, past the store.
void rawSql(const std::string& url, const std::string& sql)
{
    // The 7 strips the sqlite: prefix, leaving the file path.
    if (url.rfind("sqlite:", 0) == 0) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(url.substr(7).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        return;
    }
    // Any other URL goes to libpq, and the statements must end as a command that returns no rows.
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
}

TEST(ReportOfAStore, ADatabaseRowOfAnyDurationLeavesTheReportStanding)
{
    const fs::path dir = fs::temp_directory_path() / ("burnix-report-rows-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The server trusts every connection: the password is only there to be kept off the page.
    std::string withPassword = postgres().createDatabase("rows");
    // The password goes into the user part of the URL and is then added again as a query
    // parameter, so both spellings must stay off the page.
    withPassword.replace(withPassword.find('@'), 1, ":pa55cret@");
    for (const std::string& url : {"sqlite:" + (dir / "line.db").string(), withPassword + "?password=pa55cret"}) {
        {
            auto store = openProductionStore(url);
            for (uint64_t ms : {1, 2, 3, 4}) store->append(timed("auto", "2026-03-02T10:00:00.000+00:00", ms));
        }
        // The rows of 1, 2 and 3 ms become -1 and the smallest and largest 64-bit integers,
        // leaving only the 4 ms row as a real duration.
        rawSql(url,
               "UPDATE records SET duration_ms = -1 WHERE duration_ms = 1; "
               "UPDATE records SET duration_ms = -9223372036854775808 WHERE duration_ms = 2; "
               "UPDATE records SET duration_ms = 9223372036854775807 WHERE duration_ms = 3");
        auto store = openReportStore(url);
        const ProductionReport r = buildReport(*store, {});
        EXPECT_EQ(r.units, 4u) << url;
        EXPECT_EQ(r.impossibleDurations, 3u) << url;
        // With three durations set aside, the median and the single histogram bin rest on the 4 ms
        // row alone.
        EXPECT_EQ(r.cycleMedianMs, 4.0) << url;
        EXPECT_EQ(r.cycleHistogram.size(), 1u) << url;
        renderEveryForm(r);
        const std::string page = reportHtml(r, store->name());
        // The page names the store by its URL with the password taken out.
        EXPECT_NE(page.find(withoutPassword(url)), std::string::npos);
        EXPECT_EQ(page.find("cret"), std::string::npos);
    }
    fs::remove_all(dir);
}

TEST(ReportOfAStore, AFileThatIsNoStoreIsRefused)
{
    const fs::path dir = fs::temp_directory_path() / ("burnix-report-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A fixed seed gives the same noise bytes on every run.
    std::mt19937 random(7);
    std::string noise(8192, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    const std::string record = toJsonLine(timed("auto", "2026-03-02T10:00:00.000+00:00", 1000));
    const std::string hex = ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    // A JSON lines file opens when it is empty, blank, or holds a record, even beside broken lines
    // or without a final line break. Hex text, random bytes, one line of 3 MiB, or JSON that is no
    // record is refused. So are non-SQLite files named sqlite: and a path given with no kind.
    const struct {
        const char* name;
        std::string content;
        const char* kind;  // how the URL names the file
        bool store;
    } cases[] = {
        {"empty.jsonl", "", "jsonl:", true},
        {"blank.jsonl", "\n \n", "jsonl:", true},
        {"one.jsonl", record, "jsonl:", true},
        {"torn.jsonl", "{\"time\": \"2026-03\n" + record + "not a record\n", "jsonl:", true},
        {"unfinished.jsonl", record.substr(0, record.size() - 1), "jsonl:", true},
        {"hex.jsonl", hex, "jsonl:", false},
        {"noise.jsonl", noise, "jsonl:", false},
        {"long.jsonl", std::string(3 << 20, '{'), "jsonl:", false},
        {"json.jsonl", "{\"name\": \"not a record\"}\n[1, 2]\n", "jsonl:", false},
        {"hex.db", hex, "sqlite:", false},
        {"noise.db", noise, "sqlite:", false},
        {"one.txt", record, "", false},  // a store file, but named as a plain path
    };
    for (const auto& c : cases) {
        std::ofstream(dir / c.name, std::ios::binary) << c.content;
        const std::string url = c.kind + (dir / c.name).string();
        if (c.store) {
            EXPECT_NO_THROW(openReportStore(url)) << c.name;
        } else {
            EXPECT_THROW(openReportStore(url), StoreError) << c.name;
        }
    }
    // In the torn file only the whole record is read, so the report holds one unit.
    EXPECT_EQ(buildReport(*openReportStore("jsonl:" + (dir / "torn.jsonl").string()), {}).units, 1u);
    for (const char* kind : {"jsonl:", "sqlite:"})
        EXPECT_THROW(openReportStore(kind + dir.string()), StoreError) << kind << " a folder";
    fs::remove_all(dir);
}

TEST(TimeText, IsoTimesAreReadOrRefused)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 2026-03-02 at midnight UTC is 1772409600000 ms, and adding ten hours (36000000 ms) gives
    // 1772445600000. The Z, +01:00 and -0530 forms all reach that same instant, and .25 s adds 250
    // ms. 2026 has no 29 February, so that date is refused, as are hour 24, a lone hour, a
    // one-digit offset and trailing text.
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
