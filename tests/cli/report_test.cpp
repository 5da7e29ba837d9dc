// burnix report over a production store the test fills: the figures in every form, refusals, records
// no station should have written, and passwords that stay out of every message.
#include "burnix_fixture.h"
#include "store/production_store.h"

#include <gtest/gtest.h>

namespace {

class ReportCommand : public Burnix {
protected:
    ReportCommand()
    {
        auto store = burnix::openProductionStore("sqlite:" + (dir_ / "line.db").string());
        const struct {
            const char* lot;
            std::optional<uint32_t> serial;
            uint16_t result;
        } units[] = {{"LOT7", 1, 101}, {"LOT7", 2, 102}, {"LOT7", 2, 101}, {"LOT8", 1, 101}};
        for (const auto& u : units) {
            burnix::ProductionRecord record;
            record.time = "2026-03-02T10:00:00.000+00:00";
            record.command = "auto";
            record.lot = u.lot;
            record.serialNumber = u.serial;
            record.result = u.result;
            record.resultText = u.result == 101 ? "Pass" : "Fail";
            record.detail = u.result == 101 ? "" : "Verify: data differ";
            record.durationMs = 4000;
            store->append(record);
        }
    }
};

TEST_F(ReportCommand, ALotsFiguresAsJsonTextCsvAndPage)
{
    nlohmann::json json = onlyObject(burnix("report --record sqlite:line.db --lot LOT7 --json"));
    EXPECT_EQ(json["command"], "report");
    EXPECT_EQ(json["exitCode"], 0);
    EXPECT_EQ(json["units"], 3);
    EXPECT_EQ(json["passes"], 2);
    EXPECT_EQ(json["serialNumbers"]["last"], 2);
    EXPECT_EQ(json["failuresByResult"][0]["details"][0]["detail"], "Verify: data differ");

    // The store may come from the environment.
    Result run = burnix("-c 'BURNIX_RECORD=sqlite:line.db \"$0\" report --csv'", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nunits,4\n"), std::string::npos) << run.out;

    run = burnix("report --record sqlite:line.db --html page.html");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Units 4, passed 3, failed 1, yield 75.0 %"), std::string::npos) << run.out;
    const std::vector<uint8_t> page = read("page.html");
    EXPECT_NE(std::string(page.begin(), page.end()).find("<svg"), std::string::npos);
}

TEST_F(ReportCommand, RefusalsSayWhyWithTheirExitStatus)
{
    const std::string hex = ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    file("code.hex", std::vector<uint8_t>(hex.begin(), hex.end()));
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    file("noise.bin", noise);
    const struct {
        const char* arguments;
        int status;
    } cases[] = {
        {"report --json", 64},
        {"report --record mysql://host/line --json", 64},
        {"report --record sqlite:line.db --since yesterday --json", 64},
        {"report --record sqlite:line.db --csv --json", 64},
        {"report --record sqlite:missing.db --json", 66},
        {"report --record jsonl:code.hex --json", 66},  // files that are no store
        {"report --record sqlite:code.hex --json", 66},
        {"report --record jsonl:noise.bin --json", 66},
        {"report --record sqlite:noise.bin --json", 66},
        {"report --record line.db --json", 66},
        {"report --record sqlite:line.db --html no-folder/page.html --json", 73},
        {"report --record sqlite:line.db --html line.db --json", 73},
    };
    for (const auto& c : cases) {
        const nlohmann::json json = onlyObject(burnix(c.arguments));
        EXPECT_EQ(json["exitCode"], c.status) << c.arguments;
        EXPECT_EQ(json["command"], "report") << c.arguments;
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing.db")) << "reading makes no store";
}

TEST_F(ReportCommand, RecordsThatCannotBeRealLeaveTheReportStanding)
{
    // 2^64 - 1 ms once crashed the report and 2^64 - 2 ms hung it; a check is no unit.
    std::string lines;
    for (const char* fields : {R"("command": "auto", "result": 101, "durationMs": 18446744073709551615)",
                               R"("command": "Program", "result": 101, "durationMs": 18446744073709551614)",
                               R"("command": "auto", "result": 101, "durationMs": 4000)",
                               R"("command": "Check ID", "result": 101, "durationMs": 18446744073709551615)"})
        lines += std::string(R"({"time": "2026-03-02T10:00:00.000+00:00", )") + fields + "}\n";
    file("odd.jsonl", std::vector<uint8_t>(lines.begin(), lines.end()));

    const nlohmann::json json = onlyObject(burnix("report --record jsonl:odd.jsonl --json"));
    EXPECT_EQ(json["exitCode"], 0) << json;
    EXPECT_EQ(json["units"], 3);
    EXPECT_EQ(json["otherCommands"], 1);
    EXPECT_EQ(json["impossibleDurations"], 2);
    EXPECT_EQ(json["cycleTimeMs"]["max"], 4000);
    for (const char* form : {"", " --csv", " --html page.html"})
        EXPECT_EQ(burnix(std::string("report --record jsonl:odd.jsonl") + form).status, 0) << form;
}

TEST_F(ReportCommand, APasswordNeverReachesTheOutput)
{
    // Port 1 refuses at once; the client's own parse error quotes the token it cannot decode.
    for (const char* url : {"'postgresql://line:se%zzcret@127.0.0.1:1/db'", "'postgresql://line:secret@127.0.0.1:1/db'",
                            "'postgresql://127.0.0.1:1/db?user=line&password=secret'",
                            "'host=127.0.0.1 port=1 password=secret'", "\"host=db password='se cret'\""}) {
        for (const char* form : {" --json", "", " --html page.html"}) {
            const Result run = burnix(std::string("report --record ") + url + form);
            EXPECT_TRUE(run.status == 64 || run.status == 66) << url << form << ": " << run.status;
            EXPECT_EQ((run.out + run.err).find("cret"), std::string::npos) << run.out << run.err;
            EXPECT_NE((run.out + run.err).find("***"), std::string::npos) << run.out << run.err;
        }
    }
}

}  // namespace
