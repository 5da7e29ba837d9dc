// burnix report over a production store the test fills: the figures in every form, and refusals.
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
    const struct {
        const char* arguments;
        int status;
    } cases[] = {
        {"report --json", 64},
        {"report --record mysql://host/line --json", 64},
        {"report --record sqlite:line.db --since yesterday --json", 64},
        {"report --record sqlite:line.db --csv --json", 64},
        {"report --record sqlite:missing.db --json", 66},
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

}  // namespace
