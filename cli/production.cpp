#include "cli/production.h"

#include "catalogue/option_words.h"
#include "common/byte_sum.h"
#include "common/record_file.h"
#include "common/serial_counter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace burnix::cli {
namespace {

std::string hostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string engineVersionText()
{
    uint32_t version = 0;
    GetDLLInfo(&version);
    return std::to_string(version >> 24) + "." + std::to_string(version >> 16 & 0xFF) + "." +
           std::to_string(version >> 8 & 0xFF) + "." + std::to_string(version & 0xFF);
}

uint8_t blankValue(const BodyInfo& part) { return part.seriesBit == 1 ? 0x00 : 0xFF; }

std::vector<uint32_t> optionWordsOf(const JobRecord& record)
{
    std::array<uint32_t, BURNIX_OPTION_SLOTS> flags{};
    std::copy(std::begin(record.optionFlags), std::end(record.optionFlags), flags.begin());
    return optionWordsFor(record.bodyIndex, flags);
}

}  // namespace

int checkSerialPlace(const SerialPlan& plan, const BodyInfo& part, Output& out)
{
    if (uint64_t(plan.address) + kSerialFieldSize <= part.flashSize) return 0;
    char text[96];
    std::snprintf(text, sizeof text, "--serial-address %X: the 16-byte field must lie in the flash (0..%X)",
                  plan.address, static_cast<unsigned>(part.flashSize - kSerialFieldSize));
    return out.refuse(kExitUsage, std::string(text) + " of the " + part.partName);
}

std::optional<SerialPlan> openSerialPlan(const SerialOptions& options, Output& out, int& status)
{
    status = 0;
    if (!options.given()) return std::nullopt;
    if (!options.address || !options.counter) {
        status = out.refuse(kExitUsage, "serial numbers need --serial-address and --serial-counter",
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
        plan.source = std::make_unique<SerialCounter>(*options.counter, 1);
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

ProductionRecord productionRecord(const BodyInfo& part, const UnitReport& unit)
{
    ProductionRecord record;
    record.time = isoTimeNow();
    record.host = hostName();
    record.programVersion = "burnix " BURNIX_VERSION;
    record.engineVersion = engineVersionText();
    record.writerSerial = unit.writer.serial;
    if (unit.writer.mainVersion) {
        char firmware[48];
        std::snprintf(firmware, sizeof firmware, "main 0x%08X sub 0x%04X", unit.writer.mainVersion,
                      unit.writer.subVersion);
        record.writerFirmware = firmware;
    }
    record.part = part.partName;
    record.chipId = unit.writer.chipId;
    record.command = unit.command;
    if (!unit.image.empty()) {
        record.imageFile = std::filesystem::path(unit.imageFile).filename().string();
        record.imageLength = static_cast<uint32_t>(unit.image.size());
        record.imageChecksum = byteSum(unit.image);
        record.imageSha256 = sha256Hex(unit.image);
    }
    if (unit.record) record.optionWords = optionWordsOf(*unit.record);
    if (unit.serial && unit.serial->number()) {
        record.serialNumber = unit.serial->number();
        record.serialText = unit.serial->text();
    }
    record.result = unit.result;
    record.resultText =
        unit.result == BURNIX_PASS ? TextOf(Text::Pass, Language::English) : resultText(unit.result, Language::English);
    record.detail = unit.detail;
    record.durationMs =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(unit.elapsed).count());
    return record;
}

std::unique_ptr<RecordSink> openRecordSink(const std::optional<std::string>& path, Output& out, int& status)
{
    status = 0;
    std::string chosen = path.value_or("");
    if (chosen.empty())
        if (const char* fromEnvironment = std::getenv("BURNIX_LOG")) chosen = fromEnvironment;
    if (chosen.empty()) return nullptr;
    try {
        return std::make_unique<RecordFile>(chosen);
    } catch (const StoreError& e) {
        status = out.refuse(kExitCantCreate, e.what(), "no unit is programmed without its production record");
        return nullptr;
    }
}

}  // namespace burnix::cli
