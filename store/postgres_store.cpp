// The production store in a PostgreSQL database, shared by every station of a line (libpq, plain
// SQL, every value passed as a parameter). A reservation locks its lot's row for the length of one
// short transaction, so stations take numbers one after the other; leases run on the database
// server's clock, so stations whose clocks differ still agree on when one ran out. Threads take
// connections from a small pool; a connection the server dropped is replaced on next use.
#include "store/store_backends.h"

#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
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

class PostgresStore : public ProductionStore {
public:
    PostgresStore(const std::string& url, const std::string& name, StoreAccess access, const StoreOptions& options)
        : ProductionStore(name, options), url_(url), station_(stationName(options))
    {
        PGconn* connection = connect();
        try {
            prepare(connection, access);
        } catch (...) {
            PQfinish(connection);
            throw;
        }
        idle_.push_back(connection);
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
        // One row at a time, so that a report over a long production run needs little memory.
        if (!PQsendQueryParams(connection.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0) ||
            !PQsetSingleRowMode(connection.get()))
            throw StoreError(name() + ": " + trimmed(PQerrorMessage(connection.get())));
        std::string failure;
        ColumnValues row(kRecordColumnCount);
        while (Result result{PQgetResult(connection.get())}) {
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
        uint32_t number = 0;
        inTransaction(
            [&](PGconn* db) {
                exec(db,
                     "INSERT INTO lots (lot, first_number, next_number) VALUES ($1, $2, $2) ON CONFLICT (lot) DO "
                     "NOTHING",
                     {lot, std::to_string(start)});
                // The lot's row lock: one reservation of this lot at a time, on every station.
                const Result next = exec(db, "SELECT next_number FROM lots WHERE lot = $1 FOR UPDATE", {lot});
                // A number whose station fell silent may be in a chip: it waits for an operator.
                exec(db,
                     "UPDATE serials SET state = 'quarantined', lease_until = NULL, changed_at = now() WHERE lot = $1 "
                     "AND state = 'reserved' AND lease_until < now()",
                     {lot});
                const Result reuse = exec(db,
                                          "SELECT number FROM serials WHERE lot = $1 AND state = 'released' ORDER BY "
                                          "number LIMIT 1 FOR UPDATE",
                                          {lot});
                const Params holder = {lot,      std::nullopt,
                                       station_, std::to_string(::getpid()),
                                       token,    std::to_string(options().lease.count())};
                Params params = holder;
                if (PQntuples(reuse.get()) == 1) {
                    params[1] = PQgetvalue(reuse.get(), 0, 0);
                    exec(db,
                         "UPDATE serials SET state = 'reserved', station = $3, pid = $4, token = $5, lease_until = "
                         "now() + "
                         "make_interval(secs => $6::float8), changed_at = now() WHERE lot = $1 AND number = $2",
                         params);
                } else {
                    params[1] = PQgetvalue(next.get(), 0, 0);
                    if (std::stoll(*params[1]) > UINT32_MAX)
                        throw StoreError(name() + ": lot " + lot + " has used every serial number");
                    exec(
                        db,
                        "INSERT INTO serials (lot, number, state, station, pid, token, lease_until, changed_at) VALUES "
                        "($1, $2, 'reserved', $3, $4, $5, now() + make_interval(secs => $6::float8), now())",
                        params);
                    exec(db, "UPDATE lots SET next_number = next_number + 1 WHERE lot = $1", {lot});
                }
                number = static_cast<uint32_t>(std::stoul(*params[1]));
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
    // A connection of the pool for one use; one the server dropped is closed instead of returned.
    class Connection {
    public:
        explicit Connection(PostgresStore& store) : store_(store), connection_(store.take()) {}
        ~Connection() { store_.giveBack(connection_); }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        PGconn* get() const { return connection_; }
        // A fresh connection in place of one found dropped.
        void renew()
        {
            PQfinish(connection_);
            connection_ = nullptr;
            connection_ = store_.connect();
        }

    private:
        PostgresStore& store_;
        PGconn* connection_;
    };

    PGconn* connect()
    {
        // connect_timeout first, so that one in the URL overrides it; the URL is expanded in place.
        const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
        const char* values[] = {"10", "burnix", url_.c_str(), nullptr};
        PGconn* connection = PQconnectdbParams(keywords, values, 1);
        if (!connection) throw StoreError("cannot connect to " + name() + ": out of memory");
        if (PQstatus(connection) != CONNECTION_OK) {
            const std::string why = trimmed(PQerrorMessage(connection));
            PQfinish(connection);
            throw StoreError("cannot connect to " + name() + ": " + why);
        }
        return connection;
    }

    PGconn* take()
    {
        {
            std::lock_guard lock(poolMutex_);
            if (!idle_.empty()) {
                PGconn* connection = idle_.back();
                idle_.pop_back();
                return connection;
            }
        }
        return connect();
    }

    void giveBack(PGconn* connection)
    {
        if (!connection) return;
        if (PQstatus(connection) != CONNECTION_OK || PQtransactionStatus(connection) != PQTRANS_IDLE) {
            PQfinish(connection);
            return;
        }
        std::lock_guard lock(poolMutex_);
        idle_.push_back(connection);
    }

    static std::vector<const char*> pointers(const Params& params)
    {
        std::vector<const char*> values;
        for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
        return values;
    }

    Result exec(PGconn* db, const char* sql, const Params& params = {}) const
    {
        // Without parameters, the simple protocol, which takes several statements (the schema).
        const std::vector<const char*> values = pointers(params);
        Result result{params.empty() ? PQexec(db, sql)
                                     : PQexecParams(db, sql, static_cast<int>(values.size()), nullptr, values.data(),
                                                    nullptr, nullptr, 0)};
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw StoreError(name() + ": " + trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(db)));
        return result;
    }

    // A transaction that commits a unit waits until the server has it on disk. One that only
    // reserves or releases a number does not: if the server crashes and loses it, the number is
    // simply free again, and the unit that held it cannot commit (its reservation is gone), so no
    // number reaches two passing units.
    enum class Durability { Full, Deferred };

    // Runs `body` in one transaction, rolled back when it throws. A connection the server dropped
    // while it lay in the pool (a restart) is replaced before anything was done on it.
    template <typename Body>
    void inTransaction(Body body, Durability durability = Durability::Full)
    {
        const char* begin = durability == Durability::Full ? "BEGIN" : "BEGIN; SET LOCAL synchronous_commit TO off";
        Connection connection(*this);
        try {
            exec(connection.get(), begin);
        } catch (const StoreError&) {
            if (PQstatus(connection.get()) == CONNECTION_OK) throw;
            connection.renew();
            exec(connection.get(), begin);
        }
        try {
            body(connection.get());
            exec(connection.get(), "COMMIT");
        } catch (...) {
            if (PQstatus(connection.get()) == CONNECTION_OK) PQclear(PQexec(connection.get(), "ROLLBACK"));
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
            PQclear(PQexec(db, "ROLLBACK"));
            throw;
        }
    }

    const std::string url_;
    const std::string station_;
    std::mutex poolMutex_;
    std::vector<PGconn*> idle_;
};

}  // namespace

std::unique_ptr<ProductionStore> openPostgres(const std::string& url, const std::string& name, StoreAccess access,
                                              const StoreOptions& options)
{
    return std::make_unique<PostgresStore>(url, name, access, options);
}

}  // namespace burnix::store
