/*
 * Implements the tool commands that run no engine export: listing the engine's parts, converting a
 * code image file, diagnosing why no writer is found, and managing the simulated writer's saved
 * state (reset, target, show, press). Each run function reports either as one JSON object through
 * Output::emit or as printed text, refuses through Output::refuse, and returns 0 or an exit
 * status. The simulator commands that change state first resolve a state folder by serial with
 * simulatedWriterDir, then hold that writer's lock with holdSimulatedWriter, and only then load,
 * change and save the state, so a device call in another process never sees half a change.
 * runSimulatorShow reads without the lock, and reset, target and press each finish by showing the
 * result through it.
 */
#include "cli/tool_commands.h"

#include "cli/arguments.h"
#include "cli/code_input.h"
#include "common/code_reader.h"

#include "common/atomic_file.h"
#include "common/byte_sum.h"
#include "common/code_file.h"
#include "link/protocol.h"
#include "udev_rule.h"
#include "platform/writer_lock.h"
#include "sim/simulator.h"
#include "sim/simulator_rack.h"
#include "sim/standalone.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <grp.h>
#include <unistd.h>
#include <vector>

namespace burnix::cli {
namespace {

// The rule lets the writer be opened by members of plugdev and by the user at the machine's seat.
bool inPlugdev()
{
    // An effective user ID of root counts as plugdev membership, so root passes the access check
    // whatever its groups.
    if (::geteuid() == 0) return true;
    const group* plugdev = ::getgrnam("plugdev");
    if (!plugdev) return false;
    if (::getegid() == plugdev->gr_gid) return true;
    // getgroups(0, nullptr) returns how many supplementary groups there are; clamping a -1 failure
    // to 0 keeps the vector size from wrapping to a huge size_t.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    // Only the first `count` entries are searched, and a failed second call (-1) clamps to an
    // empty range, so the answer is then false.
    return std::find(groups.begin(), groups.begin() + std::max(count, 0), plugdev->gr_gid) !=
           groups.begin() + std::max(count, 0);
}

// Any non-empty XDG_SEAT counts as working at the seat; the value itself is not checked.
bool atSeat()
{
    const char* seat = std::getenv("XDG_SEAT");
    return seat && *seat;
}

bool hasDeviceAccess() { return inPlugdev() || atSeat(); }

// The tests run in the same order as hasDeviceAccess, so a root user who is also in plugdev is
// described as root.
std::string deviceAccessText()
{
    if (::geteuid() == 0) return "running as root: every device opens";
    if (inPlugdev()) return "this user is in the plugdev group";
    // Reading XDG_SEAT again is sound here because atSeat has just found it set and non-empty.
    if (atSeat()) return std::string("this user works at seat ") + std::getenv("XDG_SEAT");
    return "this user is neither in the plugdev group nor at the machine's seat";
}

// The digit count is a minimum width with upper-case digits; for example hex(0x1A, 4) gives
// "0x001A". Twenty-four bytes hold "0x", 16 digits and the terminator.
std::string hex(uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

// Lists every part GetBodyInfo reports, with each option's name, description and default flag.
// Text mode prints one line per part as the loop goes; JSON mode collects the list and emits it
// once at the end. Always returns 0.
int runParts(Output& out)
{
    BodyInfo* parts = nullptr;
    const int count = GetBodyInfo(&parts);
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const BodyInfo& part = parts[i];
        nlohmann::json optionsOfPart = nlohmann::json::array();
        std::string names;
        for (const BodyOptionItem& item : part.optionItems) {
            // An option named "NA" is left out of both the JSON list and the text line.
            if (std::string(item.name) == "NA") continue;
            optionsOfPart.push_back(
                {{"name", item.name}, {"description", item.description}, {"default", item.defaultFlag}});
            // Builds a space-separated "NAME=flag" list; for example options A (default 1) and B
            // (default 0) give "A=1 B=0".
            names += std::string(names.empty() ? "" : " ") + item.name + "=" + std::to_string(item.defaultFlag);
        }
        // A seriesBit of 1 is shown as TK10; any other value is shown as TK60.
        const char* series = part.seriesBit == 1 ? "TK10 Series" : "TK60 Series";
        list.push_back({{"part", part.partName},
                        {"series", series},
                        {"flashSize", part.flashSize},
                        {"pageSize", part.pageSize},
                        {"options", optionsOfPart}});
        if (!out.json())
            std::printf("%-8s  %s  flash %4u KiB  page %4u  %s\n", part.partName, series, part.flashSize / 1024,
                        part.pageSize, names.c_str());
    }
    if (out.json())
        out.emit({{"label", "Parts"},
                  {"result", BURNIX_PASS},
                  {"message", TextOf(Text::Pass, out.language())},
                  {"parts", list}},
                 0);
    return 0;
}

// Reads one code image in any format the reader accepts and writes its bytes atomically to
// `output`, then reports the detected format, the length, the 16-bit byte sum and the time taken.
int runConvert(Output& out, const std::string& input, const std::string& output, const InputOptions& format)
{
    const Language language = out.language();
    const auto start = std::chrono::steady_clock::now();
    // Project files are refused before the output is checked or anything is read.
    if (codeFileKind(input) == CodeFileKind::Project)
        return out.refuse(kExitUsage, input + ": a project file holds more than an image; use zav extract");
    // The output path is checked against the input before any reading happens, so a refused output
    // costs no parse.
    if (const int status = checkOutputFile(out, output, {input}); status != 0) return status;
    CodeReadOptions options;
    // Only an explicit format option changes the reader's options; otherwise they stay at their
    // defaults.
    if (format.format) options.format = codeFormatByName(*format.format);
    CodeRead read = readCodeImageFile(input, options);
    if (!read.ok()) return refuseCodeRead(out, input, read);
    std::string error;
    if (!writeFileAtomically(output, read.image, &error))
        return out.refuseFile(kExitCantCreate, output, TextOf(Text::SaveFileError, language), error,
                              nlohmann::json::object(), BURNIX_FILE_OPEN_ERROR);
    // Elapsed time covers the reading and the atomic write but not the reporting.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const uint16_t checksum = byteSum(read.image);
    if (out.json()) {
        out.emit({{"label", "Convert"},
                  {"result", BURNIX_PASS},
                  {"message", TextOf(Text::Pass, language)},
                  {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()},
                  {"format", codeFormatName(read.format)},
                  {"codeLength", read.image.size()},
                  {"codeChecksum", checksum}},
                 0);
    } else {
        // The time is printed in seconds with three decimals, followed by a double quote as the
        // seconds mark.
        std::printf("%s -> %s: %s, %zu bytes, checksum %04X   [%.3f\"]\n", input.c_str(), output.c_str(),
                    codeFormatName(read.format), read.image.size(), checksum,
                    std::chrono::duration<double>(elapsed).count());
    }
    return 0;
}

// The writer's udev rule for the vendor ID in force (the packaged rule names the default one).
static std::string udevRuleForVendor()
{
    // Both vendor IDs are formatted as four lower-case hex digits, the same form the packaged rule
    // text uses in its idVendor matches.
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "%04x", protocol::writerVendorId());
    char packaged[8];
    std::snprintf(packaged, sizeof packaged, "%04x", protocol::kDefaultWriterVendorId);
    std::string rule = kUdevRuleText;
    const std::string from = std::string("idVendor}==\"") + packaged + "\"";
    const std::string to = std::string("idVendor}==\"") + vendor + "\"";
    // Searching resumes after the inserted text, so the loop ends even when `to` contains `from`
    // (same vendor ID); when both IDs are equal, the rule comes back unchanged.
    for (size_t at = rule.find(from); at != std::string::npos; at = rule.find(from, at + to.size()))
        rule.replace(at, from.size(), to);
    return rule;
}

// Why no writer is found: the environment choosing no USB writer, nothing with the writer's IDs on
// USB, or a device this user may not open.
int runDoctor(const GlobalOptions& options, Output& out)
{
    using namespace burnix::protocol;
    // The environment's writer choice is refused only without --simulate, because --simulate
    // overrides BURNIX_WRITER below.
    if (const std::string problem = writerChoiceProblem(); !problem.empty() && !options.simulate)
        return out.refuse(kExitUsage, problem);
    const char* chosen = std::getenv("BURNIX_WRITER");
    // --simulate gives "simulator"; otherwise the BURNIX_WRITER value is used, and an unset
    // variable gives "", which the branches below treat as USB.
    const std::string writer = options.simulate ? "simulator" : chosen ? chosen : "";
    nlohmann::json found = {{"label", "Doctor"}, {"writer", writer.empty() ? "usb" : writer}};
    std::string text;
    // Every problem found exits 1; the result says which kind it is.
    uint16_t result = BURNIX_PASS;
    std::string message;

    // A state folder that does not exist yet passes as a fresh writer; only a folder that exists
    // and cannot be loaded makes the result FAIL.
    if (writer == "simulator") {
        const auto dir = sim::defaultStateDir();
        std::string error;
        const bool saved = std::filesystem::exists(dir);
        const auto state = sim::loadState(dir, &error);
        message = "Simulated writer, state in " + dir.string() + ": " +
                  (!saved  ? "not created yet (a fresh writer)"
                   : state ? "readable"
                           : "damaged: " + error);
        found["stateDir"] = dir.string();
        if (saved && !state) result = BURNIX_FAIL;
    } else if (writer == "none") {
        message =
            "BURNIX_WRITER=none: no writer is used, so every device command answers \"Connect error\"; unset it "
            "to use USB writers.";
        result = BURNIX_NO_WRITER;
    } else if (hid_init() != 0) {
        char reason[256];
        std::snprintf(reason, sizeof reason, "%ls", hid_error(nullptr));
        message = std::string("The HID library cannot start: ") + reason;
        result = BURNIX_FAIL;
    } else {
        int usable = 0, refused = 0;
        nlohmann::json devices = nlohmann::json::array();
        // A product ID of 0 makes hid_enumerate return every device with the writer's vendor ID,
        // so loaders and other products show up too.
        hid_device_info* list = hid_enumerate(writerVendorId(), 0);
        for (hid_device_info* info = list; info; info = info->next) {
            const char* role = info->product_id == kWriterProductId   ? "writer"
                               : info->product_id == kLoaderProductId ? "writer's loader (firmware update under way)"
                                                                      : "other device of the writer's maker";
            // Each device is opened and closed again at once; only an opened device with the
            // writer's product ID counts toward `usable`.
            hid_device* handle = hid_open_path(info->path);
            bool permission = false;
            if (handle) {
                hid_close(handle);
                if (info->product_id == kWriterProductId) ++usable;
            } else {
                // A device is reported as permission-denied only when access() fails with EACCES;
                // any other reason for the failed open is reported without a cause.
                permission = access(info->path, R_OK | W_OK) != 0 && errno == EACCES;
                if (permission) ++refused;
            }
            char line[512];
            std::snprintf(line, sizeof line, "found   %s  %04X:%04X  %s: %s\n", info->path, info->vendor_id,
                          info->product_id, role,
                          handle       ? "opens fine"
                          : permission ? "cannot be opened (permission denied)"
                                       : "cannot be opened");
            text += line;
            devices.push_back({{"path", info->path},
                               {"vendorId", info->vendor_id},
                               {"productId", info->product_id},
                               {"role", role},
                               {"opens", handle != nullptr},
                               {"permissionDenied", permission}});
        }
        // The enumeration and the library are released before the checks, which need only the
        // version string.
        hid_free_enumeration(list);
        hid_exit();
        found["devices"] = devices;
        // What can be checked without a writer: the rule, this user's way to the device, the HID library.
        nlohmann::json checks = nlohmann::json::array();
        // Each check adds one JSON entry and one text line; the fix is filled in and printed only
        // for a failed check.
        const auto check = [&](const char* name, bool ok, const std::string& detail, const std::string& fix) {
            checks.push_back({{"check", name}, {"ok", ok}, {"detail", detail}, {"fix", ok ? "" : fix}});
            text += std::string(ok ? "ok      " : "PROBLEM ") + detail + "\n";
            if (!ok) text += "        fix: " + fix + "\n";
        };
        const char* const ruleFiles[] = {"/etc/udev/rules.d/60-burnix-writer.rules",
                                         "/usr/lib/udev/rules.d/60-burnix-writer.rules",
                                         "/lib/udev/rules.d/60-burnix-writer.rules"};
        std::string rule;
        // The first rule file that exists wins, in the order /etc, then /usr/lib, then /lib.
        for (const char* file : ruleFiles)
            if (rule.empty() && std::filesystem::exists(file)) rule = file;
        check("udevRule", !rule.empty(), rule.empty() ? "the writer's udev rule is not installed" : "udev rule " + rule,
              "sudo apt install ./burnix_*.deb, or: sudo install -m 644 packaging/60-burnix-writer.rules "
              "/etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger");
        check("access", hasDeviceAccess(), deviceAccessText(),
              "sudo usermod -aG plugdev $USER, then log out and in again (or work at the machine's own seat)");
        // This check always passes, because this branch is reached only after hid_init succeeded.
        check("hidLibrary", true, std::string("HID library hidapi ") + hid_version_str() + " works", "");
        found["checks"] = checks;
        // A usable writer outranks refused devices, which outrank finding nothing; `refused`
        // counts any device of the vendor, not only writers.
        if (usable > 0) {
            message = "A writer is ready.";
        } else if (refused > 0) {
            message =
                "This user may not open the writer. Install the udev rule that ships with Burnix "
                "(packaging/60-burnix-writer.rules), then plug the writer in again:\n\n"
                "sudo tee /etc/udev/rules.d/60-burnix-writer.rules >/dev/null <<'RULE'\n" +
                udevRuleForVendor() + "RULE\nsudo udevadm control --reload-rules && sudo udevadm trigger";
            result = BURNIX_NO_WRITER;
        } else {
            char line[400];
            std::snprintf(line, sizeof line,
                          "No HID device with vendor ID %04X and product ID %04X is present.\nCheck the USB cable and "
                          "the writer's power; a writer that was plugged in before the udev rule was installed must be "
                          "plugged in again.",
                          writerVendorId(), kWriterProductId);
            message = line;
            result = BURNIX_NO_WRITER;
        }
    }

    // Any result other than PASS, of whatever kind, maps to the single exit status kExitProblem.
    const int status = result == BURNIX_PASS ? 0 : kExitProblem;
    // Vendor and rule details are added only for the USB choice, that is an empty writer or a
    // literal "usb"; "simulator" and "none" skip them.
    if (writer.empty() || writer == "usb") {
        char vendor[8];
        std::snprintf(vendor, sizeof vendor, "%04X", protocol::writerVendorId());
        found["vendorId"] = vendor;
        found["udevRuleText"] = udevRuleForVendor();
        if (const std::string problem = protocol::vendorIdProblem(); !problem.empty()) {
            text += "PROBLEM " + problem + "\n";
            found["vendorIdProblem"] = problem;
        }
        // The rule text is appended unless a failing message already carries it; the permission
        // message contains "udevadm" and embeds the rule, so the rule is not printed twice.
        if (status == 0 || message.find("udevadm") == std::string::npos)
            text += std::string("\nThe udev rule for vendor ID ") + vendor +
                    " (/etc/udev/rules.d/60-burnix-writer.rules):\n" + udevRuleForVendor();
    }
    if (out.json()) {
        found["result"] = result;
        found["message"] = jsonSafe(message);
        out.emit(found, status);
    } else {
        // A blank line separates the check lines from the message only when there are lines and
        // the result is a failure.
        std::printf("%s%s%s\n", text.c_str(), text.empty() || status == 0 ? "" : "\n", message.c_str());
    }
    return status;
}

namespace {

// The state folder of the simulated writer with this serial number ("" the first); 0, or the exit
// status after the refusal.
int simulatedWriterDir(Output& out, const std::string& serial, std::filesystem::path& dir)
{
    // An empty serial takes the first serial of the rack; a rack that cannot be listed is refused
    // as bad input, and a serial with no state folder is refused as no writer.
    const auto root = sim::defaultStateDir();
    std::string error;
    std::string chosen = serial;
    if (chosen.empty()) {
        const auto serials = sim::rackSerials(root, &error);
        if (!serials) return out.refuse(kExitBadInput, error);
        chosen = serials->front();
    }
    const auto found = sim::writerStateDir(root, chosen, &error);
    if (!found)
        return out.refuse(exitStatusOf(BURNIX_NO_WRITER), error, {}, nlohmann::json::object(), BURNIX_NO_WRITER);
    dir = *found;
    return 0;
}

// Holds the simulated writer in `dir` as a device call does, so that no call sees half a change; 0,
// or the exit status after the refusal.
int holdSimulatedWriter(Output& out, const std::filesystem::path& dir, WriterLock& lock)
{
    std::error_code ec;
    // The folder is created so the lock file has a place to live; the error code is not looked at,
    // and the lock attempt that follows decides the outcome.
    std::filesystem::create_directories(dir, ec);
    std::string why;
    // Any outcome other than Held is reported as the writer being busy, with the lock's reason as
    // detail. The caller's lock object keeps the lock until it goes out of scope.
    if (lock.acquire("simulated " + dir.string(), (dir / "writer.lock").string(), &why) != LockOutcome::Held)
        return out.refuse(exitStatusOf(BURNIX_WRITER_BUSY), TextOf(Text::WriterBusy, out.language()), why,
                          nlohmann::json::object(), BURNIX_WRITER_BUSY);
    return 0;
}

// The part --part names (default kDefaultPart) as a body index, or -1 after the refusal.
int chosenPart(const GlobalOptions& options, Output& out)
{
    // Refuses through `out` but still returns -1, so each caller must turn that into its own exit
    // status.
    BodyInfo* parts = nullptr;
    const int count = GetBodyInfo(&parts);
    const std::string name = options.part.value_or(kDefaultPart);
    const int bodyIndex = findPart(parts, count, name);
    if (bodyIndex < 0) out.refuse(kExitUsage, "unknown part \"" + name + "\"");
    return bodyIndex;
}

}  // namespace

int runSimulatorReset(const GlobalOptions& options, Output& out, const SimulatorReset& reset)
{
    // --writers resets a whole rack and --writer resets one writer, so giving both is a usage
    // error.
    if (reset.writers && reset.writerGiven)
        return out.refuse(kExitUsage,
                          "--writer " + options.writer + " starts one writer afresh, --writers " +
                              std::to_string(*reset.writers) + " a rack of " + std::to_string(*reset.writers),
                          "give one of them");
    const int bodyIndex = chosenPart(options, out);
    if (bodyIndex < 0) return kExitUsage;
    // The chosen part's default state is built first; the options below override only what they
    // name.
    sim::WriterState state = sim::defaultState(bodyIndex);
    // The hexadecimal settings; the usage message of the first one that is wrong.
    std::string wrong;
    // Once one option is wrong, the later ones are skipped, so the message names the first bad
    // option. A value within `maximum` is cast to the field's own type.
    const auto hex = [&wrong](const char* option, const std::optional<std::string>& text, uint64_t maximum,
                              auto& field) {
        uint64_t value = 0;
        if (!text || !wrong.empty()) return;
        wrong = hexOption(option, *text, maximum, value);
        if (wrong.empty()) field = static_cast<std::remove_reference_t<decltype(field)>>(value);
    };
    hex("--chip-id", reset.chipId, 0xFFFFFFFF, state.target.chipId);
    hex("--main-fw", reset.mainFirmware, 0xFFFFFFFF, state.mainVersion);
    hex("--sub-fw", reset.subFirmware, 0xFFFF, state.subVersion);
    if (!wrong.empty()) return out.refuse(kExitUsage, wrong);
    // The family must fit one byte: for example --family 300 is refused, while 255 is stored as it
    // is.
    if (reset.family) {
        if (*reset.family < 0 || *reset.family > 255)
            return out.refuse(kExitUsage, "--family " + std::to_string(*reset.family) + ": expected 0..255");
        state.family = static_cast<uint8_t>(*reset.family);
    }
    if (reset.locked) sim::lockTarget(state.target);
    state.target.present = !reset.noTarget;
    state.timing.enabled = reset.timing;

    std::string error;
    // One writer of the rack: the others keep their state.
    if (!reset.writers && !options.writer.empty()) {
        std::filesystem::path dir;
        if (const int status = simulatedWriterDir(out, options.writer, dir); status != 0) return status;
        WriterLock lock;
        if (const int status = holdSimulatedWriter(out, dir, lock); status != 0) return status;
        if (!sim::saveState(dir, state, &error)) return out.refuse(kExitCantCreate, error);
        return runSimulatorShow(out, options.writer);
    }
    // Otherwise the whole rack is reset to `writers` copies of the same state (1 when not given);
    // for example --writers 3 prints three serials in text mode.
    const int writers = reset.writers.value_or(1);
    if (!sim::resetRack(sim::defaultStateDir(), static_cast<size_t>(writers), state, &error))
        return out.refuse(kExitCantCreate, sim::defaultStateDir().string() + ": " + error);
    if (writers > 1 && !out.json()) {
        std::printf("%d simulated writers:", writers);
        for (int i = 0; i < writers; ++i) std::printf(" %s", sim::rackSerial(static_cast<size_t>(i)).c_str());
        std::printf("\n");
    }
    // The empty serial shows the rack's first writer.
    return runSimulatorShow(out, {});
}

int runSimulatorTarget(const GlobalOptions& options, Output& out, const SimulatorTarget& target)
{
    // Exactly one of --present and --absent is required: giving both or neither makes them equal
    // and is refused.
    if (target.present == target.absent) return out.refuse(kExitUsage, "simulator target: give --present or --absent");
    if (target.absent && options.part)
        return out.refuse(kExitUsage, "--part " + *options.part + ": an empty socket holds no part",
                          "leave out --part, or give --present");
    int bodyIndex = -1;
    // Without --part, bodyIndex stays -1 and the socket keeps its current part and contents.
    if (options.part && (bodyIndex = chosenPart(options, out)) < 0) return kExitUsage;
    std::filesystem::path dir;
    if (const int status = simulatedWriterDir(out, options.writer, dir); status != 0) return status;
    WriterLock lock;
    if (const int status = holdSimulatedWriter(out, dir, lock); status != 0) return status;
    std::string error;
    auto state = sim::loadState(dir, &error);
    // A missing state with no error text means nothing has been saved yet, so the default state is
    // used; error text means the saved state is damaged.
    if (!state && !error.empty())
        return out.refuse(kExitBadInput, "the simulated writer's state in " + dir.string() + " is damaged", error);
    if (!state) state = sim::defaultState();
    // --part replaces the whole target with a blank one of that part, discarding its flash and
    // option words.
    if (bodyIndex >= 0) state->target = sim::blankTarget(bodyIndex);
    // Presence is set last, so --present together with --part gives a blank part in the socket.
    state->target.present = target.present;
    if (!sim::saveState(dir, *state, &error)) return out.refuse(kExitCantCreate, error);
    return runSimulatorShow(out, options.writer);
}

int runSimulatorShow(Output& out, const std::string& serial)
{
    std::filesystem::path dir;
    if (const int status = simulatedWriterDir(out, serial, dir); status != 0) return status;
    std::string error;
    auto loaded = sim::loadState(dir, &error);
    // A load failure is refused only when state.json exists; without that file the default state
    // is shown. No lock is taken for reading.
    if (!loaded && std::filesystem::exists(dir / "state.json")) {
        return out.refuse(kExitBadInput, "the simulated writer's state in " + dir.string() + " is damaged", error);
    }
    const sim::WriterState state = loaded ? *loaded : sim::defaultState();
    BodyInfo* parts = nullptr;
    GetBodyInfo(&parts);
    const sim::TargetState& target = state.target;
    const BodyInfo& part = parts[target.bodyIndex];

    // Where the flash differs from its erased value, so a program shows at a glance.
    const uint8_t blank = part.seriesBit == 1 ? 0x00 : 0xFF;
    size_t used = 0;
    // Scans backward for the last non-blank byte; `used` is one past it. For example, a 16-byte
    // flash whose last non-blank byte is at index 9 gives 10, shown as 0x0000000A.
    for (size_t i = target.flash.size(); i > 0; --i)
        if (target.flash[i - 1] != blank) {
            used = i;
            break;
        }
    nlohmann::json words = nlohmann::json::array();
    for (uint32_t word : target.optionWords) words.push_back(hex(word, 8));
    const auto& info = state.offLine.info;
    // The writer is shown as holding a project unless the first five info bytes are all 0xFF.
    const bool project = !(info[0] == 0xFF && info[1] == 0xFF && info[2] == 0xFF && info[3] == 0xFF && info[4] == 0xFF);

    nlohmann::json shown = {
        {"stateDir", dir.string()},
        {"serial", serial.empty() ? std::string(sim::kSimulatorSerial) : serial},
        {"mode", state.mode == sim::WriterMode::Loader ? "loader" : "normal"},
        {"mainFirmware", hex(state.mainVersion, 8)},
        {"subFirmware", hex(state.subVersion, 4)},
        {"family", state.family},
        {"timingModel", state.timing.enabled},
        {"target",
         {{"present", target.present},
          {"part", part.partName},
          {"chipId", hex(target.chipId, 8)},
          {"locked", sim::isLocked(target)},
          {"flashSize", target.flash.size()},
          {"flashChecksum", hex(byteSum(target.flash), 4)},
          {"programmedUpTo", hex(used, 8)},
          {"optionWords", words}}},
        {"offLine",
         {{"holdsProject", project},
          {"imageAddress", hex(state.offLine.imageAddress, 8)},
          {"imageLength", state.offLine.image.size()}}},
    };
    if (out.json()) {
        shown["label"] = "Simulator";
        shown["result"] = BURNIX_PASS;
        shown["message"] = TextOf(Text::Pass, out.language());
        out.emit(std::move(shown), 0);
    } else {
        // Text mode prints the same object as JSON indented by two spaces.
        std::cout << shown.dump(2) << std::endl;
    }
    return 0;
}

int runSimulatorPress(Output& out, const std::string& serial)
{
    std::filesystem::path dir;
    if (const int status = simulatedWriterDir(out, serial, dir); status != 0) return status;
    // The press changes the writer's state as a device call does: under the writer's lock.
    WriterLock lock;
    if (const int status = holdSimulatedWriter(out, dir, lock); status != 0) return status;
    std::string error;
    // A missing state starts from the default, while a damaged one is refused.
    auto state = sim::loadState(dir, &error);
    if (!state) {
        if (!error.empty()) {
            return out.refuse(kExitBadInput, "the simulated writer's state in " + dir.string() + " is damaged", error);
        }
        state = sim::defaultState();
    }
    const auto start = std::chrono::steady_clock::now();
    // The cycle changes the state in memory; the state is saved whatever the outcome, so a failed
    // cycle's changes are kept too.
    const sim::CycleResult cycle = sim::runStandAloneCycle(*state);
    if (!sim::saveState(dir, *state, &error)) return out.refuse(kExitCantCreate, dir.string() + ": " + error);
    // Elapsed time includes saving the state.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const bool pass = cycle.outcome == sim::CycleOutcome::Pass;
    if (out.json()) {
        nlohmann::json object = {{"label", "Stand-alone cycle"},
                                 {"result", pass ? BURNIX_PASS : BURNIX_FAIL},
                                 {"message", sim::describe(cycle.outcome)},
                                 {"elapsedMs", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()},
                                 {"currentCounter", cycle.counter},
                                 {"failedStep", cycle.failedStep}};
        if (cycle.serialNumber) object["serialNumber"] = *cycle.serialNumber;
        out.emit(std::move(object), pass ? 0 : exitStatusOf(BURNIX_FAIL));
    } else {
        std::printf("Stand-alone cycle: %s; counter %u", sim::describe(cycle.outcome), cycle.counter);
        if (cycle.serialNumber) std::printf("; serial number %08X", *cycle.serialNumber);
        std::printf("   [%.3f\"]\n", std::chrono::duration<double>(elapsed).count());
    }
    // Any outcome other than Pass exits with FAIL's exit status in both output forms.
    return pass ? 0 : exitStatusOf(BURNIX_FAIL);
}

}  // namespace burnix::cli
