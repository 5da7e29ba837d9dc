// Never a false Pass: every input is checked before it reaches the writer, and every outcome, good or
// bad, is said exactly (one JSON object with --json).
#include "burnix_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// How far the simulated writer's target holds anything but erased flash.
std::string programmedUpTo(const Result& show) { return nlohmann::json::parse(show.out)["target"]["programmedUpTo"]; }

// Each case file goes through program, verify and auto, and each must exit 65, give its reason on
// stderr and never print Pass. The --json form then must carry the same reason and the damaged
// line. Convert must refuse it too and write no out.bin. The last check reads the simulator's
// target to show that none of these runs wrote anything.
TEST_F(Burnix, DamagedAndForeignFilesNeverReachTheWriter)
{
    std::string hex = intelHex(sample(48));  // records on lines 2, 3 and 4
    std::string damaged = hex;
    damaged[damaged.find('\n', damaged.find('\n') + 1) - 1] ^= 0x01;  // the checksum of line 2, the first data
    const std::string onlyLine = ":10000000000102030405060708090A0B0C0D0E0F77\n";
    file("mid.hex", bytesOf(damaged));
    file("only.hex", bytesOf(onlyLine));
    file("empty.hex", {});
    file("empty.bin", {});
    file("hello", bytesOf("hello\n"));
    file("eof.hex", bytesOf(":00000001FF\n"));
    file("bad.s19", bytesOf("S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F75\nS9030000FC\n"));
    file("outside.elf", elfImage(0x20000000, sample(256)));
    const std::vector<uint8_t> elf = elfImage(0x08000000, sample(256));
    // Only the first 60 bytes of a valid image are kept, so the file is damaged but no line number
    // is reported.
    file("cut.elf", std::vector<uint8_t>(elf.begin(), elf.begin() + 60));

    const struct {
        const char* name;
        const char* words;
        size_t line;  // of the damage, 0 where none is reported
    } cases[] = {
        {"mid.hex", "File is damaged", 2},   {"only.hex", "File is damaged", 1},
        {"empty.hex", "No data in file", 0}, {"empty.bin", "No data in file", 0},
        {"hello", "No data in file", 0},     {"eof.hex", "No data in file", 0},
        {"bad.s19", "File is damaged", 2},   {"outside.elf", "Data outside flash", 0},
        {"cut.elf", "File is damaged", 0},
    };
    // Resetting first makes the target's programmedUpTo start from nothing, so the check after the
    // loop shows what these refused runs wrote.
    burnix("--simulate simulator reset --part TK10-B4");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string command : {"program", "verify", "auto"}) {
            const Result run = burnix("--simulate --part TK10-B4 " + command + " " + c.name);
            EXPECT_EQ(run.status, 65) << run.out << run.err;
            EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("Pass"), std::string::npos) << run.out;
        }
        const nlohmann::json json =
            onlyObject(burnix("--simulate --part TK10-B4 --json program " + std::string(c.name)));
        EXPECT_EQ(json["exitCode"], 65);
        // The exit status and the result code differ: 65 is the process status, while 102 is the
        // result field that every failed or refused outcome here carries.
        EXPECT_EQ(json["result"], 102);
        EXPECT_EQ(json["message"], c.words);
        EXPECT_EQ(json["file"], c.name);
        // Only cases whose line is nonzero check damage.line. The others, such as no data or data
        // outside flash, are not asked to report one.
        if (c.line) {
            EXPECT_EQ(json["damage"]["line"], c.line);
        }

        // No case ever creates out.bin, so the exists check holds after every case, not just the
        // first.
        const Result convert = burnix(std::string("convert ") + c.name + " out.bin");
        EXPECT_EQ(convert.status, 65) << convert.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
    }
    // A value of 0x00000000 means no byte of the target holds anything but erased flash after all
    // the refused program, verify and auto runs.
    EXPECT_EQ(programmedUpTo(burnix("--simulate simulator show")), "0x00000000") << "nothing reached the writer";
}

