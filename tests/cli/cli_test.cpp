// The burnix program as a user runs it: separate processes over the simulated writer, whose state
// carries from one to the next.
#include "burnix_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Every burnix call is a separate process. Only the simulated writer's state in the scratch folder
// links one step to the next, for example the flash programmed here and then verified, dumped and
// erased.
TEST_F(Burnix, TheDailyJobInSeparateProcesses)
{
    const std::vector<uint8_t> image = sample(3000);
    const std::string hex = intelHex(image);
    file("app.HEX", std::vector<uint8_t>(hex.begin(), hex.end()));

    // After this reset, the later runs give no --part.
    ASSERT_EQ(burnix("--simulate simulator reset --part TK10-B1").status, 0);
    Result run = burnix("--simulate program app.HEX");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("000 - Program =>Pass   ["), std::string::npos) << run.out;
    EXPECT_EQ(burnix("--simulate verify app.HEX").status, 0);

    ASSERT_EQ(burnix("--simulate dump flash.bin").status, 0);
    const std::vector<uint8_t> dumped = read("flash.bin");
    // The dump covers the part's whole flash, 0x18000 bytes. Only its first 3000 bytes are
    // compared with the image.
    ASSERT_EQ(dumped.size(), 0x18000u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), dumped.begin()));

    run = burnix("--simulate blank-check");
    // A failed blank check exits with status 2 and still prints its result line.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Blank Check =>Fail"), std::string::npos);
    EXPECT_EQ(burnix("--simulate whole-chip-erase").status, 0);
    EXPECT_EQ(burnix("--simulate blank-check").status, 0);

    // Setting LOCK makes check-id exit 10 with "ID Locked". A whole-chip erase clears the lock, as
    // the LOCK of 0 in the next options read shows.
    EXPECT_EQ(burnix("--simulate options write --set LOCK=1").status, 0);
    run = burnix("--simulate check-id");
    EXPECT_EQ(run.status, 10);
    EXPECT_NE(run.out.find("Check ID =>ID Locked"), std::string::npos);
    EXPECT_EQ(burnix("--simulate whole-chip-erase").status, 0);
    EXPECT_EQ(burnix("--simulate check-id").status, 0);
    const nlohmann::json options = nlohmann::json::parse(burnix("--simulate --json options read").out);
    EXPECT_EQ(options["options"]["LOCK"], 0);
    // The JSON result of this passing run is 101, while the process exit status is 0.
    EXPECT_EQ(options["result"], 101);
}

TEST_F(Burnix, AutoRunsTheChosenStepsInOrderAndStopsAtAFailure)
{
    file("app.bin", sample(500));
    burnix("--simulate simulator reset --part TK60-A1");
    Result run = burnix("--simulate --part TK60-A1 auto app.bin");
    EXPECT_EQ(run.status, 0) << run.err;
    // The first line is the Start header. Each step follows on a line indented by seven spaces,
    // and the run ends with the End line.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "000 - Auto ======>Start");
    for (const char* step : {"WholeChip Erase", "Blank Check", "Program", "Verify", "Write Options"})
        EXPECT_NE(run.out.find(std::string("\n       ") + step + " =>Pass"), std::string::npos) << step;
    EXPECT_NE(run.out.find("\n         Auto ======>End\n"), std::string::npos);

    // Blank check on the programmed part fails: nothing after it runs.
    run = burnix("--simulate --part TK60-A1 auto app.bin --steps verify,blank-check,program");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Blank Check =>Fail"), std::string::npos);
    EXPECT_EQ(run.out.find("Program =>"), std::string::npos);
    EXPECT_EQ(run.out.find("Verify =>"), std::string::npos);

    const nlohmann::json json =
        nlohmann::json::parse(burnix("--simulate --part TK60-A1 --json auto app.bin --steps erase,program,verify").out);
    // In JSON each step is named by its --steps word and also given a display label, e.g. "erase"
    // labelled "Erase".
    EXPECT_EQ(json["result"], 101);
    ASSERT_EQ(json["steps"].size(), 3u);
    EXPECT_EQ(json["steps"][0]["step"], "erase");
    EXPECT_EQ(json["steps"][0]["label"], "Erase");
    EXPECT_EQ(json["command"], "auto");
}

