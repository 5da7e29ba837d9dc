#pragma once
// What the store's back ends share: how each is opened, and the records table's columns, which the
// two databases fill and read alike (every value as text, SQL NULL for none).
#include "store/production_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace burnix::store {

std::unique_ptr<ProductionStore> openJsonl(const std::string& path, const std::string& name, StoreAccess access,
                                           const StoreOptions& options);
std::unique_ptr<ProductionStore> openSqlite(const std::string& path, const std::string& name, StoreAccess access,
                                            const StoreOptions& options);
std::unique_ptr<ProductionStore> openPostgres(const std::string& url, const std::string& name, StoreAccess access,
                                              const StoreOptions& options);

// The schema this program writes; a database holding a newer one is refused.
// Version 2 adds the quarantined state of a serial number.
inline constexpr int kSchemaVersion = 2;

// The columns of the records table after its key, in the order recordValues() gives them.
inline constexpr const char* kRecordColumns =
    "at_ms, time, host, program_version, engine_version, writer_serial, writer_firmware, part, chip_id, command, "
    "lot, image_file, image_length, image_checksum, image_sha256, option_words, serial_number, serial_text, "
    "result, result_text, detail, duration_ms, unit_sha256, project_checksum";
inline constexpr int kRecordColumnCount = 24;

using ColumnValues = std::vector<std::optional<std::string>>;
ColumnValues recordValues(const ProductionRecord& record);
ProductionRecord recordFromValues(const ColumnValues& values);

// A refusal of a database that holds a newer schema than this program writes.
std::string newerSchemaMessage(const std::string& name, long long version);

// The state a settlement leaves a number in.
const char* stateOf(SerialFate fate);

// A reservation's mark: random, so that no two units ever hold the same one.
std::string newToken();
int64_t unixMsNow();
// The station named in the options, else this host's name.
std::string stationName(const StoreOptions& options);

}  // namespace burnix::store
