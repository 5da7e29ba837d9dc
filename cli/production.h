#pragma once
// What a production line keeps of every unit: the production record (one line per device command)
// and serial numbers handed out from the PC and written into each unit's image.
#include "cli/session.h"
#include "store/production_record.h"
#include "production/unit_record.h"
#include "store/production_store.h"
#include "store/serial_field.h"

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace burnix::cli {

struct SerialOptions {
    std::optional<std::string> address;  // hexadecimal flash address of the 16-byte field
    std::optional<std::string> text;     // up to 12 bytes before the number
    std::optional<std::string> counter;  // the counter file
    bool given() const { return address || text || counter; }
};

// The serial numbers of a run: where the field goes, its text, and where numbers come from.
struct SerialPlan {
    uint32_t address = 0;
    std::string text;
    std::unique_ptr<SerialSource> source;
    // The numbers come from the store that also takes the records: a unit's record settles its number
    // in the same transaction, so the record goes first. With a counter file beside a record file the
    // number is settled first: a stop between the two then uses up a number, never hands one out twice.
    bool settledByRecord = false;
};

// The plan, or nothing when no serial option was given. The numbers come from the counter file, or
// from the production store's lot when a store is open. A refusal (usage 64, damaged or unusable
// counter file 65, a store that cannot hand out numbers 73) is reported and its exit status put into
// `status`.
std::optional<SerialPlan> openSerialPlan(const SerialOptions& options, ProductionStore* store, const std::string& lot,
                                         Output& out, int& status);
// Refuses (64) a serial field that does not lie in the part's flash; 0 when it does.
int checkSerialPlace(const SerialPlan& plan, const BodyInfo& part, Output& out);

// One unit's serial number, reserved for it until the unit's outcome is known: committed when it
// passed every step, released (for the next unit) otherwise, also when the run stops early.
class SerialReservation {
public:
    SerialReservation() = default;
    // Reserves a number and lays its field into `image`. Throws StoreError.
    SerialReservation(SerialPlan& plan, std::vector<uint8_t>& image, const BodyInfo& part);
    ~SerialReservation();
    SerialReservation(const SerialReservation&) = delete;
    SerialReservation& operator=(const SerialReservation&) = delete;
    // Commits (pass) or releases the number. Throws StoreError.
    void settle(bool passed);
    std::optional<uint32_t> number() const { return number_; }
    const std::string& text() const { return text_; }

private:
    SerialPlan* plan_ = nullptr;
    std::optional<uint32_t> number_;
    std::string text_;
    bool settled_ = true;
};

// A production record's start for a command of this program on `record`: program version, command
// name and the option words the record's flags make.
UnitReport unitReport(const Session& session, const char* command, const JobRecord& record);
// The serial number a unit got, into its report.
void noteSerial(UnitReport& unit, const SerialReservation& serial);

// Where the records go: the production store --record or BURNIX_RECORD names, else the file --log or
// BURNIX_LOG names, else nowhere. A store or file that cannot take records is refused (exit 73) before
// any unit is touched.
struct RecordTarget {
    std::unique_ptr<ProductionStore> store;  // also the source of serial numbers per lot
    std::unique_ptr<RecordSink> file;
    RecordSink* sink() const { return store ? static_cast<RecordSink*>(store.get()) : file.get(); }
};
RecordTarget openRecordTarget(const GlobalOptions& options, Output& out, int& status);

}  // namespace burnix::cli
