// What a file does not name never reaches the chip: an application programmed after a boot block
// leaves the boot block as it was, on both series (0x00 or 0xFF erased), and Verify compares only
// what the file gives.
#include "burnix_fixture.h"

namespace {

// Intel HEX of `bytes` at flash address 0x08000000 + `offset`, 16 bytes a record.
std::string hexAt(uint32_t offset, const std::vector<uint8_t>& bytes)
{
    std::string text;
    auto record = [&](uint8_t type, uint16_t at, const std::vector<uint8_t>& data) {
        unsigned sum = static_cast<unsigned>(data.size()) + (at >> 8) + (at & 0xFF) + type;
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), at, type);
        text += head;
        for (uint8_t b : data) {
            std::snprintf(head, sizeof head, "%02X", b);
            text += head;
            sum += b;
        }
        std::snprintf(head, sizeof head, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += head;
    };
    uint32_t upper = ~0u;
    for (size_t i = 0; i < bytes.size(); i += 16) {
        const uint32_t address = 0x08000000 + offset + static_cast<uint32_t>(i);
        if (address >> 16 != upper) {
            upper = address >> 16;
            record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
        }
        const size_t end = std::min(i + 16, bytes.size());
        record(0, static_cast<uint16_t>(address),
               std::vector<uint8_t>(bytes.begin() + long(i), bytes.begin() + long(end)));
    }
    return text + ":00000001FF\n";
}

class UnnamedBytes : public Burnix, public testing::WithParamInterface<const char*> {
protected:
    void save(const std::string& name, const std::string& text)
    {
        file(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string part() const { return std::string(" --part ") + GetParam() + " "; }
};

TEST_P(UnnamedBytes, ABootBlockSurvivesAnApplicationProgrammedLater)
{
    const std::vector<uint8_t> boot = sample(0x200), app(0x300, 0x5A);
    save("boot.hex", hexAt(0, boot));
    save("app.hex", hexAt(0x1000, app));
    ASSERT_EQ(burnix(std::string("--simulate simulator reset --part ") + GetParam()).status, 0);
    ASSERT_EQ(burnix("--simulate" + part() + "auto boot.hex --steps whole-chip-erase,program,verify").status, 0);

    // The application's buffer starts at the flash's first byte with fill below it: none of it is sent
    // as data, and Verify passes over the boot block it does not name.
    const Result run = burnix("--simulate" + part() + "auto app.hex --steps program,verify");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(burnix("--simulate" + part() + "verify boot.hex").status, 0);

    ASSERT_EQ(burnix("--simulate" + part() + "dump flash.bin").status, 0);
    const std::vector<uint8_t> flash = read("flash.bin");
    ASSERT_GE(flash.size(), 0x1300u);
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), flash.begin())) << "the boot block was overwritten";
    EXPECT_TRUE(std::equal(app.begin(), app.end(), flash.begin() + 0x1000));
    const uint8_t erased = std::string(GetParam()).starts_with("TK10") ? 0x00 : 0xFF;
    EXPECT_TRUE(std::all_of(flash.begin() + 0x200, flash.begin() + 0x1000, [&](uint8_t b) { return b == erased; }))
        << "the gap between the two was programmed";
}

// A small image far up the flash of a blank chip leaves everything below it blank.
TEST_P(UnnamedBytes, AnImageHighInTheFlashLeavesTheRestBlank)
{
    save("far.hex", hexAt(0x30000, std::vector<uint8_t>(16, 0x33)));
    ASSERT_EQ(burnix(std::string("--simulate simulator reset --part ") + GetParam()).status, 0);
    ASSERT_EQ(burnix("--simulate" + part() + "program far.hex").status, 0);
    const Result blank = burnix("--simulate" + part() + "blank-check");
    EXPECT_NE(blank.status, 0);
    EXPECT_NE(blank.out.find("first byte not blank at 0x08030000"), std::string::npos) << blank.out;
    EXPECT_NE(blank.out.find("16 bytes are not blank"), std::string::npos) << blank.out;
}

// An image loaded into the IAP area names only itself: the application below it stays.
TEST_P(UnnamedBytes, AnIapImageLeavesTheApplicationBelowIt)
{
    const std::vector<uint8_t> application = sample(0x400), iap(0x200, 0xA5);
    file("app.bin", application);
    file("iap.bin", iap);
    ASSERT_EQ(burnix(std::string("--simulate simulator reset --part ") + GetParam()).status, 0);
    ASSERT_EQ(burnix("--simulate" + part() + "auto app.bin --steps whole-chip-erase,program").status, 0);
    const Result run = burnix("--simulate" + part() + "auto iap.bin --area iap --steps program,verify");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(burnix("--simulate" + part() + "verify app.bin").status, 0);
}

