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

// A unit's record with its number settled in the same transaction.
void record(SerialSource& serials, ProductionStore& store, const std::string& lot, const SerialTicket& ticket,
            bool pass)
{
    ASSERT_TRUE(serials.settleWithRecord(store, unit(lot, ticket.number, pass), ticket,
                                         pass ? SerialFate::Commit : SerialFate::Release));
}

TEST_P(Store, NumbersAreHandedOutOnceAndAFailedUnitsNumberGoesToTheNextUnit)
{
    auto first = open("first");
    auto second = open("second");
    auto a = first->serials("LOT7", 100);
    auto b = second->serials("LOT7", 1);  // the lot exists: its own start stands

    const SerialTicket t1 = a->reserve();
    const SerialTicket t2 = b->reserve();
    EXPECT_EQ(t1.number, 100u);
    EXPECT_EQ(t2.number, 101u);
    a->settle(t1, SerialFate::Release);
    const SerialTicket t3 = b->reserve();
    EXPECT_EQ(t3.number, 100u) << "the released number goes to the next unit";

    record(*b, *second, "LOT7", t2, true);
    record(*b, *second, "LOT7", t3, false);
    const SerialTicket t4 = a->reserve();
    EXPECT_EQ(t4.number, 100u);
    EXPECT_EQ(inState(*first, "LOT7", "committed"), std::set<uint32_t>{101});
    EXPECT_EQ(inState(*first, "LOT7", "reserved"), std::set<uint32_t>{100});

    EXPECT_THROW(a->settle({555, "never"}, SerialFate::Commit), StoreError) << "a number this store never reserved";
    EXPECT_THROW(b->settle(t2, SerialFate::Commit), StoreError) << "settled already";
    EXPECT_FALSE(a->settleWithRecord(*second, unit("LOT7", 100, true), t4, SerialFate::Commit))
        << "another store's record cannot settle this store's number";
    EXPECT_EQ(first->serials("LOT8")->reserve().number, 1u) << "every lot counts on its own";

    // A source that goes with a number it never settled may have put it in a chip.
    a.reset();
    EXPECT_EQ(inState(*first, "LOT7", "quarantined"), std::set<uint32_t>{100});
    EXPECT_EQ(b->reserve().number, 102u);
    EXPECT_EQ(records("LOT7").size(), 2u);
}

TEST_P(Store, ATicketSettlesOnlyItsOwnReservation)
{
    // Unit A's number is released and at once reserved again for unit B of the same process: A's late
    // bookkeeping must not touch B's reservation.
    auto store = open();
    auto serials = store->serials("LOT7");
    const SerialTicket a = serials->reserve();
    serials->settle(a, SerialFate::Release);
    const SerialTicket b = serials->reserve();
    ASSERT_EQ(a.number, b.number);
    for (SerialFate late : {SerialFate::Commit, SerialFate::Release, SerialFate::Quarantine})
        EXPECT_THROW(serials->settle(a, late), StoreError);
    EXPECT_THROW(serials->settleWithRecord(*store, unit("LOT7", a.number, true), a, SerialFate::Commit), StoreError);
    EXPECT_EQ(inState(*store, "LOT7", "reserved"), std::set<uint32_t>{b.number});
    record(*serials, *store, "LOT7", b, true);
    EXPECT_EQ(inState(*store, "LOT7", "committed"), std::set<uint32_t>{b.number});
    ASSERT_EQ(records("LOT7").size(), 1u) << "A left no record";
}

TEST_P(Store, TextInACodePageReachesTheStoreAsItsByteValues)
{
    // A file name and a serial string in Latin-1, as an old project may carry them: PostgreSQL takes
    // only UTF-8, and a passing unit's record must not be refused for it.
    auto store = open();
    auto serials = store->serials("LOT7");
    const SerialTicket ticket = serials->reserve();
    ProductionRecord passed = unit("LOT7", ticket.number, true);
    passed.imageFile = "M\xFCller.hex";
    passed.serialText =
        "N\xB0"
        "7";
    ASSERT_TRUE(serials->settleWithRecord(*store, passed, ticket, SerialFate::Commit));
    const std::vector<ProductionRecord> stored = records("LOT7");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].imageFile, "M\\xFCller.hex");
    EXPECT_EQ(stored[0].serialText, "N\\xB07");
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
                const SerialTicket ticket = serials->reserve();
                const bool pass = unitNumber % 7 != 0;
                record(*serials, *store, "LOT9", ticket, pass);
                if (!pass) continue;
                ++passes;
                std::lock_guard lock(mutex);
                passed.insert(ticket.number);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<uint32_t>(passed.begin(), passed.end()), range(1, 80));
    EXPECT_EQ(passed.size(), 80u);
    EXPECT_EQ(inState(*store, "LOT9", "committed"), range(1, 80));
}

