// A refused command line names what is wrong: the unknown word with the nearest valid one, the
// number with its range, the file that is no project; and --lang zh output speaks Chinese throughout.
#include "burnix_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Each case compares the whole first line of standard error, so anything more the message carries,
// such as the list of valid commands, has to come after a newline. A dropped or swapped letter
// gets a suggestion, and a two-word command is named whole. "frobnicate" is near no command, so
// its message stops after the quoted word.
TEST_F(Burnix, UnknownWordsAreNamedWithTheNearestValidOne)
{
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"prgram x.hex", "unknown command \"prgram\"; did you mean \"program\"?"},
        {"--simulate --part TK10-B4 porgram x.hex", "unknown command \"porgram\"; did you mean \"program\"?"},
        {"zav inf p.zav", "unknown command \"zav inf\"; did you mean \"zav info\"?"},
        {"offline donwload x.hex", "unknown command \"offline donwload\"; did you mean \"offline download\"?"},
        {"frobnicate", "unknown command \"frobnicate\""},
        {"program --adress 100 x.hex", "unknown option \"--adress\"; did you mean \"--address\"?"},
        {"--simulat program x.hex", "unknown option \"--simulat\"; did you mean \"--simulate\"?"},
        {"auto x.hex --serial-adress=3FFF0", "unknown option \"--serial-adress\"; did you mean \"--serial-address\"?"},
        {"zav", "\"zav\" needs a command: save, info, extract"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result run = burnix(c.arguments);
        EXPECT_EQ(run.status, 64);
        // When the error has no newline, find returns npos and substr keeps the whole text, so a
        // one-line message is compared as well.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("burnix: ") + c.message) << run.err;
    }
    // Without a near one, the valid ones are listed.
    EXPECT_NE(burnix("frobnicate").err.find("the commands: parts, check-id,"), std::string::npos);

    // With --json, the same refusal comes as one object whose message has no "burnix: " prefix,
    // unlike the text form on standard error.
    const nlohmann::json json = onlyObject(burnix("--json prgram x.hex"));
    EXPECT_EQ(json["exitCode"], 64);
    EXPECT_EQ(json["message"], "unknown command \"prgram\"; did you mean \"program\"?");
}

// The messages follow the option's base. Hexadecimal options (--serial-number, --sub-fw) give
// their maximum in hex, and decimal ones give lo..hi. A 20-digit value too large for any integer
// still gets the range rather than a parse error. A minus sign is "not a whole number". --writers
// starts its range at 1, not 0.
TEST_F(Burnix, NumbersOutOfRangeSayTheRange)
{
    file("app.bin", sample(256));
    // The status of this reset is not checked, since each case below is expected to be refused.
    burnix("--simulate simulator reset --part TK10-B4");
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"offline download app.bin --serial-number 100000000", "--serial-number 100000000: at most FFFFFFFF"},
        {"offline download app.bin --serial-number 12G", "--serial-number 12G: expected a hexadecimal number"},
        {"offline download app.bin --max-counter 65536", "--max-counter: 65536 is out of range 0..65535"},
        {"offline download app.bin --max-counter 99999999999999999999",
         "--max-counter: 99999999999999999999 is out of range 0..65535"},
        {"offline download app.bin --max-counter -1", "--max-counter: -1 is not a whole number 0..65535"},
        {"simulator reset --sub-fw 10000", "--sub-fw 10000: at most FFFF"},
        {"simulator reset --family 256", "--family: 256 is out of range 0..255"},
        {"simulator reset --writers 65", "--writers: 65 is out of range 1..64"},
        {"serials --serial-counter n.json --release 4294967296", "--release: 4294967296 is out of range 0..4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result run = burnix("--simulate --part TK10-B4 " + std::string(c.arguments));
        EXPECT_EQ(run.status, 64) << run.out;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // Leading zeros are decimal, not octal.
    const nlohmann::json download =
        onlyObject(burnix("--simulate --part TK10-B4 --json offline download app.bin --max-counter 010"));
    // "010" has to pass and be stored as ten; an octal reading would store 8.
    EXPECT_EQ(download["exitCode"], 0) << download;
    // offline info reads back what download stored, so this checks the value kept and not only
    // that it was accepted.
    EXPECT_EQ(onlyObject(burnix("--simulate --json offline info"))["maxCounter"], 10);
}

