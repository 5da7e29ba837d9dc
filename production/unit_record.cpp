/*
 * Builds one ProductionRecord from a part and a UnitReport, adding what the report lacks: the
 * current time, this host's name and the engine's version text. Image fields, meaning file name,
 * length, byte sum and hashes, are filled only when the report carries image bytes.
 */
#include "production/unit_record.h"

#include "common/byte_sum.h"
#include "common/texts.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace burnix {
namespace {

std::string hostName()
{
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name always ends in a zero. A failing
    // call gives an empty host.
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

}  // namespace

ProductionRecord productionRecord(const BodyInfo& part, const UnitReport& unit)
{
    ProductionRecord record;
    record.time = isoTimeNow();
    record.host = hostName();
    record.programVersion = unit.programVersion;
    record.engineVersion = engineVersionText();
    record.writerSerial = unit.writer.serial;
    // A zero main version leaves the firmware text empty.
    if (unit.writer.mainVersion) {
        char firmware[48];
        // For example, main 0x00012345 with sub 0x0007 gives "main 0x00012345 sub 0x0007".
        std::snprintf(firmware, sizeof firmware, "main 0x%08X sub 0x%04X", unit.writer.mainVersion,
                      unit.writer.subVersion);
        record.writerFirmware = firmware;
    }
    record.part = part.partName;
    record.chipId = unit.writer.chipId;
    record.command = unit.command;
    record.lot = unit.lot;
    if (!unit.image.empty()) {
        record.imageFile = std::filesystem::path(unit.imageFile).filename().string();
        record.imageLength = static_cast<uint32_t>(unit.image.size());
        record.imageChecksum = byteSum(unit.image);
        record.unitSha256 = sha256Hex(unit.image);
        // With a release image, the two hashes differ whenever the serial field changed bytes.
        // Without one, both hashes are of the sent bytes.
        record.imageSha256 = unit.releaseImage.empty() ? record.unitSha256 : sha256Hex(unit.releaseImage);
    }
    record.projectChecksum = unit.projectChecksum;
    record.optionWords = unit.optionWords;
    record.serialNumber = unit.serialNumber;
    record.serialText = unit.serialText;
    record.result = unit.result;
    // Only a pass takes the Pass text. Every other code, including this program's own codes, goes
    // through resultText.
    record.resultText =
        unit.result == BURNIX_PASS ? TextOf(Text::Pass, Language::English) : resultText(unit.result, Language::English);
    record.detail = unit.detail;
    record.durationMs =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(unit.elapsed).count());
    return record;
}

}  // namespace burnix