TEST_P(Store, AKilledStationLosesNoRecordAndItsNumbersAreQuarantinedAfterTheirLease)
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

    // Past the lease the dead stations' numbers may be in chips: they are quarantined, never handed out
    // by themselves; the released ones go to the next units, lowest first, then the lot goes on.
    const std::set<uint32_t> reserved = inState(*store, "LOT7", "reserved");
    const std::set<uint32_t> released = inState(*store, "LOT7", "released");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto serials = store->serials("LOT7");
    for (uint32_t n : released) EXPECT_EQ(serials->reserve().number, n);
    EXPECT_EQ(serials->reserve().number, last + 1);
    EXPECT_EQ(inState(*store, "LOT7", "quarantined"), reserved);

    // An operator who finds no chip with the held number releases it; the next unit gets it.
    store->decideQuarantined("LOT7", held, SerialFate::Release);
    EXPECT_EQ(serials->reserve().number, held);
    EXPECT_THROW(store->decideQuarantined("LOT7", held, SerialFate::Release), StoreError) << "not quarantined";
}

TEST_P(Store, AUnitWhoseLeaseRanOutStillCommitsUnlessAnOperatorDecidedOnItsNumber)
{
    auto slow = open("slow", std::chrono::seconds(0));
    auto other = open("other");
    auto mine = slow->serials("LOT7");
    const SerialTicket late = mine->reserve();
    const SerialTicket later = mine->reserve();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto theirs = other->serials("LOT7");
    const SerialTicket next = theirs->reserve();
    EXPECT_EQ(next.number, later.number + 1) << "numbers whose lease ran out are never handed out again";
    EXPECT_EQ(inState(*other, "LOT7", "quarantined"), (std::set<uint32_t>{late.number, later.number}));

    record(*mine, *slow, "LOT7", late, true);
    EXPECT_EQ(inState(*other, "LOT7", "committed"), std::set<uint32_t>{late.number});

    other->decideQuarantined("LOT7", later.number, SerialFate::Commit);
    EXPECT_THROW(mine->settleWithRecord(*slow, unit("LOT7", later.number, true), later, SerialFate::Commit),
                 StoreError);
    EXPECT_EQ(records("LOT7").size(), 1u) << "the refused unit left no passing record";
}

