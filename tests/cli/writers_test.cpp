// Several writers from one PC: one caller per writer across processes, gang runs with writers that
// fail in their own ways, the production record and the serial numbers handed out from the PC.
#include "burnix_fixture.h"

#include <fcntl.h>
#include <map>
#include <set>
#include <signal.h>
#include <sys/file.h>

namespace {

// A missing file gives an empty list, because the stream fails and getline never runs, so callers
// can count records of files never made. parse with exceptions off returns a discarded value for a
// line cut short. That line fails the test and is left out, so the counts made afterwards stay
// meaningful.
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

// Exceptions are off, so a missing or broken file yields a discarded value whose is_object() is
// false instead of throwing; callers check for that or compare fields.
nlohmann::json jsonFile(const fs::path& file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
}

// The target of one simulated writer takes no part: attach answers "no target".
void pullTarget(const fs::path& writerDir)
{
    // Edits the simulator's saved state directly: it reads the whole file, flips one field and
    // writes it back over the file.
    nlohmann::json state = jsonFile(writerDir / "state.json");
    state["target"]["present"] = false;
    std::ofstream(writerDir / "state.json") << state.dump(2);
}

class Writers : public Burnix {
protected:
    // Each simulated writer keeps its own folder, named by its serial, holding state.json and the
    // writer.lock that the gang test locks by hand.
    fs::path writerDir(const std::string& serial) { return dir_ / "sim" / "writers" / serial; }

    // Runs burnix with the environment variables `environment` ("NAME=value ...") set.
    Result burnixWith(const std::string& environment, const std::string& arguments)
    {
        // The true flag runs the arguments as a shell command line in which "$0" is the burnix
        // program. So the NAME=value words before it set the environment of that one process only.
        // A value must not contain a single quote.
        return burnix("-c '" + environment + " \"$0\" " + arguments + "'", true);
    }

    nlohmann::json shown(const std::string& serial)
    {
        return onlyObject(burnix("--simulate simulator show --json --writer " + serial))["target"];
    }