// A flash address is taken as an offset in the flash or as the address the chip maps it at: both put
// the bytes at the same place; anything beyond the flash is refused with the flash in both forms.
TEST_F(Burnix, FlashAddressesAreTakenInEitherForm)
{
    file("app.bin", sample(256));
    file("data.bin", sample(64));
    // Every call resets the simulator first, so the runs compared here each start from the same
    // blank chip; the result is the whole flash dump.
    const auto dumped = [&](const std::string& arguments) {
        EXPECT_EQ(burnix("--simulate simulator reset --part TK10-B4").status, 0);
        const Result run = burnix("--simulate --part TK10-B4 " + arguments);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(burnix("--simulate --part TK10-B4 dump flash.bin").status, 0);
        return read("flash.bin");
    };
    // 0x08000000 + 0x3FFF0 = 0x0803FFF0, so both forms name the same byte. Its 16-byte field ends
    // at offset 0x3FFFF, the last byte of the 0x40000-byte flash.
    const std::vector<uint8_t> offset =
        dumped("program app.bin --serial-address 3FFF0 --serial-string SN- --serial-counter a.json");
    const std::vector<uint8_t> address =
        dumped("program app.bin --serial-address 0x0803FFF0 --serial-string SN- --serial-counter b.json");
    ASSERT_EQ(offset.size(), 0x40000u);
    EXPECT_EQ(std::string(offset.begin() + 0x3FFF0, offset.begin() + 0x3FFF3), "SN-");
    EXPECT_EQ(offset, address);
    // Offset 20000 and address 0x08020000 name the same place in the IAP area.
    EXPECT_EQ(dumped("program data.bin --area iap --address 20000"),
              dumped("program data.bin --area iap --address 0x08020000"));

    for (const char* given : {"3FF00", "0x0803FF00"}) {
        const nlohmann::json json = onlyObject(
            burnix("--simulate --part TK10-B4 --json offline download app.bin --serial-string SN --serial-address " +
                   std::string(given)));
        // offline download touches no flash; its JSON reports the serial address as the offset
        // 0x3FF00, whichever form was given.
        EXPECT_EQ(json["serialAddress"], 0x3FF00) << given;
    }

    // 40000 is one past the last offset, 3FFFF, and 0x07FFFFFF is one below the flash base.
    // 0x0803FFF8 starts inside the flash, but its 16-byte field runs to 0x08040007, 8 bytes past
    // the end.
    const struct {
        const char* arguments;
        const char* says;
    } refused[] = {
        {"program app.bin --serial-address 40000 --serial-counter c.json",
         "--serial-address 0x40000: outside the TK10-B4's flash: give an offset 0..3FFFF or an address "
         "0x08000000..0x0803FFFF"},
        {"program app.bin --serial-address 0x08040000 --serial-counter c.json", "outside the TK10-B4's flash"},
        {"program app.bin --serial-address 0x0803FFF8 --serial-counter c.json",
         "the 16-byte field (0x0803FFF8..0x08040007) must lie in the TK10-B4's flash (0x08000000..0x0803FFFF)"},
        {"program data.bin --area iap --address 0x07FFFFFF", "--address 0x07FFFFFF: outside the TK10-B4's flash"},
        {"program data.bin --area iap --address 123456789", "--address 123456789: outside the TK10-B4's flash"},
        {"offline download app.bin --serial-address 0x08040000", "--serial-address 0x08040000: outside"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.arguments);
        const Result run = burnix("--simulate --part TK10-B4 " + std::string(c.arguments));
        EXPECT_EQ(run.status, 64) << run.out;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

// fw.zav holds the same Intel HEX as fw.hex, and tiny.zav holds one byte. All three are refused
// with status 15, so the test requires the refusal to come from the content and not the extension.
TEST_F(Burnix, ProjectsShowTheirStepsAndOtherFilesAreNoProjects)
{
    const std::string hex = intelHex(sample(300));
    file("fw.hex", bytesOf(hex));
    file("fw.zav", bytesOf(hex));  // a code file under a project's name
    file("tiny.zav", {0x01});
    burnix("--simulate simulator reset");
    for (const char* name : {"fw.hex", "fw.zav", "tiny.zav"}) {
        SCOPED_TRACE(name);
        const Result run = burnix("--simulate zav info " + std::string(name));
        EXPECT_EQ(run.status, 15) << run.out;
        EXPECT_NE(run.err.find("not a project file"), std::string::npos) << run.err;
    }
    const nlohmann::json refused = onlyObject(burnix("--simulate --json zav info fw.hex"));
    // rfind with position 0 is a starts-with test: the detail must begin with the phrase.
    EXPECT_EQ(refused["detail"].get<std::string>().rfind("not a project file", 0), 0u) << refused;

    // The steps are given as verify,program but shown as program, verify, so the test expects them
    // listed in a fixed order, the same one the help text below uses, not in the order typed.
    ASSERT_EQ(burnix("--simulate zav save p.zav --image fw.hex --steps verify,program").status, 0);
    EXPECT_NE(burnix("--simulate zav info p.zav").out.find("\n  Auto steps       program, verify (0C)\n"),
              std::string::npos);
    const nlohmann::json info = onlyObject(burnix("--simulate --json zav info p.zav"));
    EXPECT_EQ(info["autoSteps"], nlohmann::json::array({"program", "verify"}));
    // The mask shown in hex in the text form is a plain number in JSON; both have to be 0x0C.
    EXPECT_EQ(info["autoStepMask"], 0x0C);

    const Result help = burnix("zav save --help");
    EXPECT_NE(help.out.find("whole-chip-erase, erase, blank-check, program, verify, write-options"), std::string::npos)
        << help.out;
}

// The start and end lines keep their "000 - " and arrow layout, and only the words change.
TEST_F(Burnix, ChineseAutoOutputHasNoEnglishWords)
{
    file("app.bin", sample(500));
    burnix("--simulate simulator reset");
    const Result run = burnix("--simulate --lang zh auto app.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "000 - 自动 ======>开始");
    EXPECT_NE(run.out.find("\n         自动 ======>结束\n"), std::string::npos) << run.out;
    // find is case-sensitive, so the test looks for these capitalised forms only.
    for (const char* english : {"Start", "End", "Auto", "Pass", "Program", "Verify"})
        EXPECT_EQ(run.out.find(english), std::string::npos) << english << " in\n" << run.out;
}

}  // namespace