// The same 5000 bytes are fed in as ELF and, where objcopy is on the PATH, as S-records, both at
// 0x08000000. Each must land at the start of flash and convert back to the raw image.
TEST_F(Burnix, SRecordsAndElfFilesProgramTheirBytesAtTheirAddresses)
{
    const std::vector<uint8_t> image = sample(5000);
    file("app.bin", image);
    file("app.elf", elfImage(0x08000000, image));
    std::vector<std::string> inputs = {"app.elf"};
    // The shell's command -v exits 0 only when objcopy is found, so without it only the ELF input
    // is tried.
    if (std::system("command -v objcopy >/dev/null 2>&1") == 0) {
        ASSERT_EQ(std::system(("cd '" + dir_.string() +
                               "' && objcopy -I binary -O srec --change-addresses 0x08000000 app.bin app.s19 && "
                               "cp app.s19 app.hex")
                                  .c_str()),
                  0);
        inputs.push_back("app.s19");
        inputs.push_back("app.hex");  // the content decides, not the name
    }
    burnix("--simulate simulator reset --part TK60-A1");
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        // The chip is erased before each input, so bytes left by the previous input cannot make
        // this one pass or fail.
        ASSERT_EQ(burnix("--simulate --part TK60-A1 whole-chip-erase").status, 0);
        const Result run = burnix("--simulate --part TK60-A1 --json program " + input);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(onlyObject(run)["codeLength"], 5000);
        ASSERT_EQ(burnix("--simulate --part TK60-A1 dump flash.bin").status, 0);
        const std::vector<uint8_t> flash = read("flash.bin");
        // Only the first 5000 bytes of the dump are compared, so the dump can be longer than the
        // image.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        const nlohmann::json converted = onlyObject(burnix("--json convert " + input + " out.bin"));
        EXPECT_EQ(read("out.bin"), image);
        // The format name comes from the content, so app.hex, which holds S-records, reports srec.
        EXPECT_EQ(converted["format"], input == "app.elf" ? "elf" : "srec");
    }
    // A forced format wins over the content: the S-record text itself, as raw bytes.
    if (inputs.size() > 1) {
        // With --format bin the S-record text is copied byte for byte instead of being parsed.
        ASSERT_EQ(burnix("convert app.s19 raw.bin --format bin").status, 0);
        EXPECT_EQ(read("raw.bin"), read("app.s19"));
    }
}

