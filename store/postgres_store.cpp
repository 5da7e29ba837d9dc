// The production store in a PostgreSQL database, shared by every station of a line (libpq, plain
// SQL, every value passed as a parameter). A reservation locks its lot's row for the length of one
// short transaction, so stations take numbers one after the other; leases run on the database
// server's clock, so stations whose clocks differ still agree on when one ran out. Threads take
// connections from a small pool; a connection the server dropped is replaced on next use.
//
// No call waits for the server without end. A store call (a whole transaction, or a report's query,
// and any connecting it needs) that has no answer within the call deadline, 10 s unless the store's
// options say otherwise, fails with "... did not answer within 10 s"; its connection is dropped, never
// returned to the pool, and a request to cancel its statement goes to the server from a thread of
// its own (that request waits for the server too). A report's deadline runs from row to row, so that
// a long report of a live server is not cut off. Every connection also has:
//   - TCP keepalives after 5 s of silence, every 2 s, 3 unanswered: a connection to a host that went
//     away (unplugged, cut off) is found dead in about 11 s, also while it lies in the pool;
//   - tcp_user_timeout of the call deadline: data the server's host never acknowledges ends the
//     connection;
//   - on the server, statement_timeout of the call deadline for every transaction, and
//     idle_in_transaction_session_timeout of the call deadline: a statement stuck behind a lock ends,
//     and a station that stops in the middle of a transaction does not keep its lot's row locked
//     from the other stations.
// Connecting counts against the call's deadline (libpq's connect_timeout applies only to connecting
// with blocking, which a deadline cannot bound, so none is set). The URL's own connection settings
// (keepalives_idle=..., options=...) take precedence; the statement timeout is set in each
// transaction. Looking up the server's host name is the system resolver's and not bounded here: a URL
// with the server's address avoids it.
//
// Opened for writing, the store proves itself first: a read-only session (a standby server,
// default_transaction_read_only) and a user without the rights a unit's record and number need
// are refused before any unit is programmed.
#include "store/store_backends.h"

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace burnix::store {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE schema_version (version integer NOT NULL);
CREATE TABLE records (
    id bigserial PRIMARY KEY,
    at_ms bigint NOT NULL,
    time text NOT NULL,
    host text NOT NULL,
    program_version text NOT NULL,
    engine_version text NOT NULL,
    writer_serial text NOT NULL,
    writer_firmware text NOT NULL,
    part text NOT NULL,
    chip_id bigint NOT NULL,
    command text NOT NULL,
    lot text NOT NULL,
    image_file text NOT NULL,
    image_length bigint NOT NULL,
    image_checksum integer NOT NULL,
    image_sha256 text NOT NULL,
    option_words text NOT NULL,
    serial_number bigint,
    serial_text text NOT NULL,
    result integer NOT NULL,
    result_text text NOT NULL,
    detail text NOT NULL,
    duration_ms bigint NOT NULL,
    unit_sha256 text NOT NULL DEFAULT '',
    project_checksum integer);
CREATE INDEX records_by_lot ON records (lot, at_ms);
CREATE INDEX records_by_time ON records (at_ms);
CREATE TABLE lots (
    lot text PRIMARY KEY,
    first_number bigint NOT NULL,
    next_number bigint NOT NULL);
CREATE TABLE serials (
    lot text NOT NULL,
    number bigint NOT NULL,
    state text NOT NULL CHECK (state IN ('reserved', 'committed', 'released', 'quarantined')),
    station text,
    pid integer,
    token text,
    lease_until timestamptz,
    changed_at timestamptz NOT NULL,
    PRIMARY KEY (lot, number));
CREATE INDEX serials_open ON serials (lot, state, number);
)sql";

// Version 1 to 2: the quarantined state.
constexpr const char* kMigrateTo2 = R"sql(
ALTER TABLE serials DROP CONSTRAINT serials_state_check;
ALTER TABLE serials ADD CONSTRAINT serials_state_check
    CHECK (state IN ('reserved', 'committed', 'released', 'quarantined'));
ALTER TABLE records ADD COLUMN unit_sha256 text NOT NULL DEFAULT '';
ALTER TABLE records ADD COLUMN project_checksum integer;
UPDATE schema_version SET version = 2;
)sql";

// Held while the schema is looked at or made, so that two stations starting together make it once.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7093009851172634624)";

