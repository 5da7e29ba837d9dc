// A store proves itself when it opens: one that could not take a record is refused before any unit is
// programmed, stations starting together on a new SQLite file all get in, a PostgreSQL server that
// stops answering fails a call within its deadline, and the store's files follow the umask.
#include "postgres_server.h"
#include "store/production_store.h"
#include "store/serial_counter.h"
#include "tests/common/test_support.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace burnix {
namespace {

using testing::readWhole;
using testing::ScratchFolder;

testing::PostgresServer& postgres()
{
    static testing::PostgresServer server;
    return server;
}

// A database or role name not used before in this server (tests may run repeatedly).
std::string fresh(const std::string& name)
{
    static int made = 0;
    return name + "_" + std::to_string(++made);
}

ProductionRecord unit(const std::string& lot, std::optional<uint32_t> serial)
{
    ProductionRecord record;
    record.time = "2026-03-02T10:00:00.000+00:00";
    record.host = "station";
    record.command = "auto";
    record.lot = lot;
    record.serialNumber = serial;
    record.result = 101;
    record.resultText = "Pass";
    record.durationMs = 1200;
    return record;
}

// Root may write any file, so a test run as root opens stores as the user nobody: the files' modes then
// mean to the store what they mean to an operator.
const passwd* nobodyWhenRoot()
{
    if (::geteuid() != 0) return nullptr;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) throw std::runtime_error("running as root and there is no user nobody");
    return nobody;
}

// Hands a folder and everything in it to the user stores are opened as.
void handOver(const fs::path& folder)
{
    const passwd* user = nobodyWhenRoot();
    if (!user) return;
    if (::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("chown " + folder.string());
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (::chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("chown " + entry.path().string());
}

// Opens the store for writing in a process of its own, as that user: the message it was refused with,
// "" when it opened.
std::string refusalOf(const std::string& url)
{
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    const passwd* user = nobodyWhenRoot();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0))
            ::_exit(126);
        std::string message;
        try {
            openProductionStore(url);
        } catch (const std::exception& error) {
            message = error.what();
        }
        if (!message.empty() && ::write(out[1], message.data(), message.size()) < 0) ::_exit(125);
        ::_exit(message.empty() ? 0 : 1);
    }
    ::close(out[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) throw std::runtime_error("the opening process failed");
    return message;
}

