// The production store in an SQLite database: one station's records and numbers in one file.
// Write-ahead log, every change in one IMMEDIATE transaction (several processes of the station wait
// for each other up to the busy timeout); a unit's record and its committed number reach the disk
// before append() returns. A file that is not a database, or a damaged one, is reported and left as
// it is.
//
// Opened for writing, the store proves itself before anything is written: SQLite's quick check of
// every page (a damaged file is refused, not written to), then a write rolled back (a read-only file
// or folder is refused), so that no unit is programmed for a record that could not be kept. A new
// file gets mode 0666 less the umask, and its write-ahead log and index the same.
#include "store/store_backends.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace burnix::store {
namespace {

constexpr int kBusyTimeoutMs = 10'000;

// Waits for another process's transaction in short steps, up to kBusyTimeoutMs: 0.1 ms for the
// first 10 ms, then 1 ms. SQLite's own busy timeout sleeps ever longer (up to 100 ms a try), so that
// among several busy processes one that has waited a while keeps losing the lock to those that try
// more often, until it gives up with "database is locked".
int waitWhileBusy(void* /*unused*/, int tries)
{
    using namespace std::chrono_literals;
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) since = now;
    const auto waited = now - since;
    if (waited >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
    std::this_thread::sleep_for(waited < 10ms ? 100us : 1ms);
    return 1;
}

constexpr const char* kSchema = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE records (
    id INTEGER PRIMARY KEY,
    at_ms INTEGER NOT NULL,
    time TEXT NOT NULL,
    host TEXT NOT NULL,
    program_version TEXT NOT NULL,
    engine_version TEXT NOT NULL,
    writer_serial TEXT NOT NULL,
    writer_firmware TEXT NOT NULL,
    part TEXT NOT NULL,
    chip_id INTEGER NOT NULL,
    command TEXT NOT NULL,
    lot TEXT NOT NULL,
    image_file TEXT NOT NULL,
    image_length INTEGER NOT NULL,
    image_checksum INTEGER NOT NULL,
    image_sha256 TEXT NOT NULL,
    option_words TEXT NOT NULL,
    serial_number INTEGER,
    serial_text TEXT NOT NULL,
    result INTEGER NOT NULL,
    result_text TEXT NOT NULL,
    detail TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    unit_sha256 TEXT NOT NULL DEFAULT '',
    project_checksum INTEGER);
CREATE INDEX records_by_lot ON records (lot, at_ms);
CREATE INDEX records_by_time ON records (at_ms);
CREATE TABLE lots (
    lot TEXT PRIMARY KEY,
    first_number INTEGER NOT NULL,
    next_number INTEGER NOT NULL);
CREATE TABLE serials (
    lot TEXT NOT NULL,
    number INTEGER NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('reserved', 'committed', 'released', 'quarantined')),
    station TEXT,
    pid INTEGER,
    token TEXT,
    lease_until_ms INTEGER,
    changed_ms INTEGER NOT NULL,
    PRIMARY KEY (lot, number));
CREATE INDEX serials_open ON serials (lot, state, number);
)sql";

// Version 1 to 2: the quarantined state. SQLite changes a CHECK only by building the table anew.
constexpr const char* kMigrateTo2 = R"sql(
CREATE TABLE serials_2 (
    lot TEXT NOT NULL,
    number INTEGER NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('reserved', 'committed', 'released', 'quarantined')),
    station TEXT,
    pid INTEGER,
    token TEXT,
    lease_until_ms INTEGER,
    changed_ms INTEGER NOT NULL,
    PRIMARY KEY (lot, number));
INSERT INTO serials_2 SELECT lot, number, state, station, pid, token, lease_until_ms, changed_ms FROM serials;
DROP TABLE serials;
ALTER TABLE serials_2 RENAME TO serials;
CREATE INDEX serials_open ON serials (lot, state, number);
ALTER TABLE records ADD COLUMN unit_sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE records ADD COLUMN project_checksum INTEGER;
UPDATE schema_version SET version = 2;
)sql";

