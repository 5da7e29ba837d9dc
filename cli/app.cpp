/*
 * Builds the burnix command line with CLI11, parses the arguments and runs the one subcommand they
 * name, reporting every outcome through an Output. Each subcommand's callback only stores its body
 * in deviceCommand or toolCommand. After parsing and the usage checks, a tool body runs directly,
 * while a device body gets a Session with the production records attached. The Output's form and
 * language come from a raw scan of argv before parsing, so help, version, usage errors and escaped
 * exceptions all honour --json and --lang. Every option target is a local of runCommand that the
 * lambdas capture by reference, so each body must run before runCommand returns.
 */
#include "cli/app.h"

#include "cli/arguments.h"
#include "cli/device_commands.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/project_commands.h"
#include "cli/report_command.h"
#include "cli/serials_command.h"
#include "cli/session.h"
#include "cli/tool_commands.h"
#include "cli/writer_commands.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace burnix::cli {
namespace {

// Footer attached to the root and, through fallThrough, to every subcommand, so each help screen
// repeats the global options and the exit status table.
constexpr const char* kGlobalOptionsHelp =
    "Global options (before or after the subcommand):\n"
    "  --part PART     part to work on (default TK10-B1, or a project's part); see 'burnix parts'\n"
    "  --simulate      use the simulated writer instead of USB hardware\n"
    "  --json          one JSON object on standard output for every outcome\n"
    "  --lang en|zh    language of the messages\n"
    "  --yes / --no    answer a writer firmware update question in advance\n"
    "  --writer SERIAL use the writer with this serial number (or BURNIX_WRITER_SERIAL); see 'burnix writers'\n"
    "  --log FILE      append one production record (a JSON line) per device command (or BURNIX_LOG)\n"
    "  --record URL    production store for records and serial numbers: jsonl:PATH, sqlite:PATH,\n"
    "                  postgresql://... (or BURNIX_RECORD); --lot NAME the lot (or BURNIX_LOT)\n"
    "Exit status (with --json also the object's exitCode):\n"
    "  0        pass\n"
    "  1        doctor found no usable writer or another problem\n"
    "  2 .. 24  result code - 100: 2 fail, 5 no writer, 9 wrong chip ID, 10 target locked, 24 writer busy, ...\n"
    "  64       usage: unknown option, step or part, --part against the project's part\n"
    "  65       unusable input: damaged, empty, too large, data outside the flash\n"
    "  66       unreadable input file\n"
    "  70       internal error\n"
    "  73       output file or production record not written\n"
    "  74       standard output closed\n"
    "  130      stopped with Ctrl+C or SIGTERM";

// What the output needs before the arguments are parsed, so that even a usage error is reported in
// the form and language asked for.
Output outputFor(int argc, char** argv)
{
    // Only the exact words "--json", "--lang=zh" and "--lang zh" are recognised here; "--lang en"
    // or a bad value leaves English, and CLI11 reports the bad value later in this same form. For
    // example, "burnix --lang zh erase" gives Chinese text.
    bool json = false;
    Language language = Language::English;
    for (int i = 1; i < argc; ++i) {
        // Words after "--" are positional, so a file literally named "--json" does not switch the
        // output.
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        if (std::strcmp(argv[i], "--lang=zh") == 0 ||
            (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "zh") == 0))
            language = Language::Chinese;
    }
    return Output(json, language);
}

// "zav save" for the subcommand the user named, "" when none was parsed.
std::string parsedCommand(CLI::App& app)
{
    // Walks down from the root, at each level taking the subcommand CLI11 marked parsed (the last
    // one if several are), and stops at the first level with none. For example, "burnix zav save
    // p.zav" gives "zav", then "zav save".
    std::string id;
    for (CLI::App* level = &app;;) {
        CLI::App* next = nullptr;
        for (CLI::App* sub : level->get_subcommands())
            if (sub->parsed()) next = sub;
        if (!next) return id;
        id += (id.empty() ? "" : " ") + next->get_name();
        level = next;
    }
}

}  // namespace