INSTANTIATE_TEST_SUITE_P(BothSeries, UnnamedBytes, testing::Values("TK10-B4", "TK60-A1"));

// A difference is told by its flash address, the bytes and how many there are.
TEST_F(Burnix, VerifyFailSaysWhereAndHowMuch)
{
    file("app.bin", std::vector<uint8_t>(0x40, 0x11));
    std::vector<uint8_t> other(0x40, 0x11);
    other[0x21] = 0x22;
    other[0x30] = 0x33;
    file("other.bin", other);
    ASSERT_EQ(burnix("--simulate simulator reset --part TK60-A1").status, 0);
    ASSERT_EQ(burnix("--simulate --part TK60-A1 program app.bin").status, 0);
    const nlohmann::json json = onlyObject(burnix("--simulate --part TK60-A1 --json verify other.bin"));
    EXPECT_EQ(json.value("detail", ""), "first difference at 0x08000021: expected 0x22, read 0x11; 2 bytes differ");
}

}  // namespace

namespace {

// What the operator asks for is never dropped or done over the image without a word: options need the
// step that writes them, and a serial field may replace bytes of the image only when allowed.
TEST_F(Burnix, AskedForWorkIsDoneOrRefused)
{
    file("app.bin", sample(0x100));
    ASSERT_EQ(burnix("--simulate simulator reset --part TK10-B4").status, 0);
    const struct {
        const char* arguments;
        int status;
        const char* says;  // in the refusal's message, "" for a pass
    } cases[] = {
        {"auto app.bin --steps program,verify --set WR_PROT=1", 64, "only the write-options step writes options"},
        {"auto app.bin --steps program,write-options --set WR_PROT=1", 0, ""},
        {"program app.bin --serial-address 0xF8 --serial-counter n.txt", 64,
         "the serial field (0x080000F8..0x08000107) would replace bytes of the image"},
        {"program app.bin --serial-address 0x100 --serial-counter n.txt", 0, ""},
        {"program app.bin --serial-address 0x80 --serial-counter n.txt --serial-overwrite", 0, ""},
        {"offline download app.bin --serial-string SN --serial-address 0x10", 64, "would replace bytes of the image"},
        {"offline download app.bin --serial-string SN --serial-address 0x10 --serial-overwrite", 0, ""},
        {"offline download app.bin --serial-string SN", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const nlohmann::json json = onlyObject(burnix(std::string("--simulate --part TK10-B4 --json ") + c.arguments));
        EXPECT_EQ(json.value("exitCode", -1), c.status) << json.dump();
        EXPECT_NE(json.value("message", "").find(c.says), std::string::npos) << json.dump();
    }

    // A project whose options no step writes is saved, with a warning in both outputs.
    const nlohmann::json saved =
        onlyObject(burnix("--part TK10-B4 --json zav save --image app.bin p.zav --set WR_PROT=1 --steps program"));
    EXPECT_EQ(saved.value("exitCode", -1), 0);
    ASSERT_TRUE(saved.contains("warnings")) << saved.dump();
    EXPECT_NE(saved["warnings"][0].get<std::string>().find("write-options"), std::string::npos);
    EXPECT_NE(
        burnix("--part TK10-B4 zav save --image app.bin q.zav --set WR_PROT=1 --steps program").err.find("warning:"),
        std::string::npos);
    EXPECT_EQ(burnix("--part TK10-B4 --json zav save --image app.bin r.zav --steps program").out.find("warnings"),
              std::string::npos);
}

}  // namespace

namespace {

// Every file of the table is read exactly or refused with its reason, by convert and by program alike.
TEST_F(Burnix, EveryCodeFileIsReadExactlyOrRefused)
{
    ASSERT_EQ(burnix("--simulate simulator reset --part TK60-A1").status, 0);
    for (const code_file_table::Case& c : code_file_table::cases()) {
        SCOPED_TRACE(c.name);
        file(c.name, c.content);
        const Result converted = burnix("--part TK60-A1 convert '" + c.name + "' out.bin");
        const Result programmed = burnix("--simulate --part TK60-A1 program '" + c.name + "'");
        if (c.words.empty()) {
            EXPECT_EQ(converted.status, 0) << converted.err;
            EXPECT_EQ(read("out.bin"), c.image);
            EXPECT_EQ(programmed.status, 0) << programmed.out << programmed.err;
            continue;
        }
        for (const Result* run : {&converted, &programmed}) {
            EXPECT_EQ(run->status, 65) << run->out << run->err;
            EXPECT_NE(run->err.find(c.name + ": " + c.words), std::string::npos) << run->err;
            EXPECT_NE(run->err.find(c.reason), std::string::npos) << run->err;
            EXPECT_EQ(run->out.find("Pass"), std::string::npos) << run->out;
        }
        fs::remove(dir_ / "out.bin");
    }
}

}  // namespace
