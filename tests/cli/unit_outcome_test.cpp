// A unit's outcome as burnix shows it when its record, its output or its run is cut short: the exit
// status always equals the JSON's exitCode, the record and the number are settled before anything is
// printed, and a number that may be in a chip never goes out again.
#include "burnix_fixture.h"

#include <chrono>
#include <csignal>
#include <map>
#include <set>

namespace {

class UnitOutcome : public Burnix {
protected:
    nlohmann::json json(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }
    // The lot's numbers by state, from burnix serials.
    std::map<std::string, std::set<uint32_t>> serials(const std::string& url, const std::string& lot)
    {
        const Result listed = burnix("--json --record " + url + " --lot " + lot + " serials");
        EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
        const nlohmann::json list = json(listed.out);
        std::map<std::string, std::set<uint32_t>> states;
        for (const auto& entry : list["serials"])
            states[entry["state"].get<std::string>()].insert(entry["number"].get<uint32_t>());
        return states;
    }
    // Starts burnix in the background and sends `signal` after `delay`; its output and status.
    Result interrupted(const std::string& arguments, int signal, std::chrono::milliseconds delay)
    {
        return burnix("-c '\"$0\" " + arguments + " >out.json 2>err.txt & sleep " +
                          std::to_string(static_cast<double>(delay.count()) / 1000.0) + "; kill -" +
                          std::to_string(signal) + " $!; wait $!; echo $? >status.txt' ",
                      true);
    }
    std::string text(const std::string& name)
    {
        const std::vector<uint8_t> bytes = read(name);
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(UnitOutcome, ARecordThatCannotBeWrittenFailsTheUnitAndSpendsItsNumber)
{
    burnix("--simulate --part TK60-A1 simulator reset");
    file("img.bin", sample(4096));
    // A full disk under the record file.
    const Result full = burnix(
        "--simulate --part TK60-A1 --json --log /dev/full program img.bin "
        "--serial-address 3F000 --serial-counter sn.json",
        false);
    const nlohmann::json out = json(full.out);
    EXPECT_EQ(full.status, 73) << full.out << full.err;
    EXPECT_EQ(out["exitCode"], full.status);
    EXPECT_EQ(out["result"], 125);
    EXPECT_EQ(out["message"], "Record failed");
    EXPECT_NE(out["detail"].get<std::string>().find("No space left on device"), std::string::npos) << out;
    // The number is in the chip: the next unit gets the next one.
    const Result next = burnix(
        "--simulate --part TK60-A1 --json --log ok.jsonl program img.bin "
        "--serial-address 3F000 --serial-counter sn.json");
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(json(next.out)["serialNumber"], out["serialNumber"].get<uint32_t>() + 1);
}

TEST_F(UnitOutcome, TheRecordNeverLandsOnAFileTheCommandReadsOrWrites)
{
    burnix("--simulate simulator reset");
    const std::string hex = intelHex(sample(512));
    file("a.hex", std::vector<uint8_t>(hex.begin(), hex.end()));
    file("r.jsonl", sample(64));
    for (const std::string arguments : {"program a.hex --log a.hex", "program ./a.hex --log a.hex",
                                        "dump r.jsonl --log r.jsonl", "dump out.bin --log out.bin"}) {
        SCOPED_TRACE(arguments);
        const Result refused = burnix("--simulate --json " + arguments);
        EXPECT_EQ(refused.status, 73) << refused.out;
        EXPECT_EQ(json(refused.out)["exitCode"], 73);
    }
    EXPECT_EQ(read("a.hex"), std::vector<uint8_t>(hex.begin(), hex.end()));
    EXPECT_EQ(read("r.jsonl"), sample(64));
}

TEST_F(UnitOutcome, AStopDuringProgramIsRecordedAndItsNumberQuarantined)
{
    const std::string url = "sqlite:" + (dir_ / "line.db").string();
    burnix("--simulate --part TK10-B4 simulator reset --timing");
    file("img.bin", sample(30000));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        interrupted(
            "--simulate --part TK10-B4 --json --record " + url + " --lot L1 program img.bin --serial-address 1F000",
            signal, std::chrono::milliseconds(800));
        const nlohmann::json out = json(text("out.json"));
        EXPECT_EQ(std::stoi(text("status.txt")), 130) << text("out.json") << text("err.txt");
        EXPECT_EQ(out["exitCode"], 130) << out;
        EXPECT_EQ(out["result"], 126);
        EXPECT_EQ(out["message"], "Interrupted");
    }
    const auto states = serials(url, "L1");
    EXPECT_EQ(states.at("quarantined"), (std::set<uint32_t>{1, 2}));
    EXPECT_FALSE(states.count("reserved"));
    const Result report = burnix("--json report --record " + url);
    EXPECT_EQ(json(report.out)["units"], 2) << report.out;
    EXPECT_EQ(json(report.out)["passes"], 0);
}

TEST_F(UnitOutcome, AStoppedGangStopsEveryWriterAndAClosedOutputLosesNoRecord)
{
    const std::string url = "sqlite:" + (dir_ / "line.db").string();
    burnix("--simulate --part TK10-B4 simulator reset --writers 3 --timing");
    file("img.bin", sample(30000));
    const std::string gang = "--simulate --part TK10-B4 --json --record " + url + " --lot G gang program img.bin " +
                             "--serial-address 1F000";
    interrupted(gang, SIGINT, std::chrono::milliseconds(800));
    EXPECT_EQ(std::stoi(text("status.txt")), 130) << text("err.txt");
    keepJsonOutput(gang, text("out.json"));
    const nlohmann::json run = onlyObject({130, text("out.json"), ""});
    EXPECT_EQ(run["exitCode"], 130);
    EXPECT_EQ(run["total"], 3);
    EXPECT_EQ(run["passed"], 0);
    const nlohmann::json units = run["units"];
    ASSERT_TRUE(units.is_array()) << text("out.json");
    ASSERT_EQ(units.size(), 3u);
    for (const auto& unit : units) {
        EXPECT_EQ(unit["result"], 126) << unit;
        EXPECT_EQ(unit["exitCode"], 130);
        EXPECT_EQ(unit["serialQuarantined"], true) << unit;  // its chip may hold the number
    }
    EXPECT_EQ(serials(url, "G").at("quarantined").size(), 3u);

    // The reader of the output goes away at once: every unit is still recorded and settled.
    burnix("--simulate --part TK10-B4 simulator reset --writers 3");
    burnix("-c '\"$0\" " + gang + " | head -c1 >/dev/null' ", true);
    const auto states = serials(url, "G");
    EXPECT_EQ(states.at("committed").size(), 3u);
    EXPECT_FALSE(states.count("reserved"));
}

}  // namespace