using Params = std::vector<std::optional<std::string>>;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string trimmed(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

using Clock = std::chrono::steady_clock;

// "10 s", "1.5 s".
std::string secondsText(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(duration.count()) / 1000);
    std::string seconds = text;
    while (seconds.back() == '0') seconds.pop_back();
    if (seconds.back() == '.') seconds.pop_back();
    return seconds + " s";
}

// Waits until the connection's socket is ready for `events`; false when the deadline came first. A
// failure of the socket counts as ready: libpq then finds and reports what is wrong.
bool waitFor(PGconn* db, short events, Clock::time_point deadline)
{
    const int socket = PQsocket(db);
    if (socket < 0) return true;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watch{socket, events, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<decltype(left)>(left, INT_MAX)));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    }
}

class PostgresStore : public ProductionStore {
public:
    PostgresStore(const std::string& url, const std::string& name, StoreAccess access, const StoreOptions& options)
        : ProductionStore(name, options), url_(url), station_(stationName(options))
    {
        PGconn* connection = take(Clock::now() + options.callDeadline);
        try {
            if (access == StoreAccess::Write) refuseReadOnly(connection);
            prepare(connection, access);
            if (access == StoreAccess::Write) proveRights(connection);
        } catch (...) {
            drop(connection);
            throw;
        }
        giveBack(connection);
    }
    ~PostgresStore() override
    {
        retryPending();
        for (PGconn* connection : idle_) PQfinish(connection);
    }

    void scan(const RecordQuery& query, const std::function<void(const ProductionRecord&)>& visit) override
    {
        Connection connection(*this);
        const std::string sql = std::string("SELECT ") + kRecordColumns +
                                " FROM records WHERE ($1::text IS NULL OR lot = $1) AND ($2::bigint IS NULL OR "
                                "at_ms >= $2) AND ($3::bigint IS NULL OR at_ms < $3) ORDER BY at_ms, id";
        const Params params = {query.lot, query.sinceMs ? std::optional(std::to_string(*query.sinceMs)) : std::nullopt,
                               query.untilMs ? std::optional(std::to_string(*query.untilMs)) : std::nullopt};
        std::vector<const char*> values = pointers(params);
        // One row at a time, so that a report over a long production run needs little memory; the
        // deadline runs from one row to the next.
        if (!PQsendQueryParams(connection.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0) ||
            !PQsetSingleRowMode(connection.get()))
            throw StoreError(name() + ": " + trimmed(PQerrorMessage(connection.get())));
        Clock::time_point deadline = connection.deadline();
        flush(connection.get(), deadline);
        std::string failure;
        ColumnValues row(kRecordColumnCount);
        while (Result result{nextResult(connection.get(), deadline)}) {
            deadline = Clock::now() + options().callDeadline;
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_SINGLE_TUPLE && failure.empty()) {
                for (int i = 0; i < kRecordColumnCount; ++i)
                    row[static_cast<size_t>(i)] = PQgetisnull(result.get(), 0, i)
                                                      ? std::nullopt
                                                      : std::optional(std::string(PQgetvalue(result.get(), 0, i)));
                try {
                    visit(recordFromValues(row));
                } catch (const std::exception& error) {
                    failure = error.what();
                }
            } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && failure.empty()) {
                failure = name() + ": " + trimmed(PQresultErrorMessage(result.get()));
            }
        }
        if (!failure.empty()) throw StoreError(failure);
    }

    std::vector<SerialEntry> serialEntries(const std::string& lot) override
    {
        Connection connection(*this);
        const Result result =
            exec(connection.get(), "SELECT number, state, station FROM serials WHERE lot = $1 ORDER BY number", {lot});
        std::vector<SerialEntry> entries;
        for (int row = 0; row < PQntuples(result.get()); ++row)
            entries.push_back({static_cast<uint32_t>(std::stoul(PQgetvalue(result.get(), row, 0))),
                               PQgetvalue(result.get(), row, 1), PQgetvalue(result.get(), row, 2)});
        return entries;
    }

    void decideQuarantined(const std::string& lot, uint32_t number, SerialFate fate) override
    {
        inTransaction([&](PGconn* db) {
            const Result result =
                exec(db,
                     "UPDATE serials SET state = $3, token = NULL, lease_until = NULL, changed_at = now(), "
                     "station = CASE WHEN $3 = 'released' THEN NULL ELSE station END "
                     "WHERE lot = $1 AND number = $2 AND state = 'quarantined'",
                     {lot, std::to_string(number), std::string(stateOf(fate))});
            if (std::string(PQcmdTuples(result.get())) != "1")
                throw StoreError(name() + ": serial number " + std::to_string(number) + " of lot " + lot +
                                 " is not quarantined");
        });
    }

