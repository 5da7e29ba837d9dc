// ISP-code insertion: the placement rule on a part that has an ISP area, the image sources, and the
// refusals (today's catalogue has no part with an ISP area).
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "project/isp_insert.h"
#include "project/record_text.h"
#include "project_support.h"
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <cstring>

namespace burnix {
namespace {

using namespace testing_support;

// TK10-B4 (256 KiB) with an ISP area: slot 1 "ISP-memory", slot 2 "BOOT_MS".
BodyRecord withIspArea(const char* description)
{
    // Copies catalogue entry 3 so the table itself stays as it is; only slots 1 and 2 are
    // replaced, and the description given to slot 1 picks the unit the loader is placed in
    // (ISP-IAP-SET01 gives 1024 bytes and ISP-IAP-SET02 gives 512, as the cases below show).
    BodyRecord body = bodyTable()[3];
    body.valueDescriptors[1] = {"ISP-memory", 4, 0x0000FF00, description};
    body.valueDescriptors[2] = {"BOOT_MS", 4, 0x00010000, "Boot from ISP"};
    return body;
}

// One placement case: the loader is rounded up to whole units and put at the start of the last
// units of flash, and ispMemoryAfter is that unit count unless the value before was larger.
// Example: 1876 bytes in 1024-byte units take 2 units, so start = 0x40000 − 2048 = 0x3F800 and the
// new length is 0x3F800 + 1876 = 0x3FF54.
struct Placement {
    const char* name;
    const char* description;  // of "ISP-memory"
    size_t codeLength;
    size_t ispLength;
    uint32_t ispMemoryBefore;
    uint32_t start;  // where the loader goes
    uint32_t newLength;
    uint32_t ispMemoryAfter;
};

class IspPlacement : public testing::TestWithParam<Placement> {};

TEST_P(IspPlacement, LoaderEndsInTheLastUnitOfFlash)
{
    const Placement& c = GetParam();
    const BodyRecord body = withIspArea(c.description);
    // The buffer spans the whole flash because the loader lands near its end; the 0xEE fill marks
    // bytes that must stay unwritten past the new length.
    std::vector<uint8_t> buffer(body.flashSize, 0xEE);
    for (size_t i = 0; i < c.codeLength; ++i) buffer[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> isp(c.ispLength);
    // This pattern differs from the code's, so loader bytes copied to the wrong place show up in
    // the byte check.
    for (size_t i = 0; i < isp.size(); ++i) isp[i] = static_cast<uint8_t>(0x80 ^ i);
    JobRecord r{};
    r.bodyIndex = 3;
    r.codeData = buffer.data();
    r.codeLength = static_cast<uint32_t>(c.codeLength);
    r.valueOptions[1] = c.ispMemoryBefore;
    // A slot the insertion has no reason to touch, checked afterwards to be still 7.
    r.valueOptions[3] = 7;

    ASSERT_EQ(insertIspImage(body, isp, r), BURNIX_PASS);
    EXPECT_EQ(r.codeLength, c.newLength);
    for (size_t i = 0; i < c.newLength; ++i) {
        // Expected byte: the loader inside its range, else the original code, else the 0xFF fill
        // in the gap between the code and the new length.
        const uint8_t expected = i >= c.start && i < c.start + isp.size() ? isp[i - c.start]
                                 : i < c.codeLength                       ? static_cast<uint8_t>(i)
                                                                          : 0xFF;
        ASSERT_EQ(buffer[i], expected) << "at 0x" << std::hex << i;
    }
    EXPECT_TRUE(std::all_of(buffer.begin() + c.newLength, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(r.valueOptions[1], c.ispMemoryAfter);
    EXPECT_EQ(r.valueOptions[2], 1u) << "BOOT_MS";
    EXPECT_EQ(r.valueOptions[3], 7u) << "other values stay";
}

// With a whole-flash image the 1000-byte loader overwrites 0x3FC00..0x3FFE7 and the code after it
// stays, so the length remains 0x40000. With 512-byte units the same 1000 bytes need 2 units:
// start 0x3FC00, length 0x3FFE8. An empty image still grows to the loader's end, filled with 0xFF.
const Placement kPlacements[] = {
    {"GrowsWithFFUpToTheLoader", "ISP-IAP-SET01", 0x8000, 1876, 0, 0x3F800, 0x3FF54, 2},
    {"EmptyImage", "ISP-IAP-SET01", 0, 1876, 0, 0x3F800, 0x3FF54, 2},
    {"ExactUnitsEndAtFlashEnd", "ISP-IAP-SET01", 16, 2048, 0, 0x3F800, 0x40000, 2},
    {"LongImageKeepsItsLength", "ISP-IAP-SET01", 0x40000, 1000, 0, 0x3FC00, 0x40000, 1},
    {"HalfKilobyteUnits", "ISP-IAP-SET02", 0x100, 1000, 0, 0x3FC00, 0x3FFE8, 2},
    {"LargerValueStays", "ISP-IAP-SET01", 0x100, 1876, 5, 0x3F800, 0x3FF54, 5},
};
// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Isp, IspPlacement, testing::ValuesIn(kPlacements),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(Isp, RefusalsChangeNothing)
{
    BodyRecord laterWins = withIspArea("ISP-IAP-SET02");
    // A second ISP-memory slot: the later slot's description decides the unit, so SET01's 1024
    // wins although slot 1 says SET02.
    laterWins.valueDescriptors[3] = {"ISP-memory", 4, 0xFF, "ISP-IAP-SET01"};
    EXPECT_EQ(ispUnit(laterWins), 1024u);
    EXPECT_EQ(ispUnit(bodyTable()[0]), std::nullopt);

    const BodyRecord body = withIspArea("ISP-IAP-SET01");
    // 2048 bytes beyond the flash, so a write past its end would also change the 0xEE fill.
    std::vector<uint8_t> buffer(body.flashSize + 2048, 0xEE);
    JobRecord r{};
    r.bodyIndex = 3;
    r.codeData = buffer.data();
    r.codeLength = 100;
    const JobRecord before = r;
    // The unmodified catalogue entry has no ISP area.
    EXPECT_EQ(insertIspImage(bodyTable()[3], std::vector<uint8_t>(100), r), BURNIX_PART_NOT_SUPPORTED);
    EXPECT_EQ(insertIspImage(body, std::vector<uint8_t>(body.flashSize + 1), r), BURNIX_FAIL) << "larger than flash";
    EXPECT_EQ(insertIspImage(body, {}, r), BURNIX_FAIL) << "empty loader";
    // Each refusal must leave the record and the buffer exactly as they were.
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST(Isp, ExportRefusesEveryPartOfTodaysCatalogue)
{
    std::vector<uint8_t> buffer(0x40000, 0xEE);
    int16_t status = 0;
    // Every catalogue part gives PART_NOT_SUPPORTED, both as the result and through the status
    // word, and the record is left byte for byte as it was.
    for (int part = 0; part < kPartCount; ++part) {
        JobRecord r{};
        r.bodyIndex = part;
        r.codeData = buffer.data();
        r.statusWord = &status;
        setText(r.ispCodePath, "Default ISP");
        const JobRecord before = r;
        EXPECT_EQ(InsertISPcode(&r), BURNIX_PART_NOT_SUPPORTED);
        EXPECT_EQ(status, BURNIX_PART_NOT_SUPPORTED);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    }
    EXPECT_EQ(InsertISPcode(nullptr), BURNIX_FAIL);
}

TEST(Isp, ImageSources)
{
    ScratchDir dir;
    const BodyRecord& body = bodyTable()[3];
    JobRecord r{};
    uint16_t failure = 0;

    // The default image of the part; a library without it fails with 102.
    r.ispCodeChoice = 0xFF;
    // Choice 0xFF takes the part's default image from the resources; its 1876 bytes match the
    // placement cases above.
    const auto fallback = loadIspImage(r, body, failure);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->size(), 1876u);
    // Removing resource 3010 of the IspCode kind makes the default image unavailable.
    overrideResource(ResourceType::IspCode, 3010, std::nullopt);
    EXPECT_FALSE(loadIspImage(r, body, failure));
    EXPECT_EQ(failure, BURNIX_FAIL);
    // Later loads must see the library's own resources again.
    clearResourceOverrides();

    // The operator's file, by its content whatever its name: HEX with addresses as they stand; else
    // raw bytes.
    r.ispCodeChoice = 1;
    // Two data records, 4 bytes at 0 and 2 bytes at 0x10, then the end record. The image runs from
    // address 0 to its last byte at 0x11, so it is 0x12 bytes long with 0xBB last.
    const std::string hex = ":0400000001020304F2\r\n:02001000AABB89\r\n:00000001FF\r\n";
    // The same HEX content under a .Hex and under a .bin name; the content, not the name, makes it
    // HEX.
    for (const char* name : {"loader.Hex", "loader.bin"}) {
        writeBytes(dir / name, std::vector<uint8_t>(hex.begin(), hex.end()));
        setText(r.ispCodePath, (dir / name).string());
        const auto fromHex = loadIspImage(r, body, failure);
        ASSERT_TRUE(fromHex) << name;
        ASSERT_EQ(fromHex->size(), 0x12u);
        EXPECT_EQ((*fromHex)[0], 0x01);
        EXPECT_EQ((*fromHex)[0x11], 0xBB);
    }
    // It does not begin with ':', so it is taken as raw bytes even under a .hex name, with the
    // 0x3A inside included.
    const std::vector<uint8_t> binary{0x00, 0x50, 0x00, 0x20, 0x3A, 0x0D};
    writeBytes(dir / "loader.hex", binary);
    setText(r.ispCodePath, (dir / "loader.hex").string());
    EXPECT_EQ(loadIspImage(r, body, failure), binary);

    // Damage and emptiness are refused with the reason, never taken as a shorter loader.
    for (const std::string& bad : {std::string(":0400000001020304F2\n:02001000AABB88\n"), std::string()}) {
        writeBytes(dir / "bad.hex", std::vector<uint8_t>(bad.begin(), bad.end()));
        setText(r.ispCodePath, (dir / "bad.hex").string());
        failure = 0;
        EXPECT_FALSE(loadIspImage(r, body, failure));
        EXPECT_EQ(failure, BURNIX_FAIL);
        EXPECT_NE(std::string(GetLastCallDetail()).find("bad.hex"), std::string::npos);
    }
    // The last file of the loop was the empty one.
    EXPECT_NE(std::string(GetLastCallDetail()).find("no data"), std::string::npos);

    // One byte more than the flash holds.
    writeBytes(dir / "huge.bin", std::vector<uint8_t>(body.flashSize + 1));
    setText(r.ispCodePath, (dir / "huge.bin").string());
    EXPECT_FALSE(loadIspImage(r, body, failure));
    EXPECT_EQ(failure, BURNIX_FAIL);

    setText(r.ispCodePath, (dir / "missing.hex").string());
    EXPECT_FALSE(loadIspImage(r, body, failure));
    EXPECT_EQ(failure, BURNIX_FILE_OPEN_ERROR);

    // Through the export the file is opened before the part's ISP area is looked for.
    std::vector<uint8_t> buffer(0x40000, 0xEE);
    r.bodyIndex = 3;
    r.codeData = buffer.data();
    // ispCodePath still names the missing file; FILE_OPEN_ERROR rather than PART_NOT_SUPPORTED
    // shows the file is tried first, although entry 3 has no ISP area.
    EXPECT_EQ(InsertISPcode(&r), BURNIX_FILE_OPEN_ERROR);
}

}  // namespace
}  // namespace burnix