TEST_F(Burnix, AProjectIsOneTruth)
{
    file("app.bin", sample(4000));
    ASSERT_EQ(burnix("--part TK10-B4 zav save p.zav --image app.bin").status, 0);
    burnix("--simulate simulator reset --part TK10-B4");

    // The project was saved for TK10-B4, so a --part of TK60-A1 is refused with 64, and the
    // message names both parts.
    Result run = burnix("--simulate --part TK60-A1 auto p.zav");
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find("TK10-B4"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TK60-A1"), std::string::npos) << run.err;
    EXPECT_EQ(burnix("--simulate auto p.zav --steps program").status, 64);
    EXPECT_EQ(burnix("--simulate --part TK10-B4 program p.zav").status, 0) << "the project's own part is fine";

    // The serial number goes to the last 16 bytes of the project's part, not of the default part.
    run = burnix("--simulate --json offline download p.zav --serial-string LOT7-");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The test expects 0x3FFF0, which is 0x40000 - 16. That places the serial number in the last
    // 16 bytes of flash for a TK10-B4 that ends at 0x40000.
    EXPECT_EQ(onlyObject(run)["serialAddress"], 0x40000 - 16);
    EXPECT_EQ(onlyObject(run)["part"], "TK10-B4");
}

// A project file names its part by product code, which the TK60-A2..A6 share: one saved for the
// A4 reads back as the A2. A --part naming a part of that code is the part meant, the project's
// options kept; a part of another code is still refused.
TEST_F(Burnix, APartSharingTheProjectsProductCodeIsThePartMeant)
{
    file("app.bin", sample(3000));
    ASSERT_EQ(burnix("--part TK60-A4 zav save p.zav --image app.bin --set nRST_STOP=1").status, 0);
    burnix("--simulate simulator reset --part TK60-A4");
    struct Case {
        const char* part;  // "" no --part
        int status;
        const char* used;
        int bodyIndex;
    };
    // Each case gives the --part passed, the status expected, the part the run reports (nullptr
    // when refused) and the bodyIndex that zav info reports. The lowercase tk60-a6 shows that the
    // name is matched in any case.
    const Case cases[] = {
        {"TK60-A4", 0, "TK60-A4", 7}, {"tk60-a6", 0, "TK60-A6", 9}, {"TK60-A2", 0, "TK60-A2", 5},
        {"", 0, "TK60-A2", 5},        {"TK60-A1", 64, nullptr, 0},  {"TK10-B4", 64, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        // *c.part is false only for the empty string, and then no --part flag is passed at all.
        const std::string part = *c.part ? std::string("--part ") + c.part + " " : "";
        const Result program = burnix("--simulate --json " + part + "program p.zav");
        EXPECT_EQ(program.status, c.status) << program.out << program.err;
        if (!c.used) {
            // The refusal is read from stdout because with --json the one object goes there, and
            // it names the part the file reads back as, TK60-A2.
            EXPECT_NE(program.out.find("is a project for the TK60-A2"), std::string::npos) << program.out;
            continue;
        }
        EXPECT_EQ(onlyObject(program)["part"], c.used);
        const Result info = burnix("--json " + part + "zav info p.zav");
        ASSERT_EQ(info.status, 0) << info.err;
        const nlohmann::json loaded = onlyObject(info);
        EXPECT_EQ(loaded["part"], c.used);
        EXPECT_EQ(loaded["bodyIndex"], c.bodyIndex);
        // The option saved with the TK60-A4 project stays 1 whichever part of the shared product
        // code is used.
        EXPECT_EQ(loaded["options"]["nRST_STOP"], 1);
    }
}

TEST_F(Burnix, JsonIsOneObjectForEveryOutcome)
{
    file("app.bin", sample(100));
    ASSERT_EQ(burnix("zav save p.zav --image app.bin").status, 0);
    std::string damaged = intelHex(sample(16));
    damaged[damaged.find('\n') + 3] = 'G';
    file("damaged.hex", bytesOf(damaged));
    // A chip ID of 12345678 is not the TK10-B1's 30298016, so check-id fails with status 9.
    burnix("--simulate simulator reset --chip-id 12345678");
    const struct {
        std::string arguments;
        int status;
        std::string command;
        std::string detail;  // a piece of the reason
    } cases[] = {
        {"--json program", 64, "program", ""},
        {"--json frobnicate", 64, "", ""},
        {"--json --part TK99 check-id", 64, "check-id", "TK10-B1"},
        {"--json --simulate program missing.hex", 66, "program", "No such file"},
        {"--json --simulate program damaged.hex", 65, "program", "line 2"},
        {"--json --simulate dump /nonexistent/x.bin", 73, "dump", "No such file"},
        {"--json zav extract p.zav /nonexistent/x", 73, "zav extract", "No such file"},
        {"--json zav extract p.zav p.zav", 73, "zav extract", "input"},
        {"--json convert app.bin app.bin", 73, "convert", "input"},
        {"--json --simulate auto app.bin --steps ,", 64, "auto", ""},
        {"--json --simulate auto app.bin --steps program,dance", 64, "auto", ""},
        {"--json --simulate check-id", 9, "check-id", "another chip ID than the TK10-B1's 30298016"},
        {"--json doctor", 1, "doctor", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result run = burnix(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        const nlohmann::json json = onlyObject(run);
        EXPECT_EQ(json["exitCode"], c.status);
        EXPECT_EQ(json["command"], c.command);
        // Result 101 means pass, so no case, not even a usage error or doctor, may carry it.
        EXPECT_NE(json["result"], 101);
        EXPECT_NE(json["message"], "Pass");
        EXPECT_FALSE(json["message"].get<std::string>().empty());
        if (!c.detail.empty()) {
            EXPECT_NE(json.value("detail", "").find(c.detail), std::string::npos) << json.dump();
        }
    }
    // Extract onto its own input and convert onto its own input are both refused, so p.zav still
    // reports its 100 bytes and app.bin is unchanged.
    EXPECT_EQ(nlohmann::json::parse(burnix("--json zav info p.zav").out)["codeLength"], 100) << "p.zav is intact";
    EXPECT_EQ(read("app.bin"), sample(100));

    // A value the engine does not know in BURNIX_WRITER is no quiet fallback to USB.
    const Result unknown = burnix("-c 'BURNIX_WRITER=simulater exec \"$0\" --json check-id'", true);
    EXPECT_EQ(unknown.status, 64);
    EXPECT_NE(onlyObject(unknown)["message"].get<std::string>().find("simulator, none"), std::string::npos);
}

TEST_F(Burnix, CodePageStringsBecomeValidJson)
{
    file("app.bin", sample(64));
    ASSERT_EQ(burnix("zav save p.zav --image app.bin --customer-string ACME").status, 0);
    // Put a GBK customer name (公司) where ACME stands and mend the footer's byte sum.
    std::vector<uint8_t> project = read("p.zav");
    // The last two bytes give the footer length big-endian, so bytes 0x01 0x20 would mean a footer
    // of 288 bytes ending at the file's end.
    const size_t footer = (size_t(project[project.size() - 2]) << 8) | project.back();
    // The search covers only the footer, and the end at begin+4 leaves out the string literal's
    // NUL.
    const auto at = std::search(project.end() - static_cast<long>(footer), project.end(), std::begin("ACME"),
                                std::begin("ACME") + 4);
    ASSERT_NE(at, project.end());
    const uint8_t gbk[] = {0xB9, 0xAB, 0xCB, 0xBE};
    std::copy(std::begin(gbk), std::end(gbk), at);
    const size_t end = project.size();
    uint32_t sum = 0;
    // The sum covers every footer byte but the two that hold it, end-4 and end-3, and only its low
    // 16 bits are stored, high byte first.
    for (size_t i = end - footer; i < end; ++i)
        if (i != end - 4 && i != end - 3) sum += project[i];
    project[end - 4] = static_cast<uint8_t>(sum >> 8);
    project[end - 3] = static_cast<uint8_t>(sum);
    file("gbk.zav", project);

    // With the C locale and an empty code page, bytes beyond ASCII are written as \xHH text, so
    // the JSON stays valid.
    const Result plain = burnix("-c 'LC_ALL=C BURNIX_CODEPAGE= exec \"$0\" --json zav info gbk.zav'", true);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(onlyObject(plain)["customerString"], "\\xB9\\xAB\\xCB\\xBE");
    const Result gbkPage = burnix("-c 'BURNIX_CODEPAGE=GBK exec \"$0\" --json zav info gbk.zav'", true);
    ASSERT_EQ(gbkPage.status, 0) << gbkPage.err;
    EXPECT_EQ(onlyObject(gbkPage)["customerString"], "公司");
}

TEST_F(Burnix, OptionsWriteChangesOnlyTheNamedOptions)
{
    burnix("--simulate simulator reset --part TK60-A1");
    const std::string part = "--simulate --part TK60-A1 ";
    ASSERT_EQ(burnix(part + "options write --set WR_PROT=1").status, 0);
    // Option names are matched in any case. This second write keeps the WR_PROT=1 set by the
    // first.
    ASSERT_EQ(burnix(part + "options write --set nrst_stop=1").status, 0);
    nlohmann::json options = onlyObject(burnix(part + "--json options read"))["options"];
    EXPECT_EQ(options["WR_PROT"], 1);
    EXPECT_EQ(options["nRST_STOP"], 1);

    // --defaults first puts every option back to its default, which is why WR_PROT and nRST_STOP
    // read 0 again.
    ASSERT_EQ(burnix(part + "options write --defaults --set WDG_SW=0").status, 0);
    options = onlyObject(burnix(part + "--json options read"))["options"];
    EXPECT_EQ(options["WR_PROT"], 0);
    EXPECT_EQ(options["nRST_STOP"], 0);
    EXPECT_EQ(options["WDG_SW"], 0);
    // A write with neither --set nor --defaults changes nothing and is refused as a usage error.
    EXPECT_EQ(burnix(part + "options write").status, 64) << "nothing to change";
}

// Read protection written as a project's option survives the project file, the off-line download
// and the stand-alone cycle.
TEST_F(Burnix, ReadProtectionSurvivesProjectsAndStandAloneProduction)
{
    file("app.bin", sample(1000));
    ASSERT_EQ(burnix("--part TK60-A1 zav save p.zav --image app.bin --set RDP=1 "
                     "--steps whole-chip-erase,program,verify,write-options")
                  .status,
              0);
    EXPECT_EQ(onlyObject(burnix("--json zav info p.zav"))["options"]["RDP"], 1);
    burnix("--simulate simulator reset --part TK60-A1");
    ASSERT_EQ(burnix("--simulate offline download p.zav").status, 0);
    EXPECT_EQ(onlyObject(burnix("--simulate --json offline info"))["options"]["RDP"], 1);
    // Pressing the simulated button runs the stand-alone cycle from the off-line download, whose
    // write-options step locks the target.
    ASSERT_EQ(burnix("--simulate simulator press").status, 0);
    EXPECT_EQ(nlohmann::json::parse(burnix("--simulate simulator show").out)["target"]["locked"], true);
}

TEST_F(Burnix, ProgrammingWithoutAnEraseFailsVerify)
{
    std::vector<uint8_t> first = sample(300), second = sample(300);
    // Every byte of the second image is the bitwise complement of the first, so no byte of the two
    // images is equal.
    for (uint8_t& b : second) b = static_cast<uint8_t>(~b);
    file("first.bin", first);
    file("second.bin", second);
    burnix("--simulate simulator reset --part TK10-B1");
    ASSERT_EQ(burnix("--simulate program first.bin").status, 0);
    ASSERT_EQ(burnix("--simulate program second.bin").status, 0);
    // The second program reports success, yet without an erase in between verify finds the target
    // differs from second.bin and returns 2.
    EXPECT_EQ(burnix("--simulate verify second.bin").status, 2);
    const Result run = burnix("--simulate auto second.bin --steps PROGRAM,Verify");  // any case
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Verify =>Fail"), std::string::npos) << run.out;
    // With erase first the same image programs and verifies, so the failure above comes from the
    // missing erase.
    EXPECT_EQ(burnix("--simulate auto second.bin --steps erase,program,verify").status, 0);
}

}  // namespace