namespace {

int runCommand(Output& out, int argc, char** argv)
{
    CLI::App app{"Burnix: programs TK10 and TK60 parts through the Burnix writer.", "burnix"};
    // With no subcommand, CLI11 raises a RequiredError, which unknownWordMessage turns into "name
    // a command" with the list of commands.
    app.require_subcommand(1);
    uint32_t engineVersion = 0;
    GetDLLInfo(&engineVersion);
    const std::string engine = std::to_string(engineVersion >> 24) + "." + std::to_string(engineVersion >> 16 & 0xFF) +
                               "." + std::to_string(engineVersion >> 8 & 0xFF) + "." +
                               std::to_string(engineVersion & 0xFF);
    // "--version" makes parse throw CallForVersion, which is caught below so that --json still
    // gets one object.
    app.set_version_flag("--version", "burnix " BURNIX_VERSION ", engine " + engine);
    app.footer(kGlobalOptionsHelp);

    // Filled in by CLI11 during parse; the tool bodies read it after parsing, and Session gets it
    // before any device command.
    GlobalOptions global;
    app.add_option("--part", global.part, "Part to work on (default TK10-B1, or a project's part); see 'burnix parts'");
    app.add_flag("--simulate", global.simulate, "Use the simulated writer instead of USB hardware");
    app.add_flag("--json", global.json, "One JSON object on standard output for every outcome");
    // outputFor has already chosen the language, but this check still refuses any value other than
    // en or zh as a usage error.
    app.add_option("--lang", global.language, "Language of the messages")->check(CLI::IsMember({"en", "zh"}));
    auto* yes = app.add_flag("--yes", global.yes, "Answer Yes to a writer firmware update question");
    // Giving both --yes and --no is a parse error, not a silent choice.
    app.add_flag("--no", global.no, "Answer No to a writer firmware update question")->excludes(yes);
    // The environment value is stored before the option is added, so it stays when --writer is
    // absent and a --writer on the line replaces it. gang and simulator reset tell the two apart
    // with app.count("--writer").
    if (const char* serial = std::getenv("BURNIX_WRITER_SERIAL")) global.writer = serial;
    app.add_option("--writer", global.writer, "Serial number of the writer to use (default: the first found)");
    app.add_option("--log", global.log, "Production record: one JSON line per device command is appended");
    app.add_option("--record", global.record,
                   "Production store for the records and serial numbers: jsonl:PATH, sqlite:PATH or postgresql://...");
    // Same scheme as BURNIX_WRITER_SERIAL: the variable is the default and --lot wins.
    if (const char* lot = std::getenv("BURNIX_LOT")) global.lot = lot;
    app.add_option("--lot", global.lot, "Production lot: named in every record; serial numbers are kept per lot");

    // What runs once the arguments are known; it needs a session for the device commands.
    std::function<int(Session&)> deviceCommand;
    std::function<int()> toolCommand;

    // The callbacks run during parse and only record which body to run. Because nothing touches
    // hardware until parsing and all usage checks are done, a usage error never leaves a device
    // half-driven.
    auto device = [&](CLI::App* sub, std::function<int(Session&)> body) {
        sub->callback([&deviceCommand, body] { deviceCommand = body; });
    };
    auto tool = [&](CLI::App* sub, std::function<int()> body) {
        sub->callback([&toolCommand, body] { toolCommand = body; });
    };

    // Tools get no Session and no production record; they only need the Output.
    tool(app.add_subcommand("parts", "List the supported parts and their options"), [&] { return runParts(out); });
    device(app.add_subcommand("check-id", "Compare the target's chip ID with the part's"), runCheckId);
    device(app.add_subcommand("erase", "Erase the main flash page by page"), runErase);
    device(app.add_subcommand("whole-chip-erase",
                              "Erase the whole chip (also unlocks it) and restore the default options"),
           runWholeChipErase);
    device(app.add_subcommand("blank-check", "Check that the whole flash is erased"), runBlankCheck);

    // One set of targets serves several subcommands, since only one is parsed per run. They are
    // also what checkRecordPath compares against the record file.
    std::string file, output;
    std::optional<std::string> steps;
    InputOptions input;
    std::vector<std::string> assignments;
    // Case is ignored, so "--format HEX" is accepted; the help says the content decides the format
    // when the option is absent.
    const auto addFormat = [](CLI::App* sub, InputOptions& into) {
        sub->add_option("--format", into.format,
                        "Read the file as hex (Intel HEX), srec (Motorola S-record), elf or bin (raw); default: "
                        "told by its content")
            ->check(CLI::IsMember({"hex", "srec", "elf", "bin"}, CLI::ignore_case));
    };
    // The same InputOptions target is given to program, verify and auto, since one run parses only
    // one of them.
    const auto addInput = [&](CLI::App* sub, InputOptions& into) {
        sub->add_option("--area", into.area, "Load area: ap (code, at 0; the default) or iap (data, at --address)")
            ->check(CLI::IsMember({"ap", "iap"}));
        sub->add_option("--address", into.address,
                        "IAP load address, hexadecimal: an offset in the flash (16C00) or the flash address "
                        "(0x08016C00) (default: flash size - 0x1400)");
        addFormat(sub, into);
    };
    constexpr const char* kCodeFile =
        "Code file: Intel HEX, S-record, ELF or raw binary (told by its content), or a project (.zav)";

    // Shared by program, auto and gang through addSerial; the counter path is also kept away from
    // the record file by checkRecordPath.
    SerialOptions serialOptions;
    // Declared before the plan: a plan's numbers may come from the store.
    RecordTarget records;
    // Kept outside withSerials so the pointer handed to the body stays valid while the body runs.
    std::optional<SerialPlan> serialPlan;
    const auto addSerial = [&](CLI::App* sub) {
        sub->add_option("--serial-address", serialOptions.address,
                        "Flash address of the unit's 16-byte serial number (12 bytes of --serial-string, then the "
                        "number, little-endian), hexadecimal: an offset in the flash (3FFF0) or the flash address "
                        "(0x0803FFF0)");
        sub->add_option("--serial-string", serialOptions.text, "Text before the number, up to 12 bytes");
        sub->add_option("--serial-counter", serialOptions.counter,
                        "Counter file the numbers come from (made, starting at 1, when missing); a unit's number is "
                        "used up only when the unit passed");
        sub->add_flag("--serial-overwrite", serialOptions.overwrite,
                      "Let the serial field replace bytes the image names (refused otherwise)");
    };
    // The serial numbers' plan, opened before the first unit; the exit status of a refusal.
    const auto withSerials = [&](Session& s, auto body) -> int {
        int status = 0;
        // --serial-counter overrides a store BURNIX_RECORD names as the numbers' source.
        ProductionStore* numbers = serialOptions.counter && !global.record ? nullptr : records.store.get();
        // openSerialPlan sets status on a refusal, and the command then stops before any unit is
        // touched. It may also leave the plan empty, and the body then gets nullptr and writes no
        // serial numbers.
        serialPlan = openSerialPlan(serialOptions, numbers, global.lot, s.output(), status);
        if (status != 0) return status;
        return body(serialPlan ? &*serialPlan : nullptr);
    };

    auto* program = app.add_subcommand("program", "Program a code file or a project's image into the flash");
    // A required positional, so "burnix program" without a file is a parse error at this level.
    program->add_option("FILE", file, kCodeFile)->required();
    addInput(program, input);
    addSerial(program);
    device(program, [&](Session& s) {
        return withSerials(s, [&](SerialPlan* plan) { return runProgram(s, file, input, plan); });
    });

    auto* verify = app.add_subcommand("verify", "Compare the flash with a code file or a project's image");
    verify->add_option("FILE", file, kCodeFile)->required();
    addInput(verify, input);
    device(verify, [&](Session& s) { return runVerify(s, file, input); });

    auto* dump = app.add_subcommand("dump", "Read the whole flash into a binary file, then the options");
    dump->add_option("OUT", output, "Binary file to write")->required();
    device(dump, [&](Session& s) { return runDump(s, output); });

    auto* options = app.add_subcommand("options", "Read or write the target's option words");
    options->require_subcommand(1);
    device(options->add_subcommand("read", "Read the options from the target"), runOptionsRead);
    bool fromDefaults = false;
    auto* write = options->add_subcommand(
        "write", "Change options on the target: the others keep what the target has (or the defaults with --defaults)");
    write->add_option("--set", assignments, "NAME=0|1, an option of the part (repeatable)");
    write->add_flag("--defaults", fromDefaults, "Start from the part's default options instead of the target's");
    device(write, [&](Session& s) { return runOptionsWrite(s, assignments, fromDefaults); });

    auto* autoCommand = app.add_subcommand("auto", "Run the Auto steps with a code file, or a project's steps");
    autoCommand->add_option("FILE", file, kCodeFile)->required();
    // Kept as an optional so runAuto can tell "--steps" left out (the default steps, or a
    // project's own) from a list given on the line.
    autoCommand->add_option("--steps", steps,
                            "Comma-separated steps, run in the Auto order: " + autoStepNames() +
                                " (default: all but erase; a project brings its own)");
    autoCommand->add_option("--set", assignments, "NAME=0|1 for the write-options step (repeatable)");
    addInput(autoCommand, input);
    addSerial(autoCommand);
    device(autoCommand, [&](Session& s) {
        return withSerials(s, [&](SerialPlan* plan) { return runAuto(s, file, input, steps, assignments, plan); });
    });

    GangOptions gang;
    auto* gangCommand = app.add_subcommand("gang", "Run one unit on every writer at once: program, verify or auto");
    gangCommand->add_option("MODE", gang.mode, "program, verify or auto")
        ->required()
        ->check(CLI::IsMember({"program", "verify", "auto"}));
    gangCommand->add_option("FILE", gang.file, kCodeFile)->required();
    gangCommand->add_option("--writers", gang.writers,
                            "all or serial numbers: S1,S2,... (default: the writer --writer names, else all)");
    gangCommand->add_option("--steps", gang.steps,
                            "gang auto: comma-separated steps, run in the Auto order: whole-chip-erase, erase, "
                            "blank-check, program, verify, write-options (default: all but erase, write-options "
                            "included; a project brings its own)");
    addInput(gangCommand, gang.input);
    addSerial(gangCommand);
    device(gangCommand, [&](Session& s) {
        // Copied when the body runs, not when the options are declared, because only then has
        // parse filled global.writer.
        gang.writer = global.writer;
        // Counts only a --writer on the line, so a writer that comes only from
        // BURNIX_WRITER_SERIAL does not count as given.
        gang.writerGiven = app.count("--writer") > 0;
        return withSerials(s, [&](SerialPlan* plan) { return runGang(s, gang, plan); });
    });
    tool(app.add_subcommand("writers", "List the connected writers: serial number, firmware, busy or ready"),
         [&] { return runWriters(global, out); });

    auto* zav = app.add_subcommand("zav", "Save, inspect and unpack project files");
    zav->require_subcommand(1);
    ProjectSave save;
    auto* zavSave = zav->add_subcommand("save", "Save a project: image, part (--part), options, Auto steps");
    zavSave->add_option("OUT", save.output, "Project file to write (.zav)")->required();
    zavSave->add_option("--image", save.image, "Code file of the project")->required();
    addInput(zavSave, save.input);
    zavSave->add_option("--set", save.assignments, "NAME=0|1, an option of the part (repeatable)");
    zavSave->add_option("--steps", save.steps,
                        "Comma-separated Auto steps of the project: " + autoStepNames() + " (default: all but erase)");
    zavSave->add_option("--customer-string", save.customerString, "Customer string, up to 16 ASCII characters");
    device(zavSave, [&](Session& s) { return runZavSave(s, save); });
    // One target for both "zav info" and "zav extract".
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
    // Empty when --isp is left out, and the part's default ISP code is then used.
    std::optional<std::string> ispFile;
    auto* ispInsert = isp->add_subcommand("insert", "Insert the part's default ISP code, or --isp FILE");
    ispInsert->add_option("IMAGE", file, "Code file")->required();
    ispInsert->add_option("OUT", output, "Binary file to write")->required();
    ispInsert->add_option("--isp", ispFile, "ISP code file, addressed from the loader's start (told by its content)");
    // Only --format is registered here, but into the shared input, so runIspInsert reads the same
    // InputOptions type as program.
    addFormat(ispInsert, input);
    device(ispInsert, [&](Session& s) { return runIspInsert(s, file, output, ispFile, input); });

    auto* offline = app.add_subcommand("offline", "Stand-alone production: the writer's off-line store");
    offline->require_subcommand(1);
    // Holds every off-line download option; the transform below checks --max-counter and rewrites
    // it without leading zeros before CLI11 stores it.
    OffLineDownload download;
    auto* offlineDownload = offline->add_subcommand("download", "Download a code file or project into the writer");
    offlineDownload->add_option("FILE", download.input, kCodeFile)->required();
    addFormat(offlineDownload, download.format);
    offlineDownload
        ->add_option("--max-counter", download.maxCounter,
                     "Most programming cycles, 1..65535; 0 (the default) means no limit")
        ->transform(wholeNumberIn(0, 65535));
    offlineDownload->add_option("--serial-string", download.serialString,
                                "Text of the serial number, up to 12 ASCII characters");
    offlineDownload->add_option("--serial-number", download.serialNumber,
                                "First number of the serial number, hexadecimal (10 is sixteen)");
    offlineDownload->add_option("--serial-address", download.serialAddress,
                                "Flash address of the 16 serial-number bytes, hexadecimal: an offset in the flash "
                                "(3FFF0) or the flash address (0x0803FFF0) (default: the last 16 bytes of the "
                                "part's flash)");
    offlineDownload->add_flag("--auto-increment", download.autoIncrement, "Step the number after every cycle");
    offlineDownload->add_flag("--serial-overwrite", download.serialOverwrite,
                              "Let the serial number replace bytes the image names (refused otherwise)");
    device(offlineDownload, [&](Session& s) { return runOffLineDownload(s, download); });
    device(offline->add_subcommand("info", "Read what the writer's off-line store holds"), runOffLineInfo);

    // convert gets its own InputOptions, not the shared input, and addFormat fills only its
    // format.
    std::string inputPath;
    InputOptions convertFormat;
    auto* convert = app.add_subcommand("convert", "Turn a code file into the flat binary image Load File makes");
    convert->add_option("IN", inputPath, "Code file: Intel HEX, S-record, ELF or raw binary")->required();
    convert->add_option("OUT", output, "Binary file to write")->required();
    addFormat(convert, convertFormat);
    tool(convert, [&] { return runConvert(out, inputPath, output, convertFormat); });

    tool(app.add_subcommand("doctor", "Explain why no writer is found"), [&] { return runDoctor(global, out); });

    ReportRequest report;
    // addReportCommand adds the subcommand and its options, and returns it so the tool body can be
    // attached here.
    tool(addReportCommand(app, report), [&] { return runReport(out, report); });
    SerialsRequest serialsRequest;
    tool(addSerialsCommand(app, serialsRequest), [&] { return runSerials(global, out, serialsRequest); });

    auto* simulator = app.add_subcommand("simulator", "Look after the simulated writer");
    simulator->require_subcommand(1);
    SimulatorReset reset;
    auto* resetCommand = simulator->add_subcommand(
        "reset",
        "Start the simulated writer afresh (with --part's target); with --writer SERIAL only that one of the rack");
    resetCommand->add_flag("--locked", reset.locked, "The target is locked");
    resetCommand->add_flag("--no-target", reset.noTarget, "No target in the socket");
    resetCommand->add_option("--chip-id", reset.chipId, "Chip ID the writer reads, hexadecimal");
    resetCommand->add_option("--main-fw", reset.mainFirmware, "Main firmware version, hexadecimal");
    resetCommand->add_option("--sub-fw", reset.subFirmware, "Sub-MCU firmware version, hexadecimal");
    resetCommand->add_option("--family", reset.family, "Target family byte of the firmware, 0..255")
        ->transform(wholeNumberIn(0, 255));
    resetCommand->add_flag("--timing", reset.timing, "Take as long as real hardware (for demonstrations)");
    resetCommand
        ->add_option("--writers", reset.writers, "Number of simulated writers, each with its own target (1..64)")
        ->transform(wholeNumberIn(1, 64));
    tool(resetCommand, [&] {
        // Read when the body runs, after parse, so count reflects the command line and ignores
        // BURNIX_WRITER_SERIAL.
        reset.writerGiven = app.count("--writer") > 0;
        return runSimulatorReset(global, out, reset);
    });
    SimulatorTarget target;
    auto* targetCommand = simulator->add_subcommand(
        "target", "Put a chip into one simulated writer's socket or take it away (--writer SERIAL); the rest stays");
    auto* present = targetCommand->add_flag(
        "--present", target.present, "A chip is in the socket: a blank one of --part, else the writer's own chip");
    targetCommand->add_flag("--absent", target.absent, "No chip in the socket")->excludes(present);
    tool(targetCommand, [&] { return runSimulatorTarget(global, out, target); });
    // --writer SERIAL picks one of several simulated writers.
    tool(simulator->add_subcommand("show", "Show the simulated writer's state (JSON)"),
         [&] { return runSimulatorShow(out, global.writer); });
    tool(simulator->add_subcommand("press", "Run one stand-alone production cycle with the downloaded project"),
         [&] { return runSimulatorPress(out, global.writer); });

    // Global options may also follow the subcommand (burnix program x.hex --part TK10-B4); every
    // subcommand's help lists them.
    std::function<void(CLI::App*)> fallThrough = [&](CLI::App* parent) {
        // get_subcommands with an empty filter returns every subcommand. fallthrough passes
        // options a subcommand does not know up to its parent, which is what accepts a global
        // option after the subcommand, at any depth.
        for (CLI::App* sub : parent->get_subcommands({})) {
            sub->fallthrough();
            sub->footer(kGlobalOptionsHelp);
            fallThrough(sub);
        }
    };
    fallThrough(&app);

    // Help, help-all and version arrive as exceptions derived from ParseError, so they are caught
    // first; the last handler would otherwise treat them as usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& help) {
        // Text mode prints CLI11's version line; JSON mode emits one Version object with exit
        // status 0 instead.
        if (!out.json()) return app.exit(help);
        out.emit({{"label", "Version"},
                  {"result", BURNIX_PASS},
                  {"message", TextOf(Text::Pass, out.language())},
                  {"program", BURNIX_VERSION},
                  {"engine", engine}},
                 0);
        return 0;
    } catch (const CLI::ParseError& error) {
        // Set before the refusal, so the error names the deepest subcommand reached, for example
        // "zav".
        out.setCommand(parsedCommand(app));
        std::string detail;
        // First try a message naming the unknown option or command and the nearest valid name; an
        // empty message falls back to CLI11's own text.
        if (const std::string message = unknownWordMessage(app, argc, argv, error, detail); !message.empty())
            return out.refuse(kExitUsage, message, detail);
        if (!out.json()) {
            // CLI11 prints its message, but the status is always kExitUsage, whatever app.exit
            // returns.
            app.exit(error);
            return kExitUsage;
        }
        return out.refuse(kExitUsage, error.what(), "see burnix --help");
    }
    // After a successful parse this names the full subcommand path, for example "options write".
    out.setCommand(parsedCommand(app));

