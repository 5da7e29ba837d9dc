// The production store against a real SQLite file and a real PostgreSQL server: serial numbers across
// stations, threads and processes, stations killed mid-run, stores that cannot be used.
#include "postgres_server.h"
#include "store/production_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace burnix {
namespace {

testing::PostgresServer& postgres()
{
    static testing::PostgresServer server;
    return server;
}

std::string testName()
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    return name.substr(0, 60);
}

ProductionRecord unit(const std::string& lot, std::optional<uint32_t> serial, bool pass)
{
    ProductionRecord record;
    record.time = "2026-03-02T10:00:00.000+00:00";
    record.host = "station";
    record.command = "auto";
    record.lot = lot;
    record.serialNumber = serial;
    record.result = pass ? 101 : 102;
    record.resultText = pass ? "Pass" : "Fail";
    record.durationMs = 1200;
    return record;
}

// A station process (store_station) with its standard output.
class Station {
public:
    explicit Station(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        std::vector<char*> argv{const_cast<char*>(BURNIX_STORE_STATION)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = ::fdopen(out[0], "r");
    }
    ~Station()
    {
        if (pid_ > 0) kill();
        std::fclose(out_);
    }
    // The next line it printed, "" at its end.
    std::string line()
    {
        char text[128];
        if (!std::fgets(text, sizeof text, out_)) return {};
        std::string got = text;
        if (!got.empty() && got.back() == '\n') got.pop_back();
        lines_.push_back(got);
        return got;
    }
    int wait()
    {
        while (!line().empty()) {}
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The numbers of its lines that start with `word`.
    std::vector<uint32_t> numbers(const std::string& word) const
    {
        std::vector<uint32_t> found;
        for (const std::string& got : lines_)
            if (got.rfind(word + " ", 0) == 0)
                found.push_back(static_cast<uint32_t>(std::stoul(got.substr(word.size() + 1))));
        return found;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::vector<std::string> lines_;
};

std::set<uint32_t> range(uint32_t first, uint32_t last)
{
    std::set<uint32_t> numbers;
    for (uint32_t n = first; n <= last; ++n) numbers.insert(n);
    return numbers;
}

// Runs one statement on the database behind a store URL, past the store; the first value of its
// first row.
std::string rawSql(const std::string& url, const std::string& sql)
{
    if (url.rfind("sqlite:", 0) == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(url.substr(7).c_str(), &db);
        std::string value;
        sqlite3_exec(
            db, sql.c_str(),
            [](void* into, int, char** values, char**) {
                *static_cast<std::string*>(into) = values[0] ? values[0] : "";
                return 0;
            },
            &value, nullptr);
        sqlite3_close(db);
        return value;
    }
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const std::string value = PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
    PQclear(result);
    PQfinish(connection);
    return value;
}

class Store : public ::testing::TestWithParam<std::string> {
protected:
    Store()
    {
        dir_ = fs::temp_directory_path() / ("burnix-store-" + std::to_string(::getpid()) + "-" + testName());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        url_ = GetParam() == "sqlite" ? "sqlite:" + (dir_ / "line.db").string() : postgres().createDatabase(testName());
    }
    ~Store() override { fs::remove_all(dir_); }

    std::unique_ptr<ProductionStore> open(const std::string& station = "",
                                          std::chrono::seconds lease = kDefaultSerialLease)
    {
        return openProductionStore(url_, StoreAccess::Write, {station, lease, {}});
    }
    std::vector<ProductionRecord> records(const std::string& lot)
    {
        std::vector<ProductionRecord> found;
        open()->scan({lot, {}, {}}, [&](const ProductionRecord& record) { found.push_back(record); });
        return found;
    }
    // The lot's numbers in one state.
    std::set<uint32_t> inState(ProductionStore& store, const std::string& lot, const std::string& state)
    {
        std::set<uint32_t> found;
        for (const SerialEntry& entry : store.serialEntries(lot))
            if (entry.state == state) found.insert(entry.number);
        return found;
    }

    fs::path dir_;
    std::string url_;
};

INSTANTIATE_TEST_SUITE_P(Backends, Store, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& backend) { return backend.param; });

TEST_P(Store, NumbersAreHandedOutOnceAndAFailedUnitsNumberGoesToTheNextUnit)
{
    auto first = open("first");
    auto second = open("second");
    auto a = first->serials("LOT7", 100);
    auto b = second->serials("LOT7", 1);  // the lot exists: its own start stands

    const uint32_t n1 = a->reserve();
    const uint32_t n2 = b->reserve();
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 101u);
    a->release(n1);
    EXPECT_EQ(b->reserve(), 100u) << "the released number goes to the next unit";

    // The unit's record settles its number in the same transaction; commit afterwards changes nothing.
    second->append(unit("LOT7", 101, true));
    b->commit(101);
    second->append(unit("LOT7", 100, false));
    EXPECT_EQ(a->reserve(), 100u);
    EXPECT_EQ(inState(*first, "LOT7", "committed"), std::set<uint32_t>{101});
    EXPECT_EQ(inState(*first, "LOT7", "reserved"), std::set<uint32_t>{100});

    EXPECT_THROW(a->commit(555), StoreError) << "a number this store never reserved";
    EXPECT_EQ(first->serials("LOT8")->reserve(), 1u) << "every lot counts on its own";

    // A source that goes releases what it still holds.
    a.reset();
    EXPECT_EQ(b->reserve(), 100u);
    EXPECT_EQ(records("LOT7").size(), 2u);
}

// Station processes race for one lot, every `failEvery`-th unit of each failing, until each has
// `passes` passing units: the numbers of the passing units, and how many failed.
std::pair<std::multiset<uint32_t>, size_t> raceStations(const std::string& url, int stations, int passes, int failEvery)
{
    std::vector<std::unique_ptr<Station>> running;
    for (int i = 0; i < stations; ++i)
        running.push_back(std::make_unique<Station>(
            std::vector<std::string>{url, "LOT7", std::to_string(passes), std::to_string(failEvery), "600"}));
    std::multiset<uint32_t> passed;
    size_t failed = 0;
    for (auto& station : running) {
        EXPECT_EQ(station->wait(), 0);
        for (uint32_t n : station->numbers("pass")) passed.insert(n);
        failed += station->numbers("fail").size();
    }
    return {passed, failed};
}

TEST_P(Store, FourStationsShareOneLot)
{
    // Each station runs 29 units: the 7th, 14th, 21st and 28th fail.
    const auto [passed, failed] = raceStations(url_, 4, 25, 7);
    EXPECT_EQ(std::set<uint32_t>(passed.begin(), passed.end()), range(1, 100));
    EXPECT_EQ(passed.size(), 100u) << "no number in two units";
    EXPECT_EQ(failed, 16u);

    auto store = open();
    EXPECT_EQ(inState(*store, "LOT7", "committed"), range(1, 100));
    EXPECT_EQ(store->serialEntries("LOT7").size(), 100u) << "nothing reserved or released is left";
    size_t passRecords = 0;
    for (const ProductionRecord& record : records("LOT7")) passRecords += record.result == 101;
    EXPECT_EQ(passRecords, 100u);
}

TEST_P(Store, ThreadsOfOneStationShareItsStore)
{
    auto store = open();
    auto serials = store->serials("LOT9");
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::multiset<uint32_t> passed;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int unitNumber = 1, passes = 0; passes < 10; ++unitNumber) {
                const uint32_t n = serials->reserve();
                const bool pass = unitNumber % 7 != 0;
                store->append(unit("LOT9", n, pass));
                if (!pass) continue;
                ++passes;
                std::lock_guard lock(mutex);
                passed.insert(n);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<uint32_t>(passed.begin(), passed.end()), range(1, 80));
    EXPECT_EQ(passed.size(), 80u);
    EXPECT_EQ(inState(*store, "LOT9", "committed"), range(1, 80));
}