// One statement on an SQLite file past the store; the first value of its first row.
std::string sqliteValue(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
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

void postgresCommand(const std::string& url, const std::string& sql)
{
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string why = PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    if (!ok) throw std::runtime_error(sql + ": " + why);
}

// A store that has taken a few units.
std::string filledStore(const std::string& url)
{
    auto store = openProductionStore(url);
    auto serials = store->serials("LOT7");
    for (int i = 0; i < 20; ++i) {
        const SerialTicket ticket = serials->reserve();
        serials->settleWithRecord(*store, unit("LOT7", ticket.number), ticket, SerialFate::Commit);
    }
    return url;
}

TEST(StoreOpening, AStoreThatOpensButCouldNotTakeARecordIsRefusedAndLeftAsItIs)
{
    ScratchFolder folder("store-cannot-take");
    const auto sqliteFile = [&](const std::string& name) {
        const std::string path = folder.file(name);
        filledStore("sqlite:" + path);
        return path;
    };
    const struct {
        const char* what;
        std::function<std::string()> make;  // the store's URL, made unusable
        const char* says;
    } cases[] = {
        {"a read-only SQLite file in a writable folder",
         [&] {
             const std::string path = sqliteFile("read-only.db");
             fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return "sqlite:" + path;
         },
         "readonly"},
        {"an SQLite file in a read-only folder",
         [&] {
             const std::string path = sqliteFile("closed/line.db");
             handOver(folder.path());
             fs::permissions(folder.path() / "closed", fs::perms::owner_read | fs::perms::owner_exec);
             return "sqlite:" + path;
         },
         "cannot take records"},
        {"an SQLite file with a damaged index",
         [&] {
             const std::string path = sqliteFile("damaged.db");
             const long page = std::stol(sqliteValue(path, "PRAGMA page_size"));
             const long root = std::stol(sqliteValue(
                 path, "SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = 'records' LIMIT 1"));
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp((root - 1) * page);
             file << std::string(8, '\xff');  // the page's header: no page of any kind
             return "sqlite:" + path;
         },
         "damaged"},
        {"a PostgreSQL database whose transactions are read-only",
         [] {
             const std::string database = fresh("read_only");
             const std::string url = filledStore(postgres().createDatabase(database));
             postgresCommand(postgres().url("postgres"),
                             "ALTER DATABASE " + database + " SET default_transaction_read_only = on");
             return url;
         },
         "read-only"},
        {"a PostgreSQL user who may only read",
         [] {
             const std::string url = filledStore(postgres().createDatabase(fresh("read_only_user")));
             const std::string user = fresh("reader");
             postgresCommand(url,
                             "CREATE ROLE " + user + " LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + user);
             return "postgresql://" + user + "@" + url.substr(url.find('@') + 1);
         },
         "lacks INSERT on records, INSERT on serials"},
    };
    fs::create_directories(folder.path() / "closed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = c.make();
        const std::string path = storeFilePath(url);
        handOver(folder.path());
        const std::string before = path.empty() ? "" : readWhole(path);

        const std::string message = refusalOf(url);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_NE(message.find(url), std::string::npos) << "names the store: " << message;
        if (!path.empty()) {
            EXPECT_EQ(readWhole(path), before) << "the file is left as it is";
        }
    }
    fs::permissions(folder.path() / "closed", fs::perms::owner_all);
}

TEST(StoreOpening, StationsStartingTogetherOnANewSqliteFileAllGetIn)
{
    ScratchFolder folder("store-first-use");
    for (int round = 0; round < 8; ++round) {
        const std::string url = "sqlite:" + folder.file("line-" + std::to_string(round) + ".db");
        const auto stations = testing::startProcesses(3, [&](int) {
            try {
                auto store = openProductionStore(url);
                store->append(unit("LOT7", std::nullopt));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                throw;
            }
        });
        ASSERT_TRUE(testing::allSucceeded(stations)) << "round " << round;
        int records = 0;
        openProductionStore(url, StoreAccess::Read)->scan({}, [&](const ProductionRecord&) { ++records; });
        EXPECT_EQ(records, 3);
    }
}

TEST(StoreOnPostgresql, AServerThatStopsAnsweringFailsEachCallWithinTheDeadline)
{
    const std::string url = postgres().createDatabase(fresh("frozen"));
    StoreOptions options;
    options.callDeadline = 1500ms;
    auto store = openProductionStore(url, StoreAccess::Write, options);
    auto serials = store->serials("LOT7");
    const SerialTicket ticket = serials->reserve();
    const uint32_t held = ticket.number;

    const struct {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"a reservation on the connection it had", [&] { serials->reserve(); }},
        {"a record on a new connection", [&] { store->append(unit("LOT7", held)); }},
        {"a report", [&] { store->scan({}, [](const ProductionRecord&) {}); }},
        {"opening the store", [&] { openProductionStore(url, StoreAccess::Write, options); }},
    };
    {
        testing::FrozenServer frozen(postgres().pid());
        for (const auto& c : calls) {
            SCOPED_TRACE(c.what);
            const auto start = std::chrono::steady_clock::now();
            try {
                c.call();
                ADD_FAILURE() << "answered";
            } catch (const StoreError& error) {
                EXPECT_NE(std::string(error.what()).find(url + " did not answer within 1.5 s"), std::string::npos)
                    << error.what();
            }
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_GE(took, 1400ms);
            EXPECT_LT(took, 2500ms);
        }
    }
    // Once the server answers again, so does the store, on fresh connections.
    ASSERT_TRUE(serials->settleWithRecord(*store, unit("LOT7", held), ticket, SerialFate::Commit));
    std::vector<uint32_t> committed;
    for (const SerialEntry& entry : store->serialEntries("LOT7"))
        if (entry.state == "committed") committed.push_back(entry.number);
    EXPECT_EQ(committed, std::vector<uint32_t>{held});
}

// The umask for as long as the object lives.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(StoreFiles, NewFilesGetReadAndWriteForAllLessTheUmask)
{
    ScratchFolder folder("store-modes");
    for (const auto& [mask, mode] : {std::pair<mode_t, mode_t>{002, 0664}, {027, 0640}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const fs::path dir = folder.path() / std::to_string(mask);
        fs::create_directories(dir);
        Umask umask(mask);
        auto files = openProductionStore("jsonl:" + (dir / "prod.jsonl").string());
        auto fileSerials = files->serials("LOT7");
        const SerialTicket inFile = fileSerials->reserve();
        fileSerials->settleWithRecord(*files, unit("LOT7", inFile.number), inFile, SerialFate::Commit);
        auto database = openProductionStore("sqlite:" + (dir / "line.db").string());
        auto databaseSerials = database->serials("LOT7");
        const SerialTicket inDatabase = databaseSerials->reserve();
        databaseSerials->settleWithRecord(*database, unit("LOT7", inDatabase.number), inDatabase, SerialFate::Commit);

        for (const char* name : {"prod.jsonl", "prod.jsonl.LOT7.serial", "prod.jsonl.LOT7.serial.lock", "line.db",
                                 "line.db-wal", "line.db-shm"})
            EXPECT_EQ(modeOf((dir / name).string()), mode) << name;
    }
}

TEST(StoreFiles, ACounterFileThisUserMayNotWriteIsRefusedAndNeverReplaced)
{
    ScratchFolder folder("store-counter-mode");
    const std::string path = folder.file("sn.json");
    SerialCounter early(path, 5);
    early.settle(early.reserve(), SerialFate::Commit);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    struct stat before {};
    ::stat(path.c_str(), &before);
    const std::string text = readWhole(path);

    // Refused when it opens, and by a counter opened while the file could still be written.
    EXPECT_THROW((SerialCounter{path, std::nullopt}), StoreError);
    EXPECT_THROW(early.reserve(), StoreError);
    StoreOptions options;
    options.serialCounter = path;
    auto store = openProductionStore("jsonl:" + folder.file("prod.jsonl"), StoreAccess::Write, options);
    try {
        store->serials("LOT7")->reserve();
        ADD_FAILURE() << "reserved";
    } catch (const StoreError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }

    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(readWhole(path), text);

    // Root may write another user's counter file: it stays that user's, with its mode.
    if (const passwd* user = nobodyWhenRoot()) {
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(::chown(path.c_str(), user->pw_uid, user->pw_gid), 0);
        SerialCounter counter(path, std::nullopt);
        EXPECT_EQ(counter.reserve().number, 6u);
        ::stat(path.c_str(), &after);
        EXPECT_NE(after.st_ino, before.st_ino) << "written anew";
        EXPECT_EQ(after.st_uid, user->pw_uid);
        EXPECT_EQ(after.st_gid, user->pw_gid);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
    }
}

}  // namespace
}  // namespace burnix