TEST_F(Burnix, RefusalsHaveTheirOwnExitStatus)
{
    // big.bin is one byte over 0x18000. In the address case below, 0x16C01 + 0x1400 = 0x18001,
    // which likewise ends one byte past the flash.
    file("big.bin", std::vector<uint8_t>(0x18001, 1));
    file("fits.bin", std::vector<uint8_t>(0x1400, 1));
    burnix("--simulate simulator reset");
    const struct {
        const char* arguments;
        int status;
        const char* message;
    } cases[] = {
        {"--simulate program big.bin", 65, "File is too large !"},
        {"--simulate program fits.bin --area iap", 0, ""},
        {"--simulate program fits.bin --area iap --address 16C01", 65, "File is too large !"},
        {"--simulate program missing.hex", 66, "Open file error"},
        {"--simulate --lang zh program missing.hex", 66, "开启文件错误"},
        {"--simulate --part TK99 check-id", 64, "unknown part"},
        {"--simulate options write --set NOPE=1", 64, "has no option"},
        {"--simulate auto fits.bin --steps dance", 64, "--steps"},
        {"frobnicate", 64, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result run = burnix(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // The rows with an empty message only check the status, because finding "" always
        // succeeds.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST_F(Burnix, WriterFaultsReachTheOperatorInTheirLanguage)
{
    // --no-target simulates a writer with no chip answering. The failure comes back as status 23
    // with the report line in Chinese.
    burnix("--simulate simulator reset --no-target");
    Result run = burnix("--simulate --lang zh check-id");
    EXPECT_EQ(run.status, 23);
    EXPECT_NE(run.out.find("000 - ID检测 =>蕊片无反应   ["), std::string::npos) << run.out;

    // An old sub-MCU firmware: No (given, or nobody at a terminal to ask) keeps it; Yes updates it.
    burnix("--simulate simulator reset --sub-fw 0100");
    // The simulator starts with sub-MCU firmware 0100. Standard input is /dev/null, so without
    // --yes the update is declined and the run exits 6.
    EXPECT_EQ(burnix("--simulate --no erase").status, 6);
    run = burnix("--simulate erase");
    EXPECT_EQ(run.status, 6);
    EXPECT_NE(run.out.find("Update FW user cancel"), std::string::npos);
    EXPECT_EQ(burnix("--simulate --yes erase").status, 0);
    // After the --yes run the simulator reports the updated firmware 0x0104.
    EXPECT_EQ(nlohmann::json::parse(burnix("--simulate --json simulator show").out)["subFirmware"], "0x0104");
}

TEST_F(Burnix, ConvertWritesTheFlatImage)
{
    // 70000 bytes go beyond one 64 KiB window, so the file must switch address windows partway
    // through.
    const std::vector<uint8_t> image = sample(70000);  // crosses a 64 KiB window
    std::string hex = intelHex(std::vector<uint8_t>(image.begin(), image.begin() + 65536));
    // The end-of-file record is cut from the first part. A type-4 record then sets the upper
    // address to 0x0801; its checksum 0xF1 is 0x100 minus (0x02+0x04+0x08+0x01 = 0x0F).
    hex.erase(hex.rfind(":00000001FF"));
    hex += ":020000040801F1\n";
    const std::string rest = intelHex(std::vector<uint8_t>(image.begin() + 65536, image.end()));
    // The second part's own leading type-4 record (for 0x0800) is skipped. Its data records
    // restart at offset 0, now inside the 0x0801 window.
    hex += rest.substr(rest.find('\n') + 1);
    file("in.hex", std::vector<uint8_t>(hex.begin(), hex.end()));
    const Result run = burnix("--json convert in.hex out.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read("out.bin"), image);
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["codeLength"], 70000);
    // codeChecksum is the sum of all bytes kept to 16 bits.
    EXPECT_EQ(json["codeChecksum"], std::accumulate(image.begin(), image.end(), 0u) & 0xFFFF);
}

TEST_F(Burnix, DoctorExplainsAMissingWriter)
{
    const Result run = burnix("doctor");
    // With no writer attached, doctor exits 1 and explains what it looked for.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("No HID device with vendor ID"), std::string::npos) << run.out;
}

}  // namespace

namespace {

TEST_F(Burnix, ProjectsSaveReloadAndRefuseDamage)
{
    file("app.bin", sample(3000));
    Result run = burnix(
        "--part TK60-A3 --json zav save p.zav --image app.bin --set nRST_STOP=1 --steps erase,program "
        "--customer-string ACME");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json saved = nlohmann::json::parse(run.out);

    run = burnix("--json zav info p.zav");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json loaded = nlohmann::json::parse(run.out);
    EXPECT_EQ(loaded["part"], "TK60-A2");  // the first part with the same product code
    for (const char* field : {"codeLength", "codeChecksum", "codeFileName", "optionFlags", "autoStepMask",
                              "ispCodeChoice", "customerId", "customerString", "randomKey", "atpgKey", "saveTime"})
        EXPECT_EQ(loaded[field], saved[field]) << field;
    EXPECT_EQ(loaded["options"]["nRST_STOP"], 1);
    // These are the format and engine version numbers a saved project reports.
    EXPECT_EQ(loaded["zavFormat"], 0x0302);
    EXPECT_EQ(loaded["zavEngineVersion"], 0x0102);

    ASSERT_EQ(burnix("zav extract p.zav back.bin").status, 0);
    EXPECT_EQ(read("back.bin"), sample(3000));

    // One changed code byte, one changed footer byte, a truncated file and garbage.
    std::vector<uint8_t> project = read("p.zav");
    // Each damaged copy flips the low bit of one byte and leaves the rest of the project as saved.
    auto changed = [&](size_t at) {
        std::vector<uint8_t> copy = project;
        copy[at] ^= 0x01;
        return copy;
    };
    file("code.zav", changed(10));
    file("footer.zav", changed(3000 + 20));
    file("short.zav", std::vector<uint8_t>(project.begin(), project.end() - 7));
    file("tiny.zav", {0x01});
    file("garbage.zav", sample(5000));
    // A changed code byte is reported as a checksum error with status 16. The other damage cases
    // give 15, and a missing file gives 66.
    const std::pair<const char*, int> cases[] = {{"code.zav", 16}, {"footer.zav", 15},  {"short.zav", 15},
                                                 {"tiny.zav", 15}, {"garbage.zav", 15}, {"none.zav", 66}};
    for (const auto& [name, status] : cases) {
        run = burnix(std::string("zav info ") + name);
        EXPECT_EQ(run.status, status) << name << run.out << run.err;
    }
    EXPECT_NE(burnix("zav info code.zav").err.find("ZAV buffer checksum error"), std::string::npos);
}

TEST_F(Burnix, ProgramAndAutoTakeTheProjectsPartOptionsAndSteps)
{
    file("app.bin", sample(2000));
    ASSERT_EQ(burnix("--part TK60-A1 zav save p.zav --image app.bin --steps whole-chip-erase,program,verify").status,
              0);
    burnix("--simulate simulator reset --part TK60-A1");
    // The project supplies the part and the steps. Blank Check is not among the saved steps, so it
    // never appears.
    const Result run = burnix("--simulate auto p.zav");  // no --part: the project says TK60-A1
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("       Verify =>Pass"), std::string::npos);
    EXPECT_EQ(run.out.find("Blank Check"), std::string::npos);
    EXPECT_EQ(burnix("--simulate verify p.zav").status, 0);
    // --area iap is refused as a usage error when the image comes from a project.
    EXPECT_EQ(burnix("--simulate program p.zav --area iap").status, 64);
}

TEST_F(Burnix, StandAloneProductionCountsAndStepsTheSerialNumber)
{
    burnix("--simulate simulator reset --part TK10-B2");
    // Before anything has been downloaded, offline info exits 22 with "Info is empty".
    Result run = burnix("--simulate offline info");
    EXPECT_EQ(run.status, 22);
    EXPECT_NE(run.out.find("Info is empty"), std::string::npos);

    file("app.hex", [] {
        const std::string hex = intelHex(sample(4000));
        return std::vector<uint8_t>(hex.begin(), hex.end());
    }());
    // The serial number is read as hexadecimal: "1000" comes back as 0x1000. Each press then takes
    // one number and counts one cycle.
    run = burnix(
        "--simulate --part TK10-B2 offline download app.hex --max-counter 3 --serial-string LOT7- "
        "--serial-number 1000 --auto-increment");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(burnix("--simulate simulator press").status, 0);
    EXPECT_EQ(burnix("--simulate simulator press").status, 0);

    const nlohmann::json info = nlohmann::json::parse(burnix("--simulate --json offline info").out);
    EXPECT_EQ(info["part"], "TK10-B2");
    EXPECT_EQ(info["currentCounter"], 2);
    EXPECT_EQ(info["maxCounter"], 3);
    EXPECT_EQ(info["serialNumber"], 0x1000);
    EXPECT_EQ(info["currentNumber"], 0x1002);
    EXPECT_EQ(info["serialString"], "LOT7-");
    EXPECT_EQ(info["codeLength"], 4000);

    // The target carries the serial number of the last cycle in the last 16 bytes of flash.
    ASSERT_EQ(burnix("--simulate --part TK10-B2 dump flash.bin").status, 0);
    const std::vector<uint8_t> flash = read("flash.bin");
    // The second press used 0x1001, so the last 16 bytes are "LOT7-" padded with 0xFF to 12 bytes,
    // then 01 10 00 00, which is 0x1001 little-endian. The next number, 0x1002, is what info
    // reports as current.
    const std::vector<uint8_t> serial(flash.end() - 16, flash.end());
    EXPECT_EQ(serial, (std::vector<uint8_t>{'L', 'O', 'T', '7', '-', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
                                            0x10, 0, 0}));

    EXPECT_EQ(burnix("--simulate simulator press").status, 0);
    // The third press still passes at counter 3. The fourth is refused because maxCounter is 3.
    EXPECT_NE(burnix("--simulate simulator press").status, 0);  // the counter has reached 3
}

}  // namespace

namespace {

// Every file the program writes goes beside its target first: a write that fails (a full disk, a
// folder that is not there) leaves the old file as it was and says why.
TEST_F(Burnix, AFailedWriteKeepsTheOldFile)
{
    // The output is large enough to pass the file-size limit set below.
    const std::string hex = intelHex(sample(70000));
    file("big.hex", std::vector<uint8_t>(hex.begin(), hex.end()));
    file("app.bin", sample(100));
    const std::vector<uint8_t> old = sample(10);
    burnix("--simulate simulator reset");
    const std::vector<std::pair<std::string, std::string>> writers = {
        {"convert big.hex out.bin", "out.bin"},
        {"--simulate dump out.bin", "out.bin"},
        {"zav save out.zav --image big.hex", "out.zav"},
    };
    for (const auto& [arguments, output] : writers) {
        SCOPED_TRACE(arguments);
        file(output, old);
        // A disk that is full after 8 KiB (the size limit stands in for it).
        const Result full = burnix("-c 'trap \"\" XFSZ; ulimit -f 16; exec \"$0\" " + arguments + "' ", true);
        EXPECT_NE(full.status, 0);
        const std::string said = full.out + full.err;
        EXPECT_TRUE(said.find("File too large") != std::string::npos ||
                    said.find("Open file error") != std::string::npos)
            << said;
        EXPECT_EQ(read(output), old) << "the old file is untouched";
        EXPECT_TRUE(fs::exists(dir_ / output));
        // A temporary would be a hidden name beginning with "." plus the output name. None may
        // remain after the failed write.
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().rfind("." + output, 0), std::string::npos)
                << "a temporary was left behind: " << entry.path();
    }

    // A folder that does not exist (its parent is a file).
    const Result missing = burnix("convert big.hex app.bin/out.bin");
    // The output's parent is the file app.bin, so the write fails with status 73 and names the
    // path. app.bin keeps its bytes.
    EXPECT_EQ(missing.status, 73);
    EXPECT_NE(missing.err.find("app.bin/out.bin"), std::string::npos);
    EXPECT_EQ(read("app.bin"), sample(100));

    // The simulated writer's own state.
    const Result state = burnix("--simulate simulator reset", false, (dir_ / "app.bin" / "sim").string());
    EXPECT_NE(state.status, 0);
    EXPECT_EQ(read("app.bin"), sample(100));
}

}  // namespace