TEST_P(Store, AKilledStationLosesNoRecordAndItsNumberComesBackAfterItsLease)
{
    // One station killed while it runs flat out, then one killed while it holds a number; both with
    // a 1 s lease.
    Station busy({url_, "LOT7", "1000000", "5", "1"});
    for (int i = 0; i < 25; ++i) ASSERT_FALSE(busy.line().empty());
    busy.kill();
    Station holding({url_, "LOT7", "3", "0", "1", "hold"});
    for (std::string line; (line = holding.line()).rfind("holding", 0) != 0;) ASSERT_FALSE(line.empty());
    holding.kill();
    const uint32_t held = holding.numbers("holding").front();

    auto store = open();
    // Every unit a station said passed is on record and committed, and nothing is committed without
    // its record.
    std::set<uint32_t> recorded;
    for (const ProductionRecord& record : records("LOT7"))
        if (record.result == 101) recorded.insert(*record.serialNumber);
    const std::set<uint32_t> committed = inState(*store, "LOT7", "committed");
    EXPECT_EQ(recorded, committed);
    for (const Station* station : {&busy, &holding})
        for (uint32_t n : station->numbers("pass")) EXPECT_TRUE(committed.count(n)) << n;

    // What is not committed is held by a dead station or released; no number is missing.
    std::set<uint32_t> open = inState(*store, "LOT7", "reserved");
    EXPECT_TRUE(open.count(held));
    EXPECT_LE(open.size(), 2u);
    for (uint32_t n : inState(*store, "LOT7", "released")) open.insert(n);
    std::set<uint32_t> all = committed;
    all.insert(open.begin(), open.end());
    const uint32_t last = *all.rbegin();
    EXPECT_EQ(all, range(1, last));

    // Past the lease the open numbers go to the next units, lowest first, then the lot goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto serials = store->serials("LOT7");
    for (uint32_t n : open) EXPECT_EQ(serials->reserve(), n);
    EXPECT_EQ(serials->reserve(), last + 1);
}