TEST_P(Store, AStoreOfTheFirstSchemaTakesTheQuarantine)
{
    // A database as the first schema left it, with a number reserved by a station long gone.
    const bool sqlite = GetParam() == "sqlite";
    rawSql(url_, std::string("CREATE TABLE schema_version (version INTEGER NOT NULL);"
                             "INSERT INTO schema_version VALUES (1);"
                             "CREATE TABLE records (id ") +
                     (sqlite ? "INTEGER PRIMARY KEY" : "bigserial PRIMARY KEY") +
                     ", at_ms BIGINT NOT NULL, time TEXT NOT NULL, host TEXT NOT NULL, program_version TEXT NOT "
                     "NULL, engine_version TEXT NOT NULL, writer_serial TEXT NOT NULL, writer_firmware TEXT NOT NULL, "
                     "part TEXT NOT NULL, chip_id BIGINT NOT NULL, command TEXT NOT NULL, lot TEXT NOT NULL, "
                     "image_file TEXT NOT NULL, image_length BIGINT NOT NULL, image_checksum INTEGER NOT NULL, "
                     "image_sha256 TEXT NOT NULL, option_words TEXT NOT NULL, serial_number BIGINT, serial_text "
                     "TEXT NOT NULL, result INTEGER NOT NULL, result_text TEXT NOT NULL, detail TEXT NOT NULL, "
                     "duration_ms BIGINT NOT NULL);"
                     "CREATE TABLE lots (lot TEXT PRIMARY KEY, first_number BIGINT NOT NULL, next_number BIGINT NOT "
                     "NULL);"
                     "CREATE TABLE serials (lot TEXT NOT NULL, number BIGINT NOT NULL, state TEXT NOT NULL CHECK "
                     "(state IN ('reserved', 'committed', 'released')), station TEXT, pid INTEGER, token TEXT, " +
                     (sqlite ? "lease_until_ms INTEGER, changed_ms INTEGER NOT NULL"
                             : "lease_until timestamptz, changed_at timestamptz NOT NULL") +
                     ", PRIMARY KEY (lot, number));"
                     "INSERT INTO lots VALUES ('LOT7', 1, 2);" +
                     (sqlite ? "INSERT INTO serials VALUES ('LOT7', 1, 'reserved', 'gone', 1, 't', 0, 0);"
                             : "INSERT INTO serials VALUES ('LOT7', 1, 'reserved', 'gone', 1, 't', now() - "
                               "interval '1 hour', now());"));
    auto store = open();
    EXPECT_EQ(rawSql(url_, "SELECT max(version) FROM schema_version"), "2");
    auto serials = store->serials("LOT7");
    EXPECT_EQ(serials->reserve().number, 2u);
    EXPECT_EQ(inState(*store, "LOT7", "quarantined"), std::set<uint32_t>{1});
}

TEST_P(Store, ANewerSchemaIsRefusedAndLeftAsItIs)
{
    open()->append(unit("LOT7", std::nullopt, true));
    rawSql(url_, "UPDATE schema_version SET version = 3");
    for (StoreAccess access : {StoreAccess::Write, StoreAccess::Read}) {
        try {
            openProductionStore(url_, access);
            ADD_FAILURE() << "opened";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find("schema version 3"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(rawSql(url_, "SELECT max(version) FROM schema_version"), "3");
    EXPECT_EQ(rawSql(url_, "SELECT count(*) FROM records"), "1");
}

TEST(StoreOnSqlite, AStationOpeningANewFileWaitsForTheOneSettingItUp)
{
    // Another station has the new file to itself, as it has while it switches the file to the
    // write-ahead log; this one, asking to switch it too, waits its turn rather than give up.
    const fs::path file = fs::temp_directory_path() / ("burnix-store-new-" + std::to_string(::getpid()) + ".db");
    fs::remove(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread done([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    std::string refused;
    try {
        openProductionStore("sqlite:" + file.string());
    } catch (const StoreError& e) {
        refused = e.what();
    }
    done.join();
    sqlite3_close(other);
    EXPECT_EQ(refused, "");
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
}

TEST(StoreOnPostgresql, TheStoreComingBackReleasesTheNumberOfTheUnitItFailed)
{
    const std::string url = postgres().createDatabase("comeback");
    auto store = openProductionStore(url);
    auto serials = store->serials("LOT7");
    EXPECT_EQ(serials->reserve().number, 1u);
    const SerialTicket ticket = serials->reserve();

    postgres().stop();
    EXPECT_THROW(serials->settleWithRecord(*store, unit("LOT7", ticket.number, true), ticket, SerialFate::Commit),
                 StoreError)
        << "the unit in progress fails";
    EXPECT_THROW(serials->settle(ticket, SerialFate::Release), StoreError);
    postgres().start();

    const SerialTicket again = serials->reserve();
    EXPECT_EQ(again.number, ticket.number) << "its number was released once the store was back, and reused";
    record(*serials, *store, "LOT7", again, true);
    const uint32_t n = ticket.number;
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
        const SerialTicket first = serials->reserve();
        EXPECT_EQ(first.number, 10u);
        record(*serials, *store, "LOT7", first, true);
        const SerialTicket second = serials->reserve();
        EXPECT_EQ(second.number, 11u);
        record(*serials, *store, "LOT7", second, false);
        const SerialTicket third = serials->reserve();
        EXPECT_EQ(third.number, 11u) << "the failed unit's number comes back";
        serials->settle(third, SerialFate::Release);
        EXPECT_EQ(store->serials("../LOT 8")->reserve().number, 1u);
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