protected:
    uint32_t reserveNumber(const std::string& lot, uint32_t start, const std::string& token) override
    {
        // Few round trips, and the lot's row locked for the last of them only: every station of a line
        // takes its numbers through that lock.
        uint32_t number = 0;
        inTransaction(
            [&](PGconn* db) {
                // A number whose station fell silent may be in a chip: it waits for an operator.
                exec(db,
                     "UPDATE serials SET state = 'quarantined', lease_until = NULL, changed_at = now() WHERE lot = $1 "
                     "AND state = 'reserved' AND lease_until < now()",
                     {lot});
                const Params holder = {lot, station_, std::to_string(::getpid()), token,
                                       std::to_string(options().lease.count())};
                // The lowest released number; one that another station is taking right now is left to it.
                Result taken = exec(db,
                                    "UPDATE serials SET state = 'reserved', station = $2, pid = $3, token = $4, "
                                    "lease_until = now() + make_interval(secs => $5::float8), changed_at = now() "
                                    "WHERE lot = $1 AND state = 'released' AND number = (SELECT number FROM serials "
                                    "WHERE lot = $1 AND state = 'released' ORDER BY number LIMIT 1 FOR UPDATE SKIP "
                                    "LOCKED) RETURNING number",
                                    holder);
                // Else the lot's next number, counted on under the lot's row lock.
                constexpr const char* kNext =
                    "WITH next AS (UPDATE lots SET next_number = next_number + 1 WHERE lot = $1 RETURNING "
                    "next_number - 1 AS number) INSERT INTO serials (lot, number, state, station, pid, token, "
                    "lease_until, changed_at) SELECT $1, number, 'reserved', $2, $3, $4, now() + make_interval(secs "
                    "=> $5::float8), now() FROM next WHERE number <= 4294967295 RETURNING number";
                if (PQntuples(taken.get()) == 0) taken = exec(db, kNext, holder);
                if (PQntuples(taken.get()) == 0) {
                    // A lot's first number (another station may be making the lot at this moment: its
                    // row is there once that one commits), or none left.
                    exec(db,
                         "INSERT INTO lots (lot, first_number, next_number) VALUES ($1, $2, $2) ON CONFLICT (lot) DO "
                         "NOTHING",
                         {lot, std::to_string(start)});
                    taken = exec(db, kNext, holder);
                    if (PQntuples(taken.get()) == 0)
                        throw StoreError(name() + ": lot " + lot + " has used every serial number");
                }
                number = static_cast<uint32_t>(std::stoul(PQgetvalue(taken.get(), 0, 0)));
            },
            Durability::Deferred);
        return number;
    }

    void settle(const Settlement& settlement) override
    {
        inTransaction([&](PGconn* db) { settleInside(db, settlement); },
                      settlement.fate == SerialFate::Release ? Durability::Deferred : Durability::Full);
    }

    void insert(const ProductionRecord& record, const std::optional<Settlement>& settlement) override
    {
        static const std::string sql = std::string("INSERT INTO records (") + kRecordColumns +
                                       ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, "
                                       "$16, $17, $18, $19, $20, $21, $22, $23, $24)";
        inTransaction([&](PGconn* db) {
            if (settlement) settleInside(db, *settlement);
            exec(db, sql.c_str(), recordValues(record));
        });
    }