class Statement {
public:
    Statement(sqlite3* db, const char* sql, const std::string& name) : name_(name)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            throw StoreError(name_ + ": " + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::optional<std::string>& text)
    {
        const int status =
            text ? sqlite3_bind_text(statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT)
                 : sqlite3_bind_null(statement_, index);
        check(status);
        return *this;
    }
    Statement& bind(int index, int64_t value)
    {
        check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    // True while there is a row.
    bool step()
    {
        const int status = attempt();
        if (status == SQLITE_ROW) return true;
        if (status != SQLITE_DONE) check(status);
        return false;
    }
    // One step, its status as SQLite gives it (for a caller that handles SQLITE_BUSY itself).
    int attempt() { return sqlite3_step(statement_); }
    void run()
    {
        while (step()) {}
    }
    int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    std::optional<std::string> text(int column)
    {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
    }
    int changes() { return sqlite3_changes(sqlite3_db_handle(statement_)); }

private:
    void check(int status)
    {
        if (status != SQLITE_OK) throw StoreError(name_ + ": " + sqlite3_errmsg(sqlite3_db_handle(statement_)));
    }

    std::string name_;
    sqlite3_stmt* statement_ = nullptr;
};

class SqliteStore : public ProductionStore {
public:
    SqliteStore(const std::string& path, const std::string& name, StoreAccess access, const StoreOptions& options)
        : ProductionStore(name, options), station_(stationName(options))
    {
        if (access == StoreAccess::Write) createFile(path, name);
        const int flags =
            access == StoreAccess::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open " + name + ": " + why);
        }
        sqlite3_busy_handler(db_, waitWhileBusy, nullptr);
        sqlite3_extended_result_codes(db_, 1);
        try {
            if (access == StoreAccess::Write) {
                checkIntact();
                proveWritable();
                useWriteAheadLog(path == ":memory:" ? "memory" : "wal");
                exec("PRAGMA synchronous = FULL");
            }
            prepare(access);
        } catch (const StoreError& error) {
            // Closing copies the write-ahead log into the file; not into one that is refused.
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(db_);
            throw StoreError(std::string(error.what()) + " (the file is left as it is)");
        }
    }
    ~SqliteStore() override
    {
        retryPending();
        sqlite3_close(db_);
    }

    void scan(const RecordQuery& query, const std::function<void(const ProductionRecord&)>& visit) override
    {
        std::lock_guard lock(mutex_);
        const std::string sql = std::string("SELECT ") + kRecordColumns +
                                " FROM records WHERE (?1 IS NULL OR lot = ?1) AND (?2 IS NULL OR at_ms >= ?2) AND "
                                "(?3 IS NULL OR at_ms < ?3) ORDER BY at_ms, id";
        Statement select(db_, sql.c_str(), name());
        select.bind(1, query.lot);
        if (query.sinceMs) select.bind(2, *query.sinceMs);
        if (query.untilMs) select.bind(3, *query.untilMs);
        ColumnValues values(kRecordColumnCount);
        while (select.step()) {
            for (int i = 0; i < kRecordColumnCount; ++i) values[static_cast<size_t>(i)] = select.text(i);
            visit(recordFromValues(values));
        }
    }

    std::vector<SerialEntry> serialEntries(const std::string& lot) override
    {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT number, state, station FROM serials WHERE lot = ?1 ORDER BY number", name());
        select.bind(1, lot);
        std::vector<SerialEntry> entries;
        while (select.step())
            entries.push_back({static_cast<uint32_t>(select.integer(0)), *select.text(1), select.text(2).value_or("")});
        return entries;
    }

