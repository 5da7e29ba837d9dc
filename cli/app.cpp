#include "cli/app.h"

#include "cli/device_commands.h"
#include "cli/project_commands.h"
#include "cli/session.h"
#include "cli/tool_commands.h"

#include <CLI/CLI.hpp>

#include <functional>

namespace burnix::cli {

int run(int argc, char** argv)
{
    CLI::App app{"Burnix: programs TK10 and TK60 parts through the Burnix writer.", "burnix"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "burnix 1.2.0.0");

    GlobalOptions global;
    app.add_option("--part", global.part, "Part to work on (default TK10-B1); see 'burnix parts'");
    app.add_flag("--simulate", global.simulate, "Use the simulated writer instead of USB hardware");
    app.add_flag("--json", global.json, "One JSON object per command on standard output");
    app.add_option("--lang", global.language, "Language of the messages")->check(CLI::IsMember({"en", "zh"}));
    auto* yes = app.add_flag("--yes", global.yes, "Answer Yes to a writer firmware update question");
    app.add_flag("--no", global.no, "Answer No to a writer firmware update question")->excludes(yes);

    // What runs once the arguments are known; it needs a session for the device commands.
    std::function<int(Session&)> deviceCommand;
    std::function<int()> toolCommand;

    auto device = [&](CLI::App* sub, std::function<int(Session&)> body) {
        sub->callback([&deviceCommand, body] { deviceCommand = body; });
    };
    auto tool = [&](CLI::App* sub, std::function<int()> body) {
        sub->callback([&toolCommand, body] { toolCommand = body; });
    };

    tool(app.add_subcommand("parts", "List the supported parts and their options"), [&] { return runParts(global); });
    device(app.add_subcommand("check-id", "Compare the target's chip ID with the part's"), runCheckId);
    device(app.add_subcommand("erase", "Erase the main flash page by page"), runErase);
    device(app.add_subcommand("whole-chip-erase", "Erase the whole chip (also unlocks it) and restore the default options"),
           runWholeChipErase);
    device(app.add_subcommand("blank-check", "Check that the whole flash is erased"), runBlankCheck);

    std::string file, output, steps;
    AreaOptions area;
    std::vector<std::string> assignments;
    auto addArea = [&](CLI::App* sub) {
        sub->add_option("--area", area.area, "Load area: ap (code, at 0) or iap (data, at --address)")
            ->check(CLI::IsMember({"ap", "iap"}));
        sub->add_option("--address", area.address, "IAP load address, hexadecimal (default: flash size - 0x1400)");
    };

    auto* program = app.add_subcommand("program", "Program an Intel HEX or binary file into the flash");
    program->add_option("FILE", file, "Code file (.hex: Intel HEX; anything else: binary)")->required();
    addArea(program);
    device(program, [&](Session& s) { return runProgram(s, file, area); });

    auto* verify = app.add_subcommand("verify", "Compare the flash with a code file");
    verify->add_option("FILE", file, "Code file")->required();
    addArea(verify);
    device(verify, [&](Session& s) { return runVerify(s, file, area); });

    auto* dump = app.add_subcommand("dump", "Read the whole flash into a binary file, then the options");
    dump->add_option("OUT", output, "Binary file to write")->required();
    device(dump, [&](Session& s) { return runDump(s, output); });

    auto* options = app.add_subcommand("options", "Read or write the target's option words");
    options->require_subcommand(1);
    device(options->add_subcommand("read", "Read the options from the target"), runOptionsRead);
    auto* write = options->add_subcommand("write", "Write the options (the part's defaults unless --set)");
    write->add_option("--set", assignments, "NAME=0|1, an option of the part (repeatable)");
    device(write, [&](Session& s) { return runOptionsWrite(s, assignments); });

    auto* autoCommand = app.add_subcommand("auto", "Run the Auto steps with a code file");
    autoCommand->add_option("FILE", file, "Code file")->required();
    autoCommand->add_option("--steps", steps,
                            "Comma-separated steps, run in the Auto order: whole-chip-erase, erase, blank-check, "
                            "program, verify, write-options (default: all but erase)");
    autoCommand->add_option("--set", assignments, "NAME=0|1 for the write-options step (repeatable)");
    addArea(autoCommand);
    device(autoCommand, [&](Session& s) { return runAuto(s, file, area, steps, assignments); });

    auto* zav = app.add_subcommand("zav", "Save, inspect and unpack project files");
    zav->require_subcommand(1);
    ProjectSave save;
    auto* zavSave = zav->add_subcommand("save", "Save a project: image, part, options, Auto steps");
    zavSave->add_option("OUT", save.output, "Project file to write (.zav)")->required();
    zavSave->add_option("--image", save.image, "Code file of the project")->required();
    zavSave->add_option("--area", save.area.area, "Load area of the image: ap or iap")->check(CLI::IsMember({"ap", "iap"}));
    zavSave->add_option("--address", save.area.address, "IAP load address, hexadecimal");
    zavSave->add_option("--set", save.assignments, "NAME=0|1, an option of the part (repeatable)");
    zavSave->add_option("--steps", save.steps, "Auto steps of the project (default: all but erase)");
    zavSave->add_option("--customer-string", save.customerString, "Customer string, up to 16 ASCII characters");
    device(zavSave, [&](Session& s) { return runZavSave(s, save); });
    std::string project;
    auto* zavInfo = zav->add_subcommand("info", "Show every field of a project file");
    zavInfo->add_option("FILE", project, "Project file")->required();
    device(zavInfo, [&](Session& s) { return runZavInfo(s, project); });
    auto* zavExtract = zav->add_subcommand("extract", "Write a project's image to a binary file");
    zavExtract->add_option("FILE", project, "Project file")->required();
    zavExtract->add_option("OUT", output, "Binary file to write")->required();
    device(zavExtract, [&](Session& s) { return runZavExtract(s, project, output); });

    auto* isp = app.add_subcommand("isp", "Insert ISP code at the top of an image");
    isp->require_subcommand(1);
    std::optional<std::string> ispFile;
    auto* ispInsert = isp->add_subcommand("insert", "Insert the part's default ISP code, or --isp FILE");
    ispInsert->add_option("IMAGE", file, "Code file")->required();
    ispInsert->add_option("OUT", output, "Binary file to write")->required();
    ispInsert->add_option("--isp", ispFile, "ISP code file (.hex: Intel HEX; else binary)");
    device(ispInsert, [&](Session& s) { return runIspInsert(s, file, output, ispFile); });

    auto* offline = app.add_subcommand("offline", "Stand-alone production: the writer's off-line store");
    offline->require_subcommand(1);
    OffLineDownload download;
    auto* offlineDownload = offline->add_subcommand("download", "Download an image or project into the writer");
    offlineDownload->add_option("FILE", download.input, "Code file or project file")->required();
    offlineDownload->add_option("--max-counter", download.maxCounter, "Most programming cycles, 0..65535");
    offlineDownload->add_option("--serial-string", download.serialString, "Text of the serial number, up to 12 ASCII characters");
    offlineDownload->add_option("--serial-number", download.serialNumber, "First number of the serial number, hexadecimal");
    offlineDownload->add_option("--serial-address", download.serialAddress,
                                "Flash address of the 16 serial-number bytes, hexadecimal (default: the last 16)");
    offlineDownload->add_flag("--auto-increment", download.autoIncrement, "Step the number after every cycle");
    device(offlineDownload, [&](Session& s) { return runOffLineDownload(s, download); });
    device(offline->add_subcommand("info", "Read what the writer's off-line store holds"), runOffLineInfo);

    std::string input;
    auto* convert = app.add_subcommand("convert", "Turn a code file into the flat binary image Load File makes");
    convert->add_option("IN", input, "Code file")->required();
    convert->add_option("OUT", output, "Binary file to write")->required();
    tool(convert, [&] { return runConvert(global, input, output); });

    tool(app.add_subcommand("doctor", "Explain why no writer is found"), [&] { return runDoctor(global); });

    auto* simulator = app.add_subcommand("simulator", "Look after the simulated writer");
    simulator->require_subcommand(1);
    SimulatorReset reset;
    auto* resetCommand = simulator->add_subcommand("reset", "Start the simulated writer afresh (with --part's target)");
    resetCommand->add_flag("--locked", reset.locked, "The target is locked");
    resetCommand->add_flag("--no-target", reset.noTarget, "No target in the socket");
    resetCommand->add_option("--chip-id", reset.chipId, "Chip ID the writer reads, hexadecimal");
    resetCommand->add_option("--main-fw", reset.mainFirmware, "Main firmware version, hexadecimal");
    resetCommand->add_option("--sub-fw", reset.subFirmware, "Sub-MCU firmware version, hexadecimal");
    resetCommand->add_option("--family", reset.family, "Target family byte of the firmware");
    resetCommand->add_flag("--timing", reset.timing, "Take as long as real hardware (for demonstrations)");
    tool(resetCommand, [&] { return runSimulatorReset(global, reset); });
    tool(simulator->add_subcommand("show", "Show the simulated writer's state (JSON)"),
         [&] { return runSimulatorShow(global); });
    tool(simulator->add_subcommand("press", "Run one stand-alone production cycle with the downloaded project"),
         [&] { return runSimulatorPress(global); });

    // Global options may also follow the subcommand (burnix program x.hex --part TK10-B4).
    std::function<void(CLI::App*)> fallThrough = [&](CLI::App* parent) {
        for (CLI::App* sub : parent->get_subcommands({})) {
            sub->fallthrough();
            fallThrough(sub);
        }
    };
    fallThrough(&app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : kExitUsage;
    }

    if (toolCommand) return toolCommand();
    Session session(global);
    if (!session.valid()) return kExitUsage;
    return deviceCommand(session);
}

}  // namespace burnix::cli
