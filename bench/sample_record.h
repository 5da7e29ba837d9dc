/*
 * Builds one fully filled ProductionRecord describing a passing unit, so store benchmarks write a
 * realistic line; every field is fixed except lot, which callers may change.
 */
#pragma once
// A passing unit's record as a line keeps it, for the store benchmarks.
#include "store/production_record.h"

#include <string>

namespace burnix::bench {

inline ProductionRecord sampleRecord(const std::string& lot = "LOT7")
{
    ProductionRecord record;
    record.time = "2026-03-02T10:00:00.000+01:00";
    record.host = "line-3-station-2";
    record.programVersion = "burnix 1.2.0";
    record.engineVersion = "1.2.0.0";
    record.writerSerial = "BX1000042";
    record.writerFirmware = "main 0x00030000 sub 0x3009";
    record.part = "TK10-B4";
    record.chipId = 0x4A0F0004;
    record.command = "auto";
    record.lot = lot;
    record.imageFile = "app.hex";
    // 262144 bytes is 256 KiB.
    record.imageLength = 262144;
    record.imageChecksum = 0xBEEF;
    // Sixty-four characters, the length of a SHA-256 digest written in hex.
    record.imageSha256 = std::string(64, 'a');
    record.optionWords = {0xFFFFFFFF, 0x0000FFFF};
    record.serialText = "LOT7-";
    record.result = 101;
    record.resultText = "Pass";
    record.durationMs = 4210;
    return record;
}

}  // namespace burnix::bench
