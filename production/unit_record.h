#pragma once
// The production record of one device command, made from what the command knows when it ends: the
// part, the writer the engine reports, the bytes sent, the outcome. The burnix program and the window
// both write it.
#include <burnix/engine.h>

#include "store/production_record.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix {

struct UnitReport {
    std::string programVersion;             // "burnix 1.2.0.0", "Burnix_AP 1.2.0.0"
    std::string command;                    // program, verify, auto, erase, ...
    std::string lot;                        // the production lot, "" when none
    std::span<const uint8_t> image;         // the bytes sent (serial field included); empty without an image
    std::span<const uint8_t> releaseImage;  // the image as loaded, before the serial field (empty: `image`)
    std::string imageFile;
    std::optional<uint16_t> projectChecksum;  // the code checksum of the project file the image came from
    std::vector<uint32_t> optionWords;
    uint16_t result = 0;
    std::string detail;
    std::chrono::steady_clock::duration elapsed{};
    BurnixWriterInfo writer{};
    std::optional<uint32_t> serialNumber;
    std::string serialText;
};

ProductionRecord productionRecord(const BodyInfo& part, const UnitReport& unit);

}  // namespace burnix