    void decideQuarantined(const std::string& lot, uint32_t number, SerialFate fate) override
    {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        Statement update(db_,
                         "UPDATE serials SET state = ?3, token = NULL, lease_until_ms = NULL, changed_ms = ?4, "
                         "station = CASE WHEN ?3 = 'released' THEN NULL ELSE station END "
                         "WHERE lot = ?1 AND number = ?2 AND state = 'quarantined'",
                         name());
        update.bind(1, lot).bind(2, number).bind(3, std::string(stateOf(fate))).bind(4, unixMsNow()).run();
        if (update.changes() != 1)
            throw StoreError(name() + ": serial number " + std::to_string(number) + " of lot " + lot +
                             " is not quarantined");
        transaction.commit();
    }

protected:
    uint32_t reserveNumber(const std::string& lot, uint32_t start, const std::string& token) override
    {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this, Durability::Deferred);
        const int64_t now = unixMsNow();
        Statement(db_, "INSERT INTO lots (lot, first_number, next_number) VALUES (?1, ?2, ?2) ON CONFLICT DO NOTHING",
                  name())
            .bind(1, lot)
            .bind(2, start)
            .run();
        // A number whose station fell silent may be in a chip: it waits for an operator.
        Statement(db_,
                  "UPDATE serials SET state = 'quarantined', lease_until_ms = NULL, changed_ms = ?2 WHERE lot = ?1 "
                  "AND state = 'reserved' AND lease_until_ms < ?2",
                  name())
            .bind(1, lot)
            .bind(2, now)
            .run();
        Statement reuse(db_, "SELECT number FROM serials WHERE lot = ?1 AND state = 'released' ORDER BY number LIMIT 1",
                        name());
        reuse.bind(1, lot);
        int64_t number;
        const char* take;
        const bool reused = reuse.step();
        if (reused) {
            number = reuse.integer(0);
            take =
                "UPDATE serials SET state = 'reserved', station = ?3, pid = ?4, token = ?5, lease_until_ms = ?6, "
                "changed_ms = ?7 WHERE lot = ?1 AND number = ?2";
        } else {
            Statement next(db_, "SELECT next_number FROM lots WHERE lot = ?1", name());
            next.bind(1, lot);
            next.step();
            number = next.integer(0);
            if (number > UINT32_MAX) throw StoreError(name() + ": lot " + lot + " has used every serial number");
            take =
                "INSERT INTO serials (lot, number, state, station, pid, token, lease_until_ms, changed_ms) "
                "VALUES (?1, ?2, 'reserved', ?3, ?4, ?5, ?6, ?7)";
        }
        Statement(db_, take, name())
            .bind(1, lot)
            .bind(2, number)
            .bind(3, station_)
            .bind(4, ::getpid())
            .bind(5, token)
            .bind(6, now + leaseMs())
            .bind(7, now)
            .run();
        if (!reused)
            Statement(db_, "UPDATE lots SET next_number = next_number + 1 WHERE lot = ?1", name()).bind(1, lot).run();
        transaction.commit();
        return static_cast<uint32_t>(number);
    }

    void settle(const Settlement& settlement) override
    {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this,
                                settlement.fate == SerialFate::Release ? Durability::Deferred : Durability::Full);
        settleInside(settlement);
        transaction.commit();
    }

    void insert(const ProductionRecord& record, const std::optional<Settlement>& settlement) override
    {
        std::lock_guard lock(mutex_);
        Transaction transaction(*this);
        if (settlement) settleInside(*settlement);
        const std::string sql = std::string("INSERT INTO records (") + kRecordColumns +
                                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                                "?18, ?19, ?20, ?21, ?22, ?23, ?24)";
        Statement add(db_, sql.c_str(), name());
        const ColumnValues values = recordValues(record);
        for (int i = 0; i < kRecordColumnCount; ++i) add.bind(i + 1, values[static_cast<size_t>(i)]);
        add.run();
        transaction.commit();
    }

