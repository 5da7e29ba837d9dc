// Serial numbers under load: racks of simulated writers, each its own burnix gang, racing for one
// lot's numbers in one production store round after round; and a gang killed while the numbers it
// holds are already in the chips.
#include "burnix_fixture.h"
#include "../store/postgres_server.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <thread>

extern char** environ;

namespace {

constexpr uint32_t kSerialAddress = 0x3F000;
constexpr size_t kWritersPerRack = 16;
constexpr int kRacks = 3;
constexpr int kRounds = 4;

burnix::testing::PostgresServer& postgres()
{
    static burnix::testing::PostgresServer server;
    return server;
}

std::string writerName(size_t index)
{
    char name[16];
    std::snprintf(name, sizeof name, "SIM%04zu", index + 1);
    return name;
}

// The 16-byte field at the serial address of a writer's chip.
std::vector<uint8_t> chipField(const fs::path& writerDir)
{
    std::ifstream in(writerDir / "flash.bin", std::ios::binary);
    in.seekg(kSerialAddress);
    std::vector<uint8_t> field(16);
    in.read(reinterpret_cast<char*>(field.data()), static_cast<std::streamsize>(field.size()));
    if (in.gcount() != 16) return {};
    return field;
}

// What a chip numbered `number` of the lot holds: "LOAD-" padded to 12 bytes with 0xFF, then the number
// little-endian.
std::vector<uint8_t> expectedField(uint32_t number)
{
    std::vector<uint8_t> field{'L', 'O', 'A', 'D', '-'};
    field.resize(12, 0xFF);
    for (int i = 0; i < 4; ++i) field.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return field;
}

// The number a chip's field holds, or nothing when the field is not the lot's.
std::optional<uint32_t> numberInChip(const fs::path& writerDir)
{
    const std::vector<uint8_t> field = chipField(writerDir);
    if (field.size() != 16) return std::nullopt;
    const uint32_t number = field[12] | field[13] << 8 | field[14] << 16 | static_cast<uint32_t>(field[15]) << 24;
    if (field != expectedField(number)) return std::nullopt;
    return number;
}

void setTarget(const fs::path& writerDir, bool present)
{
    std::ifstream in(writerDir / "state.json");
    nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(state.is_object()) << writerDir;
    state["target"]["present"] = present;
    std::ofstream(writerDir / "state.json") << state.dump(2);
}

class SerialLoad : public Burnix, public testing::WithParamInterface<std::string> {
protected:
    SerialLoad()
    {
        static int databases = 0;
        url_ = GetParam() == "sqlite" ? "sqlite:" + (dir_ / "line.db").string()
                                      : postgres().createDatabase("load_" + std::to_string(++databases));
    }
    ~SerialLoad() override
    {
        // A parameterised test's name holds a slash: the scratch folder sits in one of its own.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        fs::remove(dir_.parent_path(), ignored);
    }

    std::string gang(const std::string& image) const
    {
        return "--simulate --part TK60-A1 --record " + url_ + " --lot LOAD gang auto " + image +
               " --serial-address 3F000 --serial-string LOAD- --json";
    }

    // Starts burnix with the arguments (a plain word list) on the writers of `simDir`, its output into
    // killed.out and killed.err; -1 when it cannot be started.
    pid_t start(const std::string& arguments, const fs::path& simDir)
    {
        std::vector<std::string> words{BURNIX_CLI_PATH};
        std::istringstream split(arguments);
        for (std::string word; split >> word;) words.push_back(word);
        std::vector<std::string> environment{"BURNIX_SIM_DIR=" + simDir.string()};
        for (char** variable = environ; *variable; ++variable)
            if (std::string(*variable).rfind("BURNIX_SIM_DIR=", 0) != 0) environment.emplace_back(*variable);
        const auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> list;
            for (std::string& text : strings) list.push_back(text.data());
            list.push_back(nullptr);
            return list;
        };
        std::vector<char*> argv = pointers(words), envp = pointers(environment);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, (dir_ / "killed.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ / "killed.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int started = ::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        return started == 0 ? pid : -1;
    }