private:
    // A connection of the pool for one store call, under the call's deadline; one the server dropped,
    // or that did not answer in time, is closed instead of returned.
    class Connection {
    public:
        explicit Connection(PostgresStore& store)
            : store_(store), deadline_(Clock::now() + store.options().callDeadline), connection_(store.take(deadline_))
        {
        }
        ~Connection() { store_.giveBack(connection_); }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        PGconn* get() const { return connection_; }
        Clock::time_point deadline() const { return deadline_; }
        // A fresh connection in place of one found dropped, within the same deadline.
        void renew()
        {
            store_.drop(connection_);
            connection_ = nullptr;
            connection_ = store_.take(deadline_, false);
        }

    private:
        PostgresStore& store_;
        const Clock::time_point deadline_;
        PGconn* connection_;
    };

    // What a connection in use is doing: until when the server has to answer, and whether it did not.
    struct Call {
        Clock::time_point deadline;
        bool unanswered = false;
    };

    // A new connection, made without blocking so that the deadline holds while connecting.
    PGconn* connect(Clock::time_point deadline)
    {
        // Ours first, so that the URL's own settings override them; the URL is expanded in place.
        const std::string limit = std::to_string(options().callDeadline.count());
        const std::string serverOptions = "-c idle_in_transaction_session_timeout=" + limit;
        const char* keywords[] = {"keepalives",
                                  "keepalives_idle",
                                  "keepalives_interval",
                                  "keepalives_count",
                                  "tcp_user_timeout",
                                  "options",
                                  "fallback_application_name",
                                  "dbname",
                                  nullptr};
        const char* values[] = {"1",      "5",          "2",    "3", limit.c_str(), serverOptions.c_str(),
                                "burnix", url_.c_str(), nullptr};
        PGconn* connection = PQconnectStartParams(keywords, values, 1);
        if (!connection) throw StoreError("cannot connect to " + name() + ": out of memory");
        // As libpq asks: wait for the socket to be writable first, then as each poll says.
        for (PostgresPollingStatusType polling = PGRES_POLLING_WRITING; polling != PGRES_POLLING_OK;) {
            if (PQstatus(connection) == CONNECTION_BAD || polling == PGRES_POLLING_FAILED) {
                const std::string why = trimmed(PQerrorMessage(connection));
                PQfinish(connection);
                throw StoreError("cannot connect to " + name() + ": " + why);
            }
            if (!waitFor(connection, polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
                PQfinish(connection);
                throw StoreError(name() + " did not answer within " + secondsText(options().callDeadline) +
                                 " (connecting)");
            }
            polling = PQconnectPoll(connection);
        }
        // Sending never waits either: what does not fit the socket is flushed under the deadline.
        PQsetnonblocking(connection, 1);
        return connection;
    }

    // A connection for a call that must be answered by `deadline`: an idle one of the pool, else a new one.
    PGconn* take(Clock::time_point deadline, bool fromPool = true)
    {
        PGconn* connection = nullptr;
        {
            std::lock_guard lock(poolMutex_);
            if (fromPool && !idle_.empty()) {
                connection = idle_.back();
                idle_.pop_back();
            }
        }
        if (!connection) connection = connect(deadline);
        std::lock_guard lock(poolMutex_);
        calls_[connection] = {deadline};
        return connection;
    }

    // Back to the pool after a call, if it is fit for the next one.
    void giveBack(PGconn* connection)
    {
        if (!connection) return;
        std::unique_lock lock(poolMutex_);
        const auto call = calls_.find(connection);
        const bool unanswered = call != calls_.end() && call->second.unanswered;
        if (call != calls_.end()) calls_.erase(call);
        if (unanswered || PQstatus(connection) != CONNECTION_OK || PQtransactionStatus(connection) != PQTRANS_IDLE) {
            lock.unlock();
            PQfinish(connection);
            return;
        }
        idle_.push_back(connection);
    }

    void drop(PGconn* connection)
    {
        if (!connection) return;
        {
            std::lock_guard lock(poolMutex_);
            calls_.erase(connection);
        }
        PQfinish(connection);
    }

    Clock::time_point deadlineOf(PGconn* connection)
    {
        std::lock_guard lock(poolMutex_);
        const auto call = calls_.find(connection);
        return call != calls_.end() ? call->second.deadline : Clock::now() + options().callDeadline;
    }

    bool unanswered(PGconn* connection)
    {
        std::lock_guard lock(poolMutex_);
        const auto call = calls_.find(connection);
        return call != calls_.end() && call->second.unanswered;
    }

    // The call's deadline passed: the connection is marked to be dropped when the call gives it back,
    // the server is asked to cancel the statement, and the caller gets the error to throw.
    StoreError notAnswered(PGconn* connection)
    {
        {
            std::lock_guard lock(poolMutex_);
            calls_[connection].unanswered = true;
        }
        cancelAside(connection);
        return StoreError(name() + " did not answer within " + secondsText(options().callDeadline));
    }

    // PQcancel waits for the server to take the request, which a server that stopped answering never
    // does: it runs in a thread of its own, one at a time for this store (the dropped connection, and
    // the server's statement_timeout, end a statement whose cancel was not sent).
    void cancelAside(PGconn* connection)
    {
        if (cancelling_->exchange(true)) return;
        PGcancel* cancel = PQgetCancel(connection);
        try {
            if (!cancel) throw std::runtime_error("no cancel");
            std::thread([cancel, cancelling = cancelling_] {
                char error[256];
                PQcancel(cancel, error, sizeof error);
                PQfreeCancel(cancel);
                *cancelling = false;
            }).detach();
        } catch (const std::exception&) {
            PQfreeCancel(cancel);
            *cancelling_ = false;
        }
    }

    // Sends what libpq still holds of a command.
    void flush(PGconn* db, Clock::time_point deadline)
    {
        for (int pending; (pending = PQflush(db)) != 0;) {
            if (pending < 0) return;  // the next result tells why
            if (!waitFor(db, POLLIN | POLLOUT, deadline)) throw notAnswered(db);
            if (!PQconsumeInput(db)) return;
        }
    }

    // The next result of the command sent, nullptr after the last; waits for the server no later than
    // the deadline.
    PGresult* nextResult(PGconn* db, Clock::time_point deadline)
    {
        while (PQisBusy(db)) {
            if (!waitFor(db, POLLIN, deadline)) throw notAnswered(db);
            if (!PQconsumeInput(db)) break;  // the connection failed: PQgetResult says so without waiting
        }
        return PQgetResult(db);
    }

    static std::vector<const char*> pointers(const Params& params)
    {
        std::vector<const char*> values;
        for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
        return values;
    }

    // Runs a command and returns its result (as PQexec would: the first failure, else the last
    // result), within the call's deadline.
    Result exec(PGconn* db, const char* sql, const Params& params = {})
    {
        const Clock::time_point deadline = deadlineOf(db);
        // Without parameters, the simple protocol, which takes several statements (the schema).
        const std::vector<const char*> values = pointers(params);
        const int sent = params.empty() ? PQsendQuery(db, sql)
                                        : PQsendQueryParams(db, sql, static_cast<int>(values.size()), nullptr,
                                                            values.data(), nullptr, nullptr, 0);
        if (!sent) throw StoreError(name() + ": " + trimmed(PQerrorMessage(db)));
        flush(db, deadline);
        Result result;
        while (Result next{nextResult(db, deadline)})
            if (!result || PQresultStatus(result.get()) != PGRES_FATAL_ERROR) result = std::move(next);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StoreError(name() + ": " + trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(db)));
        return result;
    }

    // Ends a transaction that failed, if the connection can still be spoken to; never throws.
    void rollback(PGconn* db) noexcept
    {
        if (PQstatus(db) != CONNECTION_OK || unanswered(db) || PQtransactionStatus(db) == PQTRANS_IDLE) return;
        try {
            exec(db, "ROLLBACK");
        } catch (const std::exception&) {
            // The connection is dropped; the server rolls back on its own.
        }
    }

    // A transaction that commits a unit waits until the server has it on disk. One that only
    // reserves or releases a number does not: if the server crashes and loses it, the number is
    // simply free again, and the unit that held it cannot commit (its reservation is gone), so no
    // number reaches two passing units.
    enum class Durability { Full, Deferred };

    // Runs `body` in one transaction, rolled back when it throws. A connection the server dropped
    // while it lay in the pool (a restart) is replaced before anything was done on it.
    // The server ends a statement of the transaction that runs past the call deadline.
    template <typename Body>
    void inTransaction(Body body, Durability durability = Durability::Full)
    {
        const std::string begin =
            "BEGIN; SET LOCAL statement_timeout = " + std::to_string(options().callDeadline.count()) +
            (durability == Durability::Full ? "" : "; SET LOCAL synchronous_commit TO off");
        Connection connection(*this);
        try {
            exec(connection.get(), begin.c_str());
        } catch (const StoreError&) {
            if (PQstatus(connection.get()) == CONNECTION_OK || unanswered(connection.get())) throw;
            connection.renew();
            exec(connection.get(), begin.c_str());
        }
        try {
            body(connection.get());
            exec(connection.get(), "COMMIT");
        } catch (...) {
            rollback(connection.get());
            throw;
        }
    }

    void settleInside(PGconn* db, const Settlement& settlement)
    {
        // A quarantine keeps the token, so that the unit that held the number can still settle it.
        const Result result =
            exec(db,
                 "UPDATE serials SET state = $4, token = CASE WHEN $4 = 'quarantined' THEN token END, "
                 "lease_until = NULL, changed_at = now() "
                 "WHERE lot = $1 AND number = $2 AND token = $3 AND state IN ('reserved', 'quarantined')",
                 {settlement.lot, std::to_string(settlement.number), settlement.token,
                  std::string(stateOf(settlement.fate))});
        if (settlement.fate != SerialFate::Release && std::string(PQcmdTuples(result.get())) != "1")
            throw StoreError(name() + ": serial number " + std::to_string(settlement.number) + " of lot " +
                             settlement.lot + " is no longer held for this unit (an operator decided on it)");
    }

    // The schema on first use; a newer one refused.
    void prepare(PGconn* db, StoreAccess access)
    {
        exec(db, "BEGIN");
        try {
            exec(db, kSchemaLock);
            const Result exists = exec(db, "SELECT to_regclass('schema_version') IS NOT NULL");
            if (std::string(PQgetvalue(exists.get(), 0, 0)) != "t") {
                if (access == StoreAccess::Read) throw StoreError(name() + " holds no production records");
                exec(db, kSchema);
                exec(db, "INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(kSchemaVersion)});
            }
            const Result version = exec(db, "SELECT coalesce(max(version), 0) FROM schema_version");
            const long long found = std::stoll(PQgetvalue(version.get(), 0, 0));
            if (found > kSchemaVersion) throw StoreError(newerSchemaMessage(name(), found));
            if (found < 2 && access == StoreAccess::Write) exec(db, kMigrateTo2);
            exec(db, "COMMIT");
        } catch (...) {
            rollback(db);
            throw;
        }
    }

    // A session that cannot write (a standby server, default_transaction_read_only) would take units'
    // numbers from nowhere and lose their records.
    void refuseReadOnly(PGconn* db)
    {
        const Result readOnly = exec(db, "SHOW transaction_read_only");
        if (std::string(PQgetvalue(readOnly.get(), 0, 0)) == "on")
            throw StoreError(name() +
                             " is read-only (transaction_read_only is on: a standby server, or "
                             "default_transaction_read_only set for the database or user); it cannot take records");
    }

    // The rights a unit's record and its number need, on the tables and on the sequences that number
    // their rows: a user who may only read is refused now, not at the first unit's record.
    void proveRights(PGconn* db)
    {
        const Result missing = exec(db, R"sql(
SELECT r.privilege || ' on ' || r.name FROM (VALUES ('records', 'INSERT'), ('serials', 'SELECT'),
    ('serials', 'INSERT'), ('serials', 'UPDATE'), ('lots', 'SELECT'), ('lots', 'INSERT'), ('lots', 'UPDATE'))
    AS r (name, privilege)
WHERE NOT has_table_privilege(r.name, r.privilege)
UNION ALL
SELECT 'USAGE on ' || d.objid::regclass FROM pg_depend d JOIN pg_class c ON c.oid = d.objid
WHERE d.classid = 'pg_class'::regclass AND d.refobjid IN ('records'::regclass, 'serials'::regclass, 'lots'::regclass)
    AND d.deptype = 'a' AND c.relkind = 'S' AND NOT has_sequence_privilege(d.objid, 'USAGE'))sql");
        if (PQntuples(missing.get()) == 0) return;
        std::string rights;
        for (int row = 0; row < PQntuples(missing.get()); ++row)
            rights += std::string(row ? ", " : "") + PQgetvalue(missing.get(), row, 0);
        throw StoreError(name() + ": user " + PQuser(db) + " lacks " + rights + "; it cannot take records");
    }

    const std::string url_;
    const std::string station_;
    std::mutex poolMutex_;  // guards idle_ and calls_
    std::vector<PGconn*> idle_;
    std::unordered_map<const PGconn*, Call> calls_;  // the connections in use
    // Whether a cancel request of this store is on its way (shared with the thread that sends it).
    std::shared_ptr<std::atomic<bool>> cancelling_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

std::unique_ptr<ProductionStore> openPostgres(const std::string& url, const std::string& name, StoreAccess access,
                                              const StoreOptions& options)
{
    return std::make_unique<PostgresStore>(url, name, access, options);
}

}  // namespace burnix::store