private:
    // BEGIN IMMEDIATE takes the write lock at once, so two processes never both read the lot's next
    // number; what is not committed is rolled back.
    //
    // A transaction that commits a unit reaches the disk before it returns (synchronous FULL). One
    // that only reserves or releases a number need not: the write-ahead log is written in order, so
    // the next durable commit takes it along, and a power cut that loses it stops the station too.
    enum class Durability { Full, Deferred };
    class Transaction {
    public:
        explicit Transaction(SqliteStore& store, Durability durability = Durability::Full) : store_(store)
        {
            if (durability != store_.durability_) {
                store_.exec(durability == Durability::Full ? "PRAGMA synchronous = FULL"
                                                           : "PRAGMA synchronous = NORMAL");
                store_.durability_ = durability;
            }
            store_.exec("BEGIN IMMEDIATE");
        }
        ~Transaction()
        {
            if (!done_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        void commit()
        {
            store_.exec("COMMIT");
            done_ = true;
        }

    private:
        SqliteStore& store_;
        bool done_ = false;
    };

    void exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string why = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw StoreError(name() + ": " + why);
        }
    }

    void settleInside(const Settlement& settlement)
    {
        // A quarantine keeps the token, so that the unit that held the number can still settle it.
        Statement update(db_,
                         "UPDATE serials SET state = ?4, token = CASE WHEN ?4 = 'quarantined' THEN token END, "
                         "lease_until_ms = NULL, changed_ms = ?5 "
                         "WHERE lot = ?1 AND number = ?2 AND token = ?3 AND state IN ('reserved', 'quarantined')",
                         name());
        update.bind(1, settlement.lot)
            .bind(2, settlement.number)
            .bind(3, settlement.token)
            .bind(4, std::string(stateOf(settlement.fate)))
            .bind(5, unixMsNow())
            .run();
        if (settlement.fate != SerialFate::Release && update.changes() != 1)
            throw StoreError(name() + ": serial number " + std::to_string(settlement.number) + " of lot " +
                             settlement.lot + " is no longer held for this unit (an operator decided on it)");
    }

    // SQLite would create the file with mode 0644 less the umask; made here, it gets 0666 less the
    // umask like the store's other files, so that a umask of 002 lets a second operator of the group
    // in. The write-ahead log and its index take the file's mode.
    static void createFile(const std::string& path, const std::string& name)
    {
        if (path == ":memory:") return;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            throw StoreError("cannot open " + name + ": " + std::strerror(errno));
        }
    }

    // SQLite's quick check: every page of every table and index is sound (not that the indexes agree
    // with their tables, which would read the whole file several times). Only reads.
    void checkIntact()
    {
        std::string problems;
        try {
            Statement check(db_, "PRAGMA quick_check(5)", name());
            while (check.step()) {
                // Lines such as "Page 4: btreeInitPage() returns error code 11", under a heading.
                std::string found = check.text(0).value_or("");
                if (found == "ok") continue;
                for (size_t at; (at = found.find('\n')) != std::string::npos;) found.replace(at, 1, "; ");
                if (found.rfind("*** in database main ***; ", 0) == 0) found.erase(0, 26);
                problems += (problems.empty() ? "" : "; ") + found;
            }
        } catch (const StoreError&) {
            const int code = sqlite3_errcode(db_) & 0xff;
            if (code == SQLITE_READONLY) cannotWrite();
            if (code != SQLITE_CORRUPT) throw;
            problems = sqlite3_errmsg(db_);
        }
        if (!problems.empty()) throw StoreError(name() + " is damaged (" + problems + ")");
    }

    [[noreturn]] void cannotWrite(std::string why = {})
    {
        if (why.empty()) why = sqlite3_errmsg(db_);
        throw StoreError(name() + " cannot take records: " + why +
                         "; this user must be able to write the file and its folder");
    }

    // A write that is rolled back: a file or folder this user may not write, or a file system mounted
    // read-only, is refused here rather than at the first unit's record. The database's user version
    // is set to what it is; nothing reaches the file.
    void proveWritable()
    {
        const std::string touch =
            "BEGIN IMMEDIATE; PRAGMA user_version = " + std::to_string(scalar("PRAGMA user_version"));
        char* message = nullptr;
        const int status = sqlite3_exec(db_, touch.c_str(), nullptr, nullptr, &message);
        const std::string why = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if ((status & 0xff) == SQLITE_BUSY) throw StoreError(name() + ": " + why);  // another writer, too long
        if (status != SQLITE_OK) cannotWrite(why);
    }

    // The switch to the write-ahead log takes the file's exclusive lock and, unlike every other lock,
    // does not wait for it: stations starting together on a new file would see "database is locked".
    // It is tried again until the busy time-out. A file system that cannot keep the log (it needs
    // shared memory beside the file, which some network file systems do not give) is refused rather
    // than used in another journal mode, which the durability above was not weighed for.
    void useWriteAheadLog(const std::string& wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        auto pause = std::chrono::milliseconds(5);
        for (;;) {
            Statement pragma(db_, "PRAGMA journal_mode = WAL", name());
            const int status = pragma.attempt();
            if (status == SQLITE_ROW) {
                const std::string mode = pragma.text(0).value_or("");
                if (mode == wanted) return;
                throw StoreError(name() + " cannot keep a write-ahead log (SQLite stays in journal mode " + mode +
                                 "): the file system may not support it; use a local disk");
            }
            if ((status & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
                throw StoreError(name() + ": " + sqlite3_errmsg(db_));
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(100));
        }
    }

    // The schema on first use; a newer one refused.
    void prepare(StoreAccess access)
    {
        // Reading the schema is the first touch of the file: a file that is not a database says so here.
        constexpr const char* kHasSchema = "SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'";
        if (scalar(kHasSchema) == 0) {
            if (access == StoreAccess::Read) throw StoreError(name() + " holds no production records");
            Transaction transaction(*this);
            if (scalar(kHasSchema) == 0) {
                exec(kSchema);
                exec(("INSERT INTO schema_version (version) VALUES (" + std::to_string(kSchemaVersion) + ")").c_str());
            }
            transaction.commit();
        }
        const int64_t version = scalar("SELECT max(version) FROM schema_version");
        if (version > kSchemaVersion) throw StoreError(newerSchemaMessage(name(), version));
        if (version < 2 && access == StoreAccess::Write) {
            Transaction transaction(*this);
            if (scalar("SELECT max(version) FROM schema_version") < 2) exec(kMigrateTo2);
            transaction.commit();
        }
    }

    int64_t scalar(const char* sql)
    {
        Statement select(db_, sql, name());
        return select.step() ? select.integer(0) : 0;
    }

    int64_t leaseMs() const { return static_cast<int64_t>(options().lease.count()) * 1000; }

    sqlite3* db_ = nullptr;
    Durability durability_ = Durability::Full;
    std::string station_;
    std::mutex mutex_;  // one transaction at a time on the connection
};

}  // namespace

std::unique_ptr<ProductionStore> openSqlite(const std::string& path, const std::string& name, StoreAccess access,
                                            const StoreOptions& options)
{
    return std::make_unique<SqliteStore>(path, name, access, options);
}

}  // namespace burnix::store