    // Every number of the lot with its state.
    std::map<uint32_t, std::string> serials()
    {
        const Result run = burnix("serials --record " + url_ + " --lot LOAD --json");
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<uint32_t, std::string> states;
        const nlohmann::json listed = onlyObject(run);
        for (const auto& entry : listed["serials"])
            states[entry["number"].get<uint32_t>()] = entry["state"].get<std::string>();
        return states;
    }

    std::string url_;
};

INSTANTIATE_TEST_SUITE_P(Backends, SerialLoad, testing::Values("sqlite", "postgresql"),
                         [](const auto& backend) { return backend.param; });

TEST_P(SerialLoad, RacksRacingForOneLotNeverShareANumberAndEachChipHoldsItsOwn)
{
    unsigned seed = std::random_device{}();
    if (const char* given = std::getenv("BURNIX_LOAD_SEED")) seed = static_cast<unsigned>(std::stoul(given));
    SCOPED_TRACE("seed " + std::to_string(seed) + " (BURNIX_LOAD_SEED repeats the run)");
    std::mt19937 random(seed);
    // About half the targets are absent, and a few writers are held by another caller: the racks' first
    // failures differ, so a run's status shows which one decided it.
    std::bernoulli_distribution absent(0.5), held(0.15);

    file("img.bin", sample(4096));
    for (int rack = 0; rack < kRacks; ++rack) {
        const std::string simDir = (dir_ / ("rack" + std::to_string(rack))).string();
        ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 16", false, simDir).status, 0);
    }

    std::map<uint32_t, std::string> passedUnits;  // number -> round, rack and writer of its unit
    for (int round = 0; round < kRounds; ++round) {
        std::array<std::map<std::string, int>, kRacks> expected;  // each writer's result
        std::vector<int> locks;
        std::string script;
        for (int rack = 0; rack < kRacks; ++rack) {
            const std::string name = "rack" + std::to_string(rack);
            for (size_t w = 0; w < kWritersPerRack; ++w) {
                const fs::path writer = dir_ / name / "writers" / writerName(w);
                const bool pull = absent(random);
                setTarget(writer, !pull);
                int& result = expected[rack][writerName(w)];
                result = pull ? 123 : 101;
                if (!pull && held(random)) {
                    locks.push_back(::open((writer / "writer.lock").c_str(), O_RDWR | O_CREAT, 0644));
                    ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
                    result = 124;
                }
            }
            script += "{ BURNIX_SIM_DIR=" + name + " \"$0\" " + gang("img.bin") + " >" + name + ".json 2>" + name +
                      ".err; echo $? >" + name + ".status; } & ";
        }
        // The racks start together and race for the lot's numbers.
        const Result racks = burnix("-c '" + script + "wait'", true);
        for (int lock : locks) ::close(lock);
        ASSERT_EQ(racks.status, 0) << racks.err;

        for (int rack = 0; rack < kRacks; ++rack) {
            const std::string name = "rack" + std::to_string(rack);
            const std::string where = "round " + std::to_string(round) + " " + name;
            SCOPED_TRACE(where);
            const std::vector<uint8_t> out = read(name + ".json"), err = read(name + ".err");
            keepJsonOutput(gang("img.bin"), std::string(out.begin(), out.end()));
            const nlohmann::json units = gangUnits(std::string(out.begin(), out.end()));
            ASSERT_TRUE(units.is_array()) << std::string(out.begin(), out.end()) << std::string(err.begin(), err.end());
            ASSERT_EQ(units.size(), kWritersPerRack);

            std::map<std::string, nlohmann::json> byWriter;  // in writer order
            for (const auto& unit : units) byWriter[unit["writer"].get<std::string>()] = unit;
            ASSERT_EQ(byWriter.size(), kWritersPerRack) << units;
            int firstFailure = 0;
            for (const auto& [writer, unit] : byWriter) {
                const int result = unit["result"];
                // A free writer with its target passes; one without fails to attach, a held one is busy.
                EXPECT_EQ(result, expected[rack][writer]) << unit;
                EXPECT_EQ(unit["exitCode"], result == 101 ? 0 : result - 100) << unit;
                if (firstFailure == 0) firstFailure = unit["exitCode"];
                if (result != 101) continue;

                ASSERT_TRUE(unit.contains("serialNumber")) << unit;
                const uint32_t number = unit["serialNumber"];
                EXPECT_EQ(fieldShownAs(unit["serial"]), expectedField(number)) << unit;
                const auto [earlier, first] = passedUnits.emplace(number, where + " " + writer);
                EXPECT_TRUE(first) << "number " << number << " on two passing units: " << earlier->second << " and "
                                   << where << " " << writer;
                EXPECT_EQ(chipField(dir_ / name / "writers" / writer), expectedField(number))
                    << writer << " does not hold the number its unit was recorded with";
            }
            std::ifstream status(dir_ / (name + ".status"));
            int exitStatus = -1;
            status >> exitStatus;
            EXPECT_EQ(exitStatus, firstFailure) << "the first failing writer's status decides the run's";
        }
    }

    // The store tells the same story: each passing unit's number committed, no other committed, none
    // left reserved.
    const std::map<uint32_t, std::string> states = serials();
    for (const auto& [number, unit] : passedUnits) {
        const auto found = states.find(number);
        EXPECT_TRUE(found != states.end() && found->second == "committed") << number << " of " << unit;
    }
    for (const auto& [number, state] : states) {
        EXPECT_NE(state, "reserved") << number;
        if (state == "committed") {
            EXPECT_TRUE(passedUnits.count(number)) << number << " committed without a unit";
        }
    }
}

TEST_P(SerialLoad, AKilledGangsNumbersInTheChipsAreNeverHandedOutAgain)
{
    const fs::path rack = dir_ / "sim";
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4 --timing").status, 0);
    const std::string image = file("img.bin", sample(4096)).string();

    // The gang runs with the timing model (seconds per unit); it dies once every chip holds its number
    // and the verify after it is under way.
    const pid_t pid = start(gang(image), rack);
    ASSERT_GT(pid, 0);

    std::set<uint32_t> inChips;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (inChips.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        inChips.clear();
        for (size_t w = 0; w < 4; ++w)
            if (const auto number = numberInChip(rack / "writers" / writerName(w))) inChips.insert(*number);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const std::vector<uint8_t> out = read("killed.out"), err = read("killed.err");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the gang ended before it was killed: " << std::string(out.begin(), out.end())
        << std::string(err.begin(), err.end());
    ASSERT_EQ(inChips.size(), 4u) << "four chips, four numbers";

    // The dead run's numbers stay held (reserved until their lease runs out, then quarantined).
    std::set<uint32_t> held;
    for (const auto& [number, state] : serials()) {
        EXPECT_TRUE(state == "reserved" || state == "quarantined") << number << " " << state;
        held.insert(number);
    }
    EXPECT_EQ(held, inChips);

    // The next run on the same lot gets other numbers, and leaves the dead run's held.
    ASSERT_EQ(burnix("--simulate --part TK60-A1 simulator reset --writers 4").status, 0);
    const Result next = burnix(gang("img.bin"));
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    const nlohmann::json units = gangUnits(next.out);
    ASSERT_TRUE(units.is_array()) << next.out << next.err;
    ASSERT_EQ(units.size(), 4u);
    for (const auto& unit : units) {
        EXPECT_EQ(unit["result"], 101) << unit;
        const uint32_t number = unit["serialNumber"];
        EXPECT_EQ(held.count(number), 0u) << number << " is in a chip of the killed run, and went to " << unit;
        EXPECT_EQ(numberInChip(rack / "writers" / unit["writer"].get<std::string>()), number);
    }
    const std::map<uint32_t, std::string> after = serials();
    for (uint32_t number : held) {
        const auto found = after.find(number);
        ASSERT_TRUE(found != after.end()) << number;
        EXPECT_TRUE(found->second == "reserved" || found->second == "quarantined") << number << " " << found->second;
    }
}

}  // namespace
