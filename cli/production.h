#pragma once
// What a production line keeps of every unit from the command line: where the records go (a
// production store or a record file, with the spool behind them) and where serial numbers come from.
#include "cli/session.h"
#include "production/record_spool.h"
#include "production/unit_runner.h"
#include "store/production_store.h"

#include <chrono>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

namespace burnix::cli {

struct SerialOptions {
    std::optional<std::string> address;  // hexadecimal flash address or offset of the 16-byte field
    std::optional<std::string> text;     // up to 12 bytes before the number
    std::optional<std::string> counter;  // the counter file
    bool overwrite = false;              // the field may replace bytes the image names
    bool given() const { return address || text || counter; }
};

// The plan, or nothing when no serial option was given. The numbers come from the counter file, or
// from the production store's lot when a store is open. A refusal (usage 64, damaged or unusable
// counter file 65, a store that cannot hand out numbers 73) is reported and its exit status put into
// `status`.
std::optional<SerialPlan> openSerialPlan(const SerialOptions& options, ProductionStore* store, const std::string& lot,
                                         Output& out, int& status);
// The plan's address is kept as given, an offset in the flash or a flash address (0x0803FFF0), until
// checkSerialPlace turns it into the offset in the part's flash. That refuses (64) a serial field that
// does not lie in the part's flash, or that would replace bytes the image names (`named`) unless the
// plan allows it; 0 otherwise.
int checkSerialPlace(SerialPlan& plan, const BodyInfo& part, const NamedBytes& named, Output& out);
// Refuses (64) a serial field at `address` over bytes `named` names, which `option` put there and
// --serial-overwrite did not allow; 0 otherwise.
int checkSerialOverlap(uint32_t address, const NamedBytes& named, bool overwrite, const std::string& option,
                       Output& out);
// The bytes a job's image names: its code file's, or every byte of a project's image.
NamedBytes namedBytesOf(const Job& job);

// A unit's serial number as its line shows it: "serial LOT7- 0x00000002" (the field's string and
// number as the flash holds them) for a unit whose field reached the chip, "serial ... quarantined"
// for one whose field may have, "" for a unit whose chip never got its number.
std::string serialNote(const UnitOutcome& unit);
// The same as JSON fields: serialNumber and serial, and serialQuarantined for a quarantined number.
void addSerialFields(nlohmann::json& fields, const UnitOutcome& unit);

// Where the records go: the production store --record or BURNIX_RECORD names, else the file --log or
// BURNIX_LOG names, else nowhere. A store or file that cannot take records is refused (exit 73) before
// any unit is touched; records that waited in the spool for it are written first.
struct RecordTarget {
    std::unique_ptr<ProductionStore> store;  // also the source of serial numbers per lot
    std::unique_ptr<RecordSink> file;
    std::string filePath;  // the record file, or the store's file ("" for a server)
    std::unique_ptr<RecordSpool> spool;
    RecordSink* sink() const { return store ? static_cast<RecordSink*>(store.get()) : file.get(); }
};
RecordTarget openRecordTarget(const GlobalOptions& options, Output& out, int& status);

// The record of a command that is no unit of its own (dump, offline download): what it did, with
// which writer and image; into the session's sink, else the spool. "" when it reached the sink, else
// why not (the command is then no pass).
struct CommandRecord {
    std::string command;  // "dump", "offline download"
    const JobRecord* job = nullptr;
    std::span<const uint8_t> image;
    std::string imageFile;
    uint16_t result = 0;
    std::string detail;  // the engine's or the command's own reason
    std::chrono::steady_clock::duration elapsed{};
};
std::string keepCommandRecord(Session& session, const CommandRecord& command);

// Refuses (73) a record file or a store's file that is also one of the command's inputs or outputs
// (the same file, however named); 0 otherwise.
int checkRecordPath(Output& out, const std::string& recordFile, const std::vector<std::string>& files);

}  // namespace burnix::cli
