#include "cli/production.h"

#include "catalogue/option_words.h"
#include "store/record_file.h"
#include "store/serial_counter.h"

#include <cstdio>
#include <cstdlib>

namespace burnix::cli {
namespace {

uint8_t blankValue(const BodyInfo& part) { return part.seriesBit == 1 ? 0x00 : 0xFF; }

}  // namespace

int checkSerialPlace(const SerialPlan& plan, const BodyInfo& part, Output& out)
{
    if (uint64_t(plan.address) + kSerialFieldSize <= part.flashSize) return 0;
    char text[96];
    std::snprintf(text, sizeof text, "--serial-address %X: the 16-byte field must lie in the flash (0..%X)",
                  plan.address, static_cast<unsigned>(part.flashSize - kSerialFieldSize));
    return out.refuse(kExitUsage, std::string(text) + " of the " + part.partName);
}

std::optional<SerialPlan> openSerialPlan(const SerialOptions& options, ProductionStore* store, const std::string& lot,
                                         Output& out, int& status)
{
    status = 0;
    if (!options.given()) return std::nullopt;
    if (store && options.counter) {
        status = out.refuse(kExitUsage, "--serial-counter beside --record: the production store hands out the numbers",
                            "leave out --serial-counter; --lot names the lot the numbers belong to");
        return std::nullopt;
    }
    if (store && lot.empty()) {
        status = out.refuse(kExitUsage, "serial numbers from a production store need --lot NAME");
        return std::nullopt;
    }
    if (!options.address || (!store && !options.counter)) {
        status = out.refuse(kExitUsage,
                            "serial numbers need --serial-address and --serial-counter (or --record "
                            "with --lot)",
                            "--serial-string is optional (up to 12 bytes before the number)");
        return std::nullopt;
    }
    const auto address = parseHex(*options.address);
    if (!address) {
        status = out.refuse(kExitUsage, "--serial-address " + *options.address + ": expected a hexadecimal address");
        return std::nullopt;
    }
    SerialPlan plan;
    plan.address = static_cast<uint32_t>(*address);
    plan.text = options.text.value_or("");
    std::string error;
    if (!composeSerialField(plan.text, 0, &error)) {
        status = out.refuse(kExitUsage, "--serial-string " + plan.text + ": " + error);
        return std::nullopt;
    }
    try {
        plan.source = store ? store->serials(lot, 1) : std::make_unique<SerialCounter>(*options.counter, 1);
        plan.settledByRecord = store != nullptr;
    } catch (const StoreError& e) {
        status = out.refuse(kExitBadInput, e.what(), "the counter file is never started over; mend or replace it");
        return std::nullopt;
    }
    return plan;
}

SerialReservation::SerialReservation(SerialPlan& plan, std::vector<uint8_t>& image, const BodyInfo& part) : plan_(&plan)
{
    const uint32_t number = plan.source->reserve();
    number_ = number;
    settled_ = false;
    text_ = serialFieldText(plan.text, number);
    std::string error;
    const auto field = composeSerialField(plan.text, number, &error);
    if (!field || !placeSerialField(image, plan.address, *field, part.flashSize, blankValue(part), &error)) {
        settle(false);
        throw StoreError("serial number " + text_ + " cannot be placed: " + error);
    }
}

SerialReservation::~SerialReservation()
{
    try {
        if (!settled_) settle(false);
    } catch (const StoreError&) {
        // The counter gives back what it still holds when it closes.
    }
}

void SerialReservation::settle(bool passed)
{
    if (settled_ || !plan_ || !number_) return;
    settled_ = true;
    if (passed)
        plan_->source->commit(*number_);
    else
        plan_->source->release(*number_);
}

UnitReport unitReport(const Session& session, const char* command, const JobRecord& record)
{
    UnitReport unit;
    unit.lot = session.lot();
    unit.programVersion = "burnix " BURNIX_VERSION;
    unit.command = command;
    unit.optionWords = optionWordsFor(record.bodyIndex, record.optionFlags);
    return unit;
}

void noteSerial(UnitReport& unit, const SerialReservation& serial)
{
    unit.serialNumber = serial.number();
    unit.serialText = serial.text();
}

RecordTarget openRecordTarget(const GlobalOptions& options, Output& out, int& status)
{
    status = 0;
    RecordTarget target;
    const auto chosen = [](const std::optional<std::string>& given, const char* variable) {
        if (given && !given->empty()) return *given;
        const char* fromEnvironment = std::getenv(variable);
        return std::string(fromEnvironment ? fromEnvironment : "");
    };
    const std::string url = chosen(options.record, "BURNIX_RECORD");
    const std::string file = chosen(options.log, "BURNIX_LOG");
    if (!url.empty() && !file.empty()) {
        status = out.refuse(
            kExitUsage, "a production record goes to one place: --record " + withoutPassword(url) + " or --log " + file,
            "jsonl:" + file + " as --record keeps the same file");
        return target;
    }
    try {
        if (!url.empty()) target.store = openProductionStore(url, StoreAccess::Write);
        if (!file.empty()) target.file = std::make_unique<RecordFile>(file);
    } catch (const std::invalid_argument& e) {
        status = out.refuse(kExitUsage, e.what(), "use jsonl:PATH, sqlite:PATH or postgresql://...");
    } catch (const StoreError& e) {
        status = out.refuse(kExitCantCreate, e.what(), "no unit is programmed without its production record");
    }
    return target;
}

}  // namespace burnix::cli
