/*
 * Round-trips production records through their one-line JSON form. fullRecord fills every field
 * with a value at an edge, and expectSame compares two records field by field after toJsonLine and
 * fromJsonLine. Further tests show how bytes that are not UTF-8 are kept, which lines fromJsonLine
 * refuses and what a short line leaves at its defaults. The last test checks the spelling of
 * isoTimeNow and of sha256Hex.
 */
#include "store/production_record.h"

#include <gtest/gtest.h>

#include <regex>

namespace burnix {
namespace {

// The quote in imageFile and the line break in detail must be escaped to keep the record on one
// line. 4294967295 is the largest uint32_t, and 123456789012 needs more than 32 bits.
ProductionRecord fullRecord()
{
    ProductionRecord record;
    record.time = "2026-12-12T22:04:05.123+01:00";
    record.host = "station-3";
    record.programVersion = "burnix 1.2.3";
    record.engineVersion = "1.2.3.4";
    record.writerSerial = "W0042";
    record.writerFirmware = "main 0x00010203 sub 0x0102";
    record.part = "TK60F256";
    record.chipId = 0xA0B1C2D3;
    record.command = "auto";
    record.lot = "LOT7";
    record.imageFile = "pump \"v2\".zav";
    record.imageLength = 262144;
    record.imageChecksum = 0xFFFE;
    record.imageSha256 = std::string(64, 'a');
    // The all-zero and all-ones words show that each option word keeps all eight hex digits,
    // leading zeros included.
    record.optionWords = {0x00000000, 0xFFFFFFFF, 0x12AB34CD};
    record.serialNumber = 4294967295u;
    record.serialText = "LOT7-4294967295";
    record.result = 101;
    record.resultText = "Pass";
    record.detail = "line one\nline two";
    record.durationMs = 123456789012ULL;
    return record;
}

// Every field is compared on its own, so a field the JSON form drops or alters fails by its own
// name.
void expectSame(const ProductionRecord& a, const ProductionRecord& b)
{
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.programVersion, b.programVersion);
    EXPECT_EQ(a.engineVersion, b.engineVersion);
    EXPECT_EQ(a.writerSerial, b.writerSerial);
    EXPECT_EQ(a.writerFirmware, b.writerFirmware);
    EXPECT_EQ(a.part, b.part);
    EXPECT_EQ(a.chipId, b.chipId);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.lot, b.lot);
    EXPECT_EQ(a.imageFile, b.imageFile);
    EXPECT_EQ(a.imageLength, b.imageLength);
    EXPECT_EQ(a.imageChecksum, b.imageChecksum);
    EXPECT_EQ(a.imageSha256, b.imageSha256);
    EXPECT_EQ(a.optionWords, b.optionWords);
    EXPECT_EQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.serialText, b.serialText);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.resultText, b.resultText);
    EXPECT_EQ(a.detail, b.detail);
    EXPECT_EQ(a.durationMs, b.durationMs);
}

TEST(ProductionRecord, ALineReadsBackAsTheSameRecord)
{
    const ProductionRecord record = fullRecord();
    // The line break inside detail must come out as an escape, or the check below finds it before
    // the end.
    const std::string line = toJsonLine(record);
    // One line, ending in its line break, with the agreed spelling of the hex fields.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("\"chipId\":\"0xA0B1C2D3\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"optionWords\":[\"0x00000000\",\"0xFFFFFFFF\",\"0x12AB34CD\"]"), std::string::npos);
    const auto back = fromJsonLine(line);
    ASSERT_TRUE(back);
    expectSame(*back, record);

    // Without a serial number the key is absent, and stays absent.
    ProductionRecord plain = fullRecord();
    plain.serialNumber.reset();
    const std::string plainLine = toJsonLine(plain);
    EXPECT_EQ(plainLine.find("serialNumber"), std::string::npos);
    ASSERT_TRUE(fromJsonLine(plainLine));
    // The absent key reads back as an empty optional, not as a serial of zero.
    EXPECT_FALSE(fromJsonLine(plainLine)->serialNumber);
}

TEST(ProductionRecord, BytesThatAreNotUtf8DoNotCostTheRecord)
{
    ProductionRecord record = fullRecord();
    record.imageFile =
        "M\xFC"
        "ller.hex";  // Latin-1, as an old project may name its file
    const auto back = fromJsonLine(toJsonLine(record));
    ASSERT_TRUE(back);
    // The byte 0xFC becomes the four characters backslash, x, F, C, and the rest of the record,
    // such as the serial number, still reads back.
    EXPECT_EQ(back->imageFile, "M\\xFCller.hex") << "the byte is kept as its value";
    EXPECT_EQ(withValidText(record).imageFile, "M\\xFCller.hex") << "and so every store sees it";
    EXPECT_EQ(back->serialNumber, record.serialNumber);
}

TEST(ProductionRecord, LinesThatAreNotRecordsAreNotRead)
{
    const std::string whole = toJsonLine(fullRecord());
    // fromJsonLine refuses every case here: a result given as text or above 65535, a chipId
    // without 0x or wider than 32 bits, an option word that is not hex, and serial numbers below 0
    // or past 4294967295.
    const std::string cases[] = {
        "",
        whole.substr(0, whole.size() / 2),  // cut off by a killed writer
        "[1,2,3]",
        R"({"level":"info","msg":"another program's log"})",
        R"({"time":"t","command":"auto","result":"101"})",
        R"({"time":"t","command":"auto","result":70000})",
        R"({"time":"t","command":"auto","result":101,"chipId":"A0B1C2D3"})",
        R"({"time":"t","command":"auto","result":101,"chipId":"0x1FFFFFFFF"})",
        R"({"time":"t","command":"auto","result":101,"optionWords":["0xZZ"]})",
        R"({"time":"t","command":"auto","result":101,"serialNumber":-1})",
        R"({"time":"t","command":"auto","result":101,"serialNumber":4294967296})",
    };
    for (const std::string& line : cases) EXPECT_FALSE(fromJsonLine(line)) << line;
    // The fields a line lacks keep their defaults.
    const auto least = fromJsonLine(R"({"time":"t","command":"erase","result":101})");
    ASSERT_TRUE(least);
    EXPECT_EQ(least->command, "erase");
    // A key the line lacks, such as chipId here, reads back at its default of 0.
    EXPECT_EQ(least->chipId, 0u);
}

TEST(ProductionRecord, TimeHasMillisecondsAndZoneAndHashIsSha256)
{
    // Three fraction digits and a signed hh:mm offset are required, the same form fullRecord's
    // time uses.
    EXPECT_TRUE(std::regex_match(isoTimeNow(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << isoTimeNow();
    const uint8_t abc[] = {'a', 'b', 'c'};
    // These are the digests of the three bytes abc and of no bytes at all, written as lowercase
    // hex.
    EXPECT_EQ(sha256Hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace burnix
