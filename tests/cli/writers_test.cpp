// Several writers from one PC: one caller per writer across processes, gang runs with writers that
// fail in their own ways, the production record and the serial numbers handed out from the PC.
#include "burnix_fixture.h"

#include <fcntl.h>
#include <map>
#include <set>
#include <signal.h>
#include <sys/file.h>

namespace {

std::vector<nlohmann::json> recordLines(const fs::path& file)
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(record.is_object()) << "a torn line: " << line;
        if (record.is_object()) lines.push_back(record);
    }
    return lines;
}

nlohmann::json jsonFile(const fs::path& file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

// The target of one simulated writer takes no part: attach answers "no target".
void pullTarget(const fs::path& writerDir)
{
    nlohmann::json state = jsonFile(writerDir / "state.json");
    state["target"]["present"] = false;
    std::ofstream(writerDir / "state.json") << state.dump(2);
}

class Writers : public Burnix {
protected:
    fs::path writerDir(const std::string& serial) { return dir_ / "sim" / "writers" / serial; }
};

TEST_F(Writers, TwoProcessesRacingForOneWriterNeverBothPass)
{
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --timing").status, 0);
    file("a.bin", std::vector<uint8_t>(48 * 1024, 0xA1));
    file("b.bin", std::vector<uint8_t>(48 * 1024, 0xB2));
    // The second starts while the first (about a second with the timing model) is under way.
    const Result race = burnix(
        "-c '\"$0\" --simulate --part TK60-A1 program a.bin --json >a.json & sleep 0.3; "
        "\"$0\" --simulate --part TK60-A1 program b.bin --json >b.json; wait'",
        true);
    ASSERT_EQ(race.status, 0) << race.err;
    const nlohmann::json first = jsonFile(dir_ / "a.json"), second = jsonFile(dir_ / "b.json");
    EXPECT_EQ(first["result"], 101) << first;
    EXPECT_EQ(second["result"], 124) << second;
    EXPECT_EQ(second["message"], "Writer busy");
    EXPECT_EQ(second["exitCode"], 24);
    EXPECT_EQ(burnix("--simulate --part TK60-A1 verify a.bin").status, 0);  // the passing image is there
}

TEST_F(Writers, AGangReportsEachWritersOwnOutcome)
{
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4").status, 0);
    pullTarget(writerDir("SIM0003"));
    // Another caller holds SIM0002 for the whole run.
    const int held = ::open((writerDir("SIM0002") / "writer.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    file("img.bin", sample(8192));

    const Result gang = burnix("--simulate --part TK60-A1 gang program img.bin --json --log prod.jsonl");
    ::close(held);
    EXPECT_EQ(gang.status, 24) << gang.out << gang.err;  // the first failure in writer order
    const nlohmann::json run = onlyObject(gang);
    EXPECT_EQ(run["exitCode"], 24);
    EXPECT_EQ(run["result"], 124) << "the first failure in writer order decides";
    EXPECT_EQ(run["passed"], 2);
    EXPECT_EQ(run["total"], 4);
    const nlohmann::json units = run["units"];
    ASSERT_TRUE(units.is_array()) << gang.out;
    std::map<std::string, int> results;
    for (const auto& unit : units) results[unit["writer"]] = unit["result"];
    EXPECT_EQ(results,
              (std::map<std::string, int>{{"SIM0001", 101}, {"SIM0002", 124}, {"SIM0003", 123}, {"SIM0004", 101}}));

    // The held writer got not a single report: its flash is still blank.
    const nlohmann::json shown = onlyObject(burnix("--simulate simulator show --writer SIM0002 --json"));
    EXPECT_EQ(shown["target"]["programmedUpTo"], "0x00000000");
    const auto records = recordLines(dir_ / "prod.jsonl");
    EXPECT_EQ(records.size(), 4u);

    // A serial number nobody has: the connected ones are named.
    const Result unknown = burnix("--simulate --part TK60-A1 gang program img.bin --writers SIM0001,SIM0009");
    EXPECT_EQ(unknown.status, 5);
    EXPECT_NE(unknown.err.find("SIM0001, SIM0002, SIM0003, SIM0004"), std::string::npos) << unknown.err;
    const Result single = burnix("--simulate --part TK60-A1 check-id --writer SIM0009");
    EXPECT_EQ(single.status, 5);
    EXPECT_NE(single.out.find("connected: SIM0001, SIM0002"), std::string::npos) << single.out;
}

TEST_F(Writers, SerialNumbersGoOnceToPassingUnitsOnly)
{
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4").status, 0);
    pullTarget(writerDir("SIM0004"));
    file("img.bin", sample(4096));
    const std::string gang =
        "--simulate --part TK60-A1 gang program img.bin --log prod.jsonl "
        "--serial-address 0x3FFF0 --serial-string LOT7- --serial-counter sn.json";
    EXPECT_EQ(burnix(gang).status, 23);
    EXPECT_EQ(burnix(gang).status, 23);

    std::set<uint32_t> passed, failed;
    for (const auto& record : recordLines(dir_ / "prod.jsonl")) {
        ASSERT_TRUE(record.contains("serialNumber")) << record;
        const uint32_t number = record["serialNumber"];
        if (record["result"] == 101) {
            EXPECT_TRUE(passed.insert(number).second) << "handed out twice: " << number;
            EXPECT_EQ(record["serialText"], "LOT7-" + std::to_string(number));
            EXPECT_EQ(record["imageSha256"].get<std::string>().size(), 64u);
        } else {
            failed.insert(number);
        }
    }
    EXPECT_EQ(passed.size(), 6u);
    // The first run's failed number went to a unit of the second run; the second run's is free again.
    const nlohmann::json counter = jsonFile(dir_ / "sn.json");
    ASSERT_EQ(counter["released"].size(), 1u) << counter;
    const uint32_t free = counter["released"][0];
    EXPECT_EQ(passed.count(free), 0u);
    EXPECT_EQ(counter["next"], 8);
    EXPECT_EQ(counter["reserved"].size(), 0u);

    // Each unit holds its own number at the serial address.
    const nlohmann::json shown = onlyObject(burnix("--simulate simulator show --writer SIM0001 --json"));
    EXPECT_EQ(shown["target"]["programmedUpTo"], "0x00040000");
}

TEST_F(Writers, AKilledGangLeavesWholeLinesAndAValidCounter)
{
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4 --timing").status, 0);
    file("img.bin", sample(32 * 1024));
    const std::string gang =
        "--simulate --part TK60-A1 gang program img.bin --log prod.jsonl "
        "--serial-address 0x3FFF0 --serial-counter sn.json";
    const Result killed = burnix("-c '\"$0\" " + gang + " >/dev/null & sleep 0.6; kill -9 $!; wait'", true);
    (void)killed;
    recordLines(dir_ / "prod.jsonl");  // every line whole (checked inside)
    const nlohmann::json counter = jsonFile(dir_ / "sn.json");
    ASSERT_TRUE(counter.is_object());

    // The next run takes over the dead run's numbers and hands none out twice.
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4").status, 0);
    EXPECT_EQ(burnix(gang).status, 0);
    std::set<uint32_t> passed;
    for (const auto& record : recordLines(dir_ / "prod.jsonl")) {
        if (record["result"] == 101) {
            EXPECT_TRUE(passed.insert(record["serialNumber"].get<uint32_t>()).second);
        }
    }
    EXPECT_EQ(jsonFile(dir_ / "sn.json")["reserved"].size(), 0u);
}

TEST_F(Writers, NoUnitIsProgrammedWithoutItsRecordOrACounterToTrust)
{
    ASSERT_EQ(burnix("--simulate simulator reset").status, 0);
    file("img.bin", sample(1024));
    const Result noLog = burnix("--simulate program img.bin --log missing/folder/prod.jsonl");
    EXPECT_EQ(noLog.status, 73);
    EXPECT_NE(noLog.err.find("missing/folder/prod.jsonl"), std::string::npos) << noLog.err;

    const std::string damaged = "{\"format\":1,\"next\":-4}";
    std::ofstream(dir_ / "sn.json") << damaged;
    const Result badCounter =
        burnix("--simulate program img.bin --serial-address 0x17FF0 --serial-counter sn.json --json");
    EXPECT_EQ(badCounter.status, 65);
    std::ifstream in(dir_ / "sn.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);  // never started over

    const nlohmann::json shown = onlyObject(burnix("--simulate simulator show --json"));
    EXPECT_EQ(shown["target"]["programmedUpTo"], "0x00000000");  // neither touched the target
}

}  // namespace

namespace {

TEST_F(Writers, AStoreKeepsTheLotsRecordsAndNumbersAcrossStations)
{
    // Two stations (each its own simulated writers) share one store and one lot.
    file("img.bin", sample(4096));
    const std::string store = "--record sqlite:" + (dir_ / "line.db").string() + " --lot LOT7";
    const std::string gang =
        "--simulate --part TK60-A1 gang program img.bin " + store + " --serial-address 0x3FFF0 --serial-string LOT7-";
    for (const char* station : {"simA", "simB"}) {
        const std::string simDir = (dir_ / station).string();
        ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 2", false, simDir).status, 0);
        EXPECT_EQ(burnix(gang, false, simDir).status, 0);
    }
    const nlohmann::json report = onlyObject(burnix("report " + store + " --json"));
    EXPECT_EQ(report["units"], 4) << report;
    EXPECT_EQ(report["passes"], 4);
    EXPECT_EQ(report["serialNumbers"]["count"], 4);  // four units, four numbers, none twice
    EXPECT_EQ(report["serialNumbers"]["first"], 1);
    EXPECT_EQ(report["serialNumbers"]["last"], 4);
    EXPECT_TRUE(report["serialNumbers"]["duplicates"].empty());

    // Records go to one place; numbers from a store need their lot.
    EXPECT_EQ(burnix("--simulate check-id --record sqlite:x.db --log x.jsonl").status, 64);
    EXPECT_EQ(burnix("--simulate program img.bin --record sqlite:x.db --serial-address 0x100").status, 64);
    EXPECT_EQ(burnix("--simulate check-id --record sqlite:no/such/folder/x.db").status, 73);
}

}  // namespace