    // A record asked for on an empty name would silently be kept nowhere.
    for (const auto& [option, value] : {std::pair{"--log", &global.log}, std::pair{"--record", &global.record}})
        if (*value && (*value)->empty())
            return out.refuse(kExitUsage, std::string(option) + " \"\": name where the production record goes",
                              "leave out " + std::string(option) + " to keep no record");

    // A tool never opens a Session, a record target or interrupt watching. Only an unknown --part
    // is refused, even for tools that ignore the part.
    if (toolCommand) {
        // A part given to a tool must be one there is, whether the tool uses it or not.
        if (global.part && !knownPart(*global.part)) return refuseUnknownPart(out, *global.part);
        return toolCommand();
    }
    // Skipped with --simulate, so a writer choice problem does not block the simulated writer.
    if (const std::string problem = writerChoiceProblem(); !problem.empty() && !global.simulate)
        return out.refuse(kExitUsage, problem);
    Session session(global, out);
    // An invalid Session stops with a usage status before any record is opened.
    if (!session.valid()) return kExitUsage;
    // A line that keeps a production record programs no unit without one.
    int status = 0;
    // Assigned here, before deviceCommand runs, because withSerials reads records.store when it
    // opens the serial plan.
    records = openRecordTarget(global, out, status);
    if (status != 0) return status;
    // The record never lands on a file the command reads or writes.
    if (const int refused =
            checkRecordPath(out, records.filePath, {file, output, gang.file, serialOptions.counter.value_or("")});
        refused != 0)
        return refused;
    // The session gets the sink and the spool only after the path check, so nothing is recorded to
    // a refused path.
    session.setRecords(records.sink(), records.spool.get());
    // Interrupts are watched only from here on, so a Ctrl+C during parsing or in a tool command is
    // not handled this way.
    watchInterrupts();
    return deviceCommand(session);
}

}  // namespace

int run(int argc, char** argv)
{
    // Built outside the try, so even an exception thrown by the parser is reported in the
    // requested form.
    Output out = outputFor(argc, argv);
    // Whatever goes wrong inside is still said in the form asked for, never an abort.
    try {
        return runCommand(out, argc, argv);
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, which it derives from, so running out of memory gets its
        // own fixed message.
        return out.internalError("out of memory");
    } catch (const std::exception& error) {
        return out.internalError(error.what());
    } catch (...) {
        return out.internalError("an unknown exception");
    }
}

}  // namespace burnix::cli