TEST_P(Store, AUnitWhoseLeaseRanOutAndWhoseNumberWentElsewhereCannotCommit)
{
    auto slow = open("slow", std::chrono::seconds(0));
    auto other = open("other");
    auto mine = slow->serials("LOT7");
    const uint32_t n = mine->reserve();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto theirs = other->serials("LOT7");
    ASSERT_EQ(theirs->reserve(), n) << "the lease ran out";

    EXPECT_THROW(slow->append(unit("LOT7", n, true)), StoreError);
    EXPECT_THROW(mine->commit(n), StoreError);
    EXPECT_TRUE(records("LOT7").empty()) << "the refused unit left no passing record";
    other->append(unit("LOT7", n, true));
    EXPECT_EQ(inState(*other, "LOT7", "committed"), std::set<uint32_t>{n});
}

TEST_P(Store, ANewerSchemaIsRefusedAndLeftAsItIs)
{
    open()->append(unit("LOT7", std::nullopt, true));
    rawSql(url_, "UPDATE schema_version SET version = 2");
    for (StoreAccess access : {StoreAccess::Write, StoreAccess::Read}) {
        try {
            openProductionStore(url_, access);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find("schema version 2"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(rawSql(url_, "SELECT max(version) FROM schema_version"), "2");
    EXPECT_EQ(rawSql(url_, "SELECT count(*) FROM records"), "1");
}

TEST(StoreOnPostgresql, TheStoreComingBackReleasesTheNumberOfTheUnitItFailed)
{
    const std::string url = postgres().createDatabase("comeback");
    auto store = openProductionStore(url);
    auto serials = store->serials("LOT7");
    EXPECT_EQ(serials->reserve(), 1u);
    const uint32_t n = serials->reserve();

    postgres().stop();
    EXPECT_THROW(store->append(unit("LOT7", n, true)), StoreError) << "the unit in progress fails";
    EXPECT_THROW(serials->release(n), StoreError);
    postgres().start();

    EXPECT_EQ(serials->reserve(), n) << "its number was released once the store was back, and reused";
    store->append(unit("LOT7", n, true));
    std::vector<uint32_t> committed;
    for (const SerialEntry& entry : store->serialEntries("LOT7"))
        if (entry.state == "committed") committed.push_back(entry.number);
    EXPECT_EQ(committed, std::vector<uint32_t>{n});
}

TEST(StoreInFiles, EveryLotHasItsCounterFileBesideTheRecordFile)
{
    const fs::path dir = fs::temp_directory_path() / ("burnix-store-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string url = "jsonl:" + (dir / "prod.jsonl").string();
    {
        auto store = openProductionStore(url);
        auto serials = store->serials("LOT7", 10);
        EXPECT_EQ(serials->reserve(), 10u);
        store->append(unit("LOT7", 10, true));
        EXPECT_EQ(serials->reserve(), 11u);
        store->append(unit("LOT7", 11, false));
        EXPECT_EQ(serials->reserve(), 11u) << "the failed unit's number comes back";
        EXPECT_EQ(store->serials("../LOT 8")->reserve(), 1u);
        EXPECT_TRUE(fs::exists(dir / "prod.jsonl.LOT7.serial"));
        EXPECT_TRUE(fs::exists(dir / "prod.jsonl.%2E.%2FLOT%208.serial")) << "a lot's name never leaves the folder";
    }
    const auto [passed, failed] = raceStations(url, 2, 10, 3);
    EXPECT_EQ(std::set<uint32_t>(passed.begin(), passed.end()), range(11, 30));
    EXPECT_EQ(passed.size(), 20u);

    auto reader = openProductionStore(url, StoreAccess::Read);
    uint64_t passes = 0, units = 0;
    reader->scan({"LOT7", {}, {}}, [&](const ProductionRecord& record) {
        ++units;
        passes += record.result == 101;
    });
    EXPECT_EQ(passes, 21u);
    EXPECT_EQ(units, 22u + failed);
    EXPECT_THROW(openProductionStore("jsonl:" + (dir / "none.jsonl").string(), StoreAccess::Read), StoreError);
    EXPECT_FALSE(fs::exists(dir / "none.jsonl"));
    fs::remove_all(dir);
}

TEST(StoreOpening, AStoreThatCannotBeUsedIsRefusedAndLeftAsItIs)
{
    const fs::path dir = fs::temp_directory_path() / ("burnix-store-open-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string garbage(8192, 'x');
    std::ofstream(dir / "damaged.db") << garbage;

    for (const std::string url : {"", "line.db", "mysql://host/db", "sqlite:"})
        EXPECT_THROW(openProductionStore(url), std::invalid_argument) << url;

    const struct {
        std::string url;
        StoreAccess access;
        const char* says;
    } refused[] = {
        {"sqlite:" + (dir / "damaged.db").string(), StoreAccess::Write, "not a database"},
        {"sqlite:" + (dir / "damaged.db").string(), StoreAccess::Read, "not a database"},
        {"sqlite:" + (dir / "missing.db").string(), StoreAccess::Read, "cannot open"},
        {"sqlite:" + (dir / "no-such-folder" / "line.db").string(), StoreAccess::Write, "cannot open"},
        {"postgresql://burnix:secret@127.0.0.1:1/line", StoreAccess::Write,
         "cannot connect to postgresql://burnix:***@"},
    };
    for (const auto& c : refused) {
        try {
            openProductionStore(c.url, c.access);
            ADD_FAILURE() << c.url << " opened";
        } catch (const StoreError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        }
    }
    std::ifstream in(dir / "damaged.db");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage) << "the damaged file is untouched";
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace burnix