    // The writers of a rack of `count` whose flash holds anything.
    std::set<std::string> programmed(size_t count)
    {
        // Names are built by appending the index to "SIM000", so they match the rack's names only
        // for counts up to 9. A writer counts once programmedUpTo is anything other than
        // 0x00000000.
        std::set<std::string> found;
        for (size_t i = 1; i <= count; ++i) {
            const std::string serial = "SIM000" + std::to_string(i);
            if (shown(serial)["programmedUpTo"] != "0x00000000") found.insert(serial);
        }
        return found;
    }
};

// A gang's units, whether printed as an array or as an object holding them.
nlohmann::json gangUnits(const std::string& out)
{
    const nlohmann::json printed = nlohmann::json::parse(out, nullptr, false);
    // Returns the units array when the output is an object holding one; otherwise it returns the
    // parse as it is, an array or a discarded value.
    return printed.is_object() && printed.contains("units") ? printed["units"] : printed;
}

TEST_F(Writers, TwoProcessesRacingForOneWriterNeverBothPass)
{
    // The timing model makes a 48 KiB program take about a second. That way the second process,
    // started 0.3 s later, finds the writer still held.
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --timing").status, 0);
    file("a.bin", std::vector<uint8_t>(48 * 1024, 0xA1));
    file("b.bin", std::vector<uint8_t>(48 * 1024, 0xB2));
    // The second starts while the first (about a second with the timing model) is under way.
    const Result race = burnix(
        "-c '\"$0\" --simulate --part TK60-A1 program a.bin --json >a.json & sleep 0.3; "
        "\"$0\" --simulate --part TK60-A1 program b.bin --json >b.json; wait'",
        true);
    // The shell ends with wait, whose status is 0, so this checks only that the shell ran; the
    // outcomes are read from a.json and b.json.
    ASSERT_EQ(race.status, 0) << race.err;
    const nlohmann::json first = jsonFile(dir_ / "a.json"), second = jsonFile(dir_ / "b.json");
    EXPECT_EQ(first["result"], 101) << first;
    EXPECT_EQ(second["result"], 124) << second;
    EXPECT_EQ(second["message"], "Writer busy");
    // A busy writer has result 124 and exit code 24 in the same object.
    EXPECT_EQ(second["exitCode"], 24);
    // The passing image is intact, so the refused process wrote nothing over it.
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
    // SIM0002 (busy, 124) comes before SIM0003 (no target, 123) in writer order, so the run exits
    // 24 and not 23.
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
    // Four records, one for each unit, failed ones included.
    EXPECT_EQ(records.size(), 4u);

    // A serial number nobody has: the connected ones are named.
    const Result unknown = burnix("--simulate --part TK60-A1 gang program img.bin --writers SIM0001,SIM0009");
    // Exit 5 for a writer that is not connected. The gang lists the connected serials on standard
    // error, while a single command lists them on standard output.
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
    // SIM0004 has no target, so each run passes three of four units and exits 23.
    EXPECT_EQ(burnix(gang).status, 23);
    EXPECT_EQ(burnix(gang).status, 23);

    std::set<uint32_t> passed, failed;
    for (const auto& record : recordLines(dir_ / "prod.jsonl")) {
        ASSERT_TRUE(record.contains("serialNumber")) << record;
        const uint32_t number = record["serialNumber"];
        if (record["result"] == 101) {
            EXPECT_TRUE(passed.insert(number).second) << "handed out twice: " << number;
            // The expected field is "LOT7-" padded with 0xFF to 12 bytes and followed by the
            // number in little-endian order. Number 5, for example, ends 05 00 00 00, which makes
            // 16 bytes in all.
            std::vector<uint8_t> field{'L', 'O', 'T', '7', '-'};
            field.resize(12, 0xFF);
            for (int i = 0; i < 4; ++i) field.push_back(static_cast<uint8_t>(number >> (8 * i)));
            EXPECT_EQ(fieldShownAs(record["serialText"]), field) << record;
            // 64 characters is a SHA-256 digest written in hex.
            EXPECT_EQ(record["imageSha256"].get<std::string>().size(), 64u);
        } else {
            failed.insert(number);
        }
    }
    // Two runs of three passes give six distinct numbers.
    EXPECT_EQ(passed.size(), 6u);
    // The first run's failed number went to a unit of the second run; the second run's is free again.
    const nlohmann::json counter = jsonFile(dir_ / "sn.json");
    ASSERT_EQ(counter["released"].size(), 1u) << counter;
    const uint32_t free = counter["released"][0];
    EXPECT_EQ(passed.count(free), 0u);
    // Run one takes numbers 1 to 4 and frees the failed one. Run two reuses that one and takes
    // three new ones, 5 to 7. Seven numbers have then been handed out, so next is 8. The one
    // failure left from run two is the single released number.
    EXPECT_EQ(counter["next"], 8);
    EXPECT_EQ(counter["reserved"].size(), 0u);

    // Each unit holds its own number at the serial address.
    const nlohmann::json shown = onlyObject(burnix("--simulate simulator show --writer SIM0001 --json"));
    // A field at 0x3FFF0 ends at 0x3FFFF, so programming reaches the end of the flash at
    // 0x00040000.
    EXPECT_EQ(shown["target"]["programmedUpTo"], "0x00040000");
}

TEST_F(Writers, AKilledGangLeavesWholeLinesAndAValidCounter)
{
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4 --timing").status, 0);
    file("img.bin", sample(32 * 1024));
    const std::string gang =
        "--simulate --part TK60-A1 gang program img.bin --log prod.jsonl "
        "--serial-address 0x3FFF0 --serial-counter sn.json";
    // $! is the pid of the burnix started in the background. kill -9 leaves it no chance to tidy
    // up, so the files hold only what its writes had completed. The shell's status tells nothing
    // and is ignored.
    const Result killed = burnix("-c '\"$0\" " + gang + " >/dev/null & sleep 0.6; kill -9 $!; wait'", true);
    (void)killed;
    // The result is not needed: recordLines fails the test itself on any torn line.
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
    // After a complete run, no reservation is left open, including any the killed run left behind.
    EXPECT_EQ(jsonFile(dir_ / "sn.json")["reserved"].size(), 0u);
}

TEST_F(Writers, NoUnitIsProgrammedWithoutItsRecordOrACounterToTrust)
{
    ASSERT_EQ(burnix("--simulate simulator reset").status, 0);
    file("img.bin", sample(1024));
    const Result noLog = burnix("--simulate program img.bin --log missing/folder/prod.jsonl");
    // Exit 73 when the log cannot be created, and the target is still blank below. So the record's
    // place is checked before the chip is touched.
    EXPECT_EQ(noLog.status, 73);
    EXPECT_NE(noLog.err.find("missing/folder/prod.jsonl"), std::string::npos) << noLog.err;

    // A negative next makes the counter file unusable.
    const std::string damaged = "{\"format\":1,\"next\":-4}";
    std::ofstream(dir_ / "sn.json") << damaged;
    const Result badCounter =
        burnix("--simulate program img.bin --serial-address 0x17FF0 --serial-counter sn.json --json");
    EXPECT_EQ(badCounter.status, 65);
    std::ifstream in(dir_ / "sn.json");
    // The damaged file must survive byte for byte rather than being replaced by a new counter that
    // could hand out numbers again.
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
        // The third argument gives each station its own simulator folder, while both stations
        // point at the same SQLite store and lot.
        ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 2", false, simDir).status, 0);
        EXPECT_EQ(burnix(gang, false, simDir).status, 0);
    }
    const nlohmann::json report = onlyObject(burnix("report " + store + " --json"));
    EXPECT_EQ(report["units"], 4) << report;
    EXPECT_EQ(report["passes"], 4);
    // Two stations of two writers make four units, and the store hands out 1 to 4 across both
    // without a repeat.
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

namespace {

TEST_F(Writers, AGangRunsOnTheWritersTheFlagsNameOrIsRefused)
{
    file("img.bin", sample(4096));
    struct Case {
        const char* environment;
        const char* global;
        const char* gang;
        int status;
        std::set<std::string> written;
    };
    // BURNIX_WRITER_SERIAL picks one writer when no flag does. The global --writer and the gang's
    // --writers list can stand together only when the list names that writer.
    const Case cases[] = {
        {"", "", "", 0, {"SIM0001", "SIM0002", "SIM0003", "SIM0004"}},
        {"", "--writer SIM0002", "", 0, {"SIM0002"}},
        {"BURNIX_WRITER_SERIAL=SIM0003", "", "", 0, {"SIM0003"}},
        // A flag overrides the variable; --writers beside --writer must name that writer.
        {"BURNIX_WRITER_SERIAL=SIM0003", "", "--writers SIM0001", 0, {"SIM0001"}},
        {"", "--writer SIM0002", "--writers SIM0004,SIM0002", 0, {"SIM0002", "SIM0004"}},
        {"", "--writer SIM0002", "--writers SIM0001,SIM0003", 64, {}},
        {"BURNIX_WRITER_SERIAL=SIM0003", "--writer SIM0002", "--writers SIM0001", 64, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.global + " gang " + c.gang);
        // The rack is reset for every case, so programmed(4) sees only what this case wrote.
        ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4").status, 0);
        const Result gang = burnixWith(
            c.environment, std::string("--simulate --part TK60-A1 ") + c.global + " gang program img.bin " + c.gang);
        EXPECT_EQ(gang.status, c.status) << gang.out << gang.err;
        EXPECT_EQ(programmed(4), c.written);
        if (c.status == 64) {
            // Both refused cases name the two conflicting flags in the error.
            EXPECT_NE(gang.err.find("--writer SIM0002"), std::string::npos) << gang.err;
            EXPECT_NE(gang.err.find("--writers SIM0001"), std::string::npos) << gang.err;
        }
    }
}

TEST_F(Writers, OneSimulatedWriterIsResetOrGetsItsChipWhileTheOthersStay)
{
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 3").status, 0);
    file("img.bin", sample(4096));
    ASSERT_EQ(burnix("--simulate --part TK60-A1 gang program img.bin").status, 0);

    // The chip leaves one socket; the writer then finds no target.
    ASSERT_EQ(burnix("--simulate simulator target --writer SIM0002 --absent").status, 0);
    EXPECT_EQ(shown("SIM0002")["present"], false);
    // Exit 23 when the socket is empty, yet the chip's contents stay, as the check below shows.
    EXPECT_EQ(burnix("--simulate --part TK60-A1 --writer SIM0002 check-id").status, 23);
    EXPECT_EQ(programmed(3), (std::set<std::string>{"SIM0001", "SIM0002", "SIM0003"}));
    // It comes back as it was, or a blank chip of another part goes in.
    ASSERT_EQ(burnix("--simulate simulator target --writer SIM0002 --present").status, 0);
    EXPECT_EQ(burnix("--simulate --part TK60-A1 --writer SIM0002 verify img.bin").status, 0);
    // Giving --part with --present puts in a blank chip of that part instead of the old one.
    ASSERT_EQ(burnix("--simulate --part TK10-B4 simulator target --writer SIM0002 --present").status, 0);
    EXPECT_EQ(shown("SIM0002")["part"], "TK10-B4");
    EXPECT_EQ(shown("SIM0002")["present"], true);

    // One writer starts afresh: the rack and the others' chips stay.
    ASSERT_EQ(burnix("--simulate --part TK60-A1 --writer SIM0003 simulator reset --locked").status, 0);
    EXPECT_EQ(shown("SIM0003")["locked"], true);
    // SIM0003 was reset and SIM0002 now holds a blank TK10-B4 chip, so only SIM0001 still counts
    // as programmed.
    EXPECT_EQ(programmed(3), (std::set<std::string>{"SIM0001"}));
    EXPECT_EQ(shown("SIM0002")["part"], "TK10-B4");

    // The refusals are: a per-writer reset that also sizes the rack; target with no presence
    // given; both presences; --part with --absent. None of them may change any chip.
    for (const char* refused : {"--writer SIM0001 simulator reset --writers 2", "simulator target --writer SIM0001",
                                "simulator target --writer SIM0001 --present --absent",
                                "--part TK60-A1 simulator target --writer SIM0001 --absent"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(burnix(std::string("--simulate ") + refused).status, 64);
    }
    // An unknown writer exits 5, as for a gang.
    EXPECT_EQ(burnix("--simulate simulator target --writer SIM0009 --absent").status, 5);
    EXPECT_EQ(programmed(3), (std::set<std::string>{"SIM0001"}));
    EXPECT_EQ(shown("SIM0001")["present"], true);
}

TEST_F(Writers, ARecordFlagOverridesItsVariableAndAnEmptyOneIsRefused)
{
    ASSERT_EQ(burnix("--simulate simulator reset").status, 0);
    struct Case {
        const char* environment;
        const char* flags;
        int status;
        const char* kept;  // the one record file that got the unit's record ("" none)
    };
    // A flag of either kind beats either variable. Two flags, or two variables, name two places
    // and are refused. An empty name is refused even when a variable would supply one.
    const Case cases[] = {
        {"BURNIX_LOG=env.jsonl", "", 0, "env.jsonl"},
        {"BURNIX_LOG=env.jsonl", "--record jsonl:flag.jsonl", 0, "flag.jsonl"},
        {"BURNIX_LOG=env.jsonl", "--log flag.jsonl", 0, "flag.jsonl"},
        {"BURNIX_RECORD=jsonl:env.jsonl", "--log flag.jsonl", 0, "flag.jsonl"},
        {"BURNIX_RECORD=jsonl:env.jsonl", "--record jsonl:flag.jsonl", 0, "flag.jsonl"},
        {"BURNIX_RECORD=jsonl:env.jsonl BURNIX_LOG=other.jsonl", "--log flag.jsonl", 0, "flag.jsonl"},
        // Two flags, or two variables, name two places; an empty name keeps nothing anywhere.
        {"", "--record jsonl:flag.jsonl --log other.jsonl", 64, ""},
        {"BURNIX_RECORD=jsonl:env.jsonl BURNIX_LOG=other.jsonl", "", 64, ""},
        {"", "--log \"\"", 64, ""},
        {"", "--record \"\"", 64, ""},
        {"BURNIX_LOG=env.jsonl", "--log \"\"", 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.flags);
        // The files are removed before each case, so a record counted below comes from this run.
        for (const char* name : {"env.jsonl", "flag.jsonl", "other.jsonl"}) fs::remove(dir_ / name);
        const Result run = burnixWith(c.environment, std::string("--simulate check-id ") + c.flags);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        for (const char* name : {"env.jsonl", "flag.jsonl", "other.jsonl"})
            EXPECT_EQ(recordLines(dir_ / name).size(), std::string(name) == c.kept ? 1u : 0u) << name;
    }

    // --serial-counter names where the numbers come from, over a store the variable names.
    file("img.bin", sample(1024));
    const Result counted = burnixWith("BURNIX_RECORD=jsonl:env.jsonl",
                                      "--simulate program img.bin --serial-address 0x17FF0 --serial-counter sn.json");
    EXPECT_EQ(counted.status, 0) << counted.err;
    // sn.json handed out number 1 for the one unit, so next is 2, even though BURNIX_RECORD names
    // a store.
    EXPECT_EQ(jsonFile(dir_ / "sn.json")["next"], 2);
    EXPECT_EQ(burnixWith("BURNIX_RECORD=jsonl:env.jsonl", "serials --serial-counter sn.json").status, 0);
}

TEST_F(Writers, GangAutoRunsTheStepsItIsGivenAndAProjectItsOwn)
{
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 2").status, 0);
    file("img.bin", sample(4096));
    // Verify alone programs nothing: the blank chips differ.
    const Result verifyOnly = burnix("--simulate --part TK60-A1 gang auto img.bin --steps verify --json");
    // The blank chips differ from the image, so each unit fails at verify and the gang exits 2.
    EXPECT_EQ(verifyOnly.status, 2) << verifyOnly.out << verifyOnly.err;
    for (const auto& unit : gangUnits(verifyOnly.out)) EXPECT_EQ(unit["failedStep"], "verify") << unit;
    EXPECT_TRUE(programmed(2).empty());

    const auto words = shown("SIM0001")["optionWords"];
    EXPECT_EQ(burnix("--simulate --part TK60-A1 gang auto img.bin --steps program,verify").status, 0);
    EXPECT_EQ(programmed(2), (std::set<std::string>{"SIM0001", "SIM0002"}));
    // Without a write-options step, the option words read before the run are unchanged.
    EXPECT_EQ(shown("SIM0001")["optionWords"], words);  // no write-options step

    ASSERT_EQ(burnix("--simulate --part TK60-A1 zav save p.zav --image img.bin").status, 0);
    // The refusals are: a project given with --steps, --steps on gang program, and an unknown step
    // name.
    for (const char* refused : {"gang auto p.zav --steps verify", "gang program img.bin --steps verify",
                                "gang auto img.bin --steps verify,burn"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(burnix(std::string("--simulate --part TK60-A1 ") + refused).status, 64);
    }
}

TEST_F(Writers, AGangUnitShowsTheSerialItsChipHolds)
{
    // Fresh chips for each run (programming over a programmed field would mix the two numbers).
    const auto freshRack = [&] {
        ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 3").status, 0);
        ASSERT_EQ(burnix("--simulate simulator target --writer SIM0003 --absent").status, 0);
    };
    file("img.bin", sample(4096));
    const std::string gang =
        "--simulate --part TK60-A1 gang program img.bin --serial-address 0x3FFF0 --serial-string LOT7- "
        "--serial-counter sn.json";
    // The 16 bytes at the serial address of a writer's chip.
    const auto chipField = [&](const std::string& writer) {
        // Removing the old dump first means a failed dump cannot hand back the previous writer's
        // field. The empty return for a short file makes the comparison fail.
        fs::remove(dir_ / "chip.bin");
        EXPECT_EQ(burnix("--simulate --part TK60-A1 --writer " + writer + " dump chip.bin").status, 0);
        const std::vector<uint8_t> flash = read("chip.bin");
        return flash.size() < 0x40000 ? std::vector<uint8_t>()
                                      : std::vector<uint8_t>(flash.begin() + 0x3FFF0, flash.begin() + 0x40000);
    };

    freshRack();
    const Result text = burnix(gang);
    EXPECT_EQ(text.status, 23) << text.out << text.err;
    std::istringstream lines(text.out);
    int passed = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only unit lines begin with a writer's serial. Its first 7 characters are the name, and
        // the text after the 8-character "(serial " runs to the closing parenthesis.
        if (line.rfind("SIM", 0) != 0) continue;
        const std::string writer = line.substr(0, 7);
        const size_t open = line.find("(serial "), close = line.find(')', open);
        if (writer == "SIM0003") {
            // A unit with no chip shows no serial field at all.
            EXPECT_EQ(line.find("LOT7"), std::string::npos) << line;
            continue;
        }
        ASSERT_NE(open, std::string::npos) << line;
        EXPECT_EQ(fieldShownAs(line.substr(open + 8, close - open - 8)), chipField(writer)) << line;
        ++passed;
    }
    EXPECT_EQ(passed, 2) << text.out;

    freshRack();
    const Result json = burnix(gang + " --json");
    EXPECT_EQ(json.status, 23);
    const nlohmann::json units = gangUnits(json.out);
    ASSERT_EQ(units.size(), 3u) << json.out;
    for (const auto& unit : units) {
        if (unit["writer"] == "SIM0003") {
            // The failed unit's JSON has neither a serialNumber nor a serial key.
            EXPECT_FALSE(unit.contains("serialNumber") || unit.contains("serial")) << unit;
            continue;
        }
        const std::vector<uint8_t> field = chipField(unit["writer"]);
        ASSERT_EQ(field.size(), 16u);
        EXPECT_EQ(fieldShownAs(unit["serial"]), field) << unit;
        // The last four bytes of the field are the number, low byte first: bytes 03 00 00 00 read
        // as 3.
        EXPECT_EQ(field[12] | field[13] << 8 | field[14] << 16 | field[15] << 24, unit["serialNumber"]) << unit;
    }
}

}  // namespace
