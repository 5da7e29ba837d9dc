#include "cli/tool_commands.h"

#include "common/atomic_file.h"
#include "common/code_file.h"
#include "link/protocol.h"
#include "udev_rule.h"
#include "sim/simulator.h"
#include "sim/standalone.h"

#include <hidapi/hidapi.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace burnix::cli {
namespace {

std::string hex(uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}


}  // namespace

int runParts(const GlobalOptions& options)
{
    BodyInfo* parts = nullptr;
    const int count = GetBodyInfo(&parts);
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        const BodyInfo& part = parts[i];
        nlohmann::json optionsOfPart = nlohmann::json::array();
        std::string names;
        for (const BodyOptionItem& item : part.optionItems) {
            if (std::string(item.name) == "NA") continue;
            optionsOfPart.push_back({{"name", item.name}, {"description", item.description}, {"default", item.defaultFlag}});
            names += std::string(names.empty() ? "" : " ") + item.name + "=" + std::to_string(item.defaultFlag);
        }
        const char* series = part.seriesBit == 1 ? "TK10 Series" : "TK60 Series";
        list.push_back({{"partName", part.partName}, {"series", series}, {"flashSize", part.flashSize},
                        {"pageSize", part.pageSize}, {"options", optionsOfPart}});
        if (!options.json)
            std::printf("%-8s  %s  flash %4u KiB  page %4u  %s\n", part.partName, series, part.flashSize / 1024,
                        part.pageSize, names.c_str());
    }
    if (options.json) std::cout << list.dump() << std::endl;
    return 0;
}

int runConvert(const GlobalOptions& options, const std::string& input, const std::string& output)
{
    const Language language = options.language == "zh" ? Language::Chinese : Language::English;
    const auto start = std::chrono::steady_clock::now();
    if (codeFileKind(input) == CodeFileKind::Project) {
        std::fprintf(stderr, "burnix: %s: a project file holds more than an image; use zav extract\n", input.c_str());
        return kExitUsage;
    }
    bool tooLarge = false;
    const auto data = readCodeFile(input, &tooLarge);
    if (!data) {
        std::fprintf(stderr, "burnix: %s: %s\n", input.c_str(),
                     TextOf(tooLarge ? Text::FileIsTooLarge : Text::OpenFileError, language));
        return tooLarge ? kExitBadInput : kExitNoInput;
    }
    std::string error;
    if (!writeFileAtomically(output, *data, &error)) {
        std::fprintf(stderr, "burnix: %s: %s\n", output.c_str(), error.c_str());
        return kExitCantCreate;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const uint16_t checksum = codeChecksum(*data);
    if (options.json) {
        std::cout << nlohmann::json{{"command", "convert"}, {"result", BURNIX_PASS}, {"message", TextOf(Text::Pass, language)},
                                    {"elapsed_ms", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()},
                                    {"codeLength", data->size()}, {"checksum", checksum}}
                         .dump()
                  << std::endl;
    } else {
        std::printf("%s -> %s: %zu bytes, checksum %04X   [%.3f\"]\n", input.c_str(), output.c_str(), data->size(),
                    checksum, std::chrono::duration<double>(elapsed).count());
    }
    return 0;
}

// Why no writer is found: nothing with the writer's IDs on USB, or a device this user may not open.
int runDoctor(const GlobalOptions& options)
{
    using namespace burnix::protocol;
    if (options.simulate) {
        const auto dir = sim::defaultStateDir();
        std::string error;
        const bool saved = std::filesystem::exists(dir);
        const auto state = sim::loadState(dir, &error);
        std::printf("Simulated writer, state in %s: %s\n", dir.string().c_str(),
                    !saved ? "not created yet (a fresh writer)" : state ? "readable" : ("damaged: " + error).c_str());
        return saved && !state ? 1 : 0;
    }
    if (hid_init() != 0) {
        std::printf("The HID library cannot start: %ls\n", hid_error(nullptr));
        return 1;
    }
    int usable = 0, refused = 0;
    hid_device_info* list = hid_enumerate(kWriterVendorId, 0);
    for (hid_device_info* info = list; info; info = info->next) {
        const char* role = info->product_id == kWriterProductId   ? "writer"
                           : info->product_id == kLoaderProductId ? "writer's loader (firmware update under way)"
                                                                  : "other device of the writer's maker";
        hid_device* handle = hid_open_path(info->path);
        if (handle) {
            hid_close(handle);
            if (info->product_id == kWriterProductId) ++usable;
            std::printf("found   %s  %04X:%04X  %s: opens fine\n", info->path, info->vendor_id, info->product_id, role);
        } else {
            const bool permission = access(info->path, R_OK | W_OK) != 0 && errno == EACCES;
            if (permission) ++refused;
            std::printf("found   %s  %04X:%04X  %s: cannot be opened%s\n", info->path, info->vendor_id,
                        info->product_id, role, permission ? " (permission denied)" : "");
        }
    }
    hid_free_enumeration(list);
    hid_exit();

    if (usable > 0) {
        std::printf("A writer is ready.\n");
        return 0;
    }
    if (refused > 0) {
        std::printf("\nThis user may not open the writer. Install the udev rule that ships with Burnix "
                    "(packaging/60-burnix-writer.rules), then plug the writer in again:\n\n"
                    "sudo tee /etc/udev/rules.d/60-burnix-writer.rules >/dev/null <<'RULE'\n%sRULE\n"
                    "sudo udevadm control --reload-rules && sudo udevadm trigger\n",
                    kUdevRuleText);
        return exitStatusOf(BURNIX_NO_WRITER);
    }
    std::printf("No HID device with vendor ID %04X and product ID %04X is present.\nCheck the USB cable and the "
                "writer's power; a writer that was plugged in before the udev rule was installed must be plugged in "
                "again.\n",
                kWriterVendorId, kWriterProductId);
    return exitStatusOf(BURNIX_NO_WRITER);
}

int runSimulatorReset(const GlobalOptions& options, const SimulatorReset& reset)
{
    BodyInfo* parts = nullptr;
    const int count = GetBodyInfo(&parts);
    const int bodyIndex = findPart(parts, count, options.part);
    if (bodyIndex < 0) {
        std::fprintf(stderr, "burnix: unknown part \"%s\"\n", options.part.c_str());
        return kExitUsage;
    }
    sim::WriterState state = sim::defaultState(bodyIndex);
    const auto invalid = [](const char* option, const std::string& value) {
        std::fprintf(stderr, "burnix: %s %s: expected a hexadecimal number\n", option, value.c_str());
        return kExitUsage;
    };
    if (reset.chipId) {
        const auto value = parseHex(*reset.chipId, 0xFFFFFFFF);
        if (!value) return invalid("--chip-id", *reset.chipId);
        state.target.chipId = static_cast<uint32_t>(*value);
    }
    if (reset.mainFirmware) {
        const auto value = parseHex(*reset.mainFirmware, 0xFFFFFFFF);
        if (!value) return invalid("--main-fw", *reset.mainFirmware);
        state.mainVersion = static_cast<uint32_t>(*value);
    }
    if (reset.subFirmware) {
        const auto value = parseHex(*reset.subFirmware, 0xFFFF);
        if (!value) return invalid("--sub-fw", *reset.subFirmware);
        state.subVersion = static_cast<uint16_t>(*value);
    }
    if (reset.family) {
        if (*reset.family < 0 || *reset.family > 255) {
            std::fprintf(stderr, "burnix: --family %d: expected 0..255\n", *reset.family);
            return kExitUsage;
        }
        state.family = static_cast<uint8_t>(*reset.family);
    }
    if (reset.locked) sim::lockTarget(state.target);
    state.target.present = !reset.noTarget;
    state.timing.enabled = reset.timing;

    std::string error;
    if (!sim::saveState(sim::defaultStateDir(), state, &error)) {
        std::fprintf(stderr, "burnix: %s: %s\n", sim::defaultStateDir().string().c_str(), error.c_str());
        return kExitCantCreate;
    }
    return runSimulatorShow(options);
}

int runSimulatorShow(const GlobalOptions& options)
{
    const auto dir = sim::defaultStateDir();
    std::string error;
    auto loaded = sim::loadState(dir, &error);
    if (!loaded && std::filesystem::exists(dir / "state.json")) {
        std::fprintf(stderr, "burnix: the simulated writer's state in %s is damaged: %s\n", dir.string().c_str(),
                     error.c_str());
        return kExitBadInput;
    }
    const sim::WriterState state = loaded ? *loaded : sim::defaultState();
    BodyInfo* parts = nullptr;
    GetBodyInfo(&parts);
    const sim::TargetState& target = state.target;
    const BodyInfo& part = parts[target.bodyIndex];

    // Where the flash differs from its erased value, so a program shows at a glance.
    const uint8_t blank = part.seriesBit == 1 ? 0x00 : 0xFF;
    size_t used = 0;
    for (size_t i = target.flash.size(); i > 0; --i)
        if (target.flash[i - 1] != blank) {
            used = i;
            break;
        }
    nlohmann::json words = nlohmann::json::array();
    for (uint32_t word : target.optionWords) words.push_back(hex(word, 8));
    const auto& info = state.offLine.info;
    const bool project = !(info[0] == 0xFF && info[1] == 0xFF && info[2] == 0xFF && info[3] == 0xFF && info[4] == 0xFF);

    nlohmann::json shown = {
        {"stateDir", dir.string()},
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
          {"flashChecksum", hex(codeChecksum(target.flash), 4)},
          {"programmedUpTo", hex(used, 8)},
          {"optionWords", words}}},
        {"offLine",
         {{"holdsProject", project},
          {"imageAddress", hex(state.offLine.imageAddress, 8)},
          {"imageLength", state.offLine.image.size()}}},
    };
    std::cout << shown.dump(options.json ? -1 : 2) << std::endl;
    return 0;
}

int runSimulatorPress(const GlobalOptions& options)
{
    const auto dir = sim::defaultStateDir();
    std::string error;
    auto state = sim::loadState(dir, &error);
    if (!state) {
        if (!error.empty()) {
            std::fprintf(stderr, "burnix: the simulated writer's state in %s is damaged: %s\n", dir.string().c_str(),
                         error.c_str());
            return kExitBadInput;
        }
        state = sim::defaultState();
    }
    const auto start = std::chrono::steady_clock::now();
    const sim::CycleResult cycle = sim::runStandAloneCycle(*state);
    if (!sim::saveState(dir, *state, &error)) {
        std::fprintf(stderr, "burnix: %s: %s\n", dir.string().c_str(), error.c_str());
        return kExitCantCreate;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const bool pass = cycle.outcome == sim::CycleOutcome::Pass;
    if (options.json) {
        nlohmann::json out = {{"command", "press"},
                              {"result", pass ? BURNIX_PASS : BURNIX_FAIL},
                              {"message", sim::describe(cycle.outcome)},
                              {"elapsed_ms", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()},
                              {"currentCounter", cycle.counter},
                              {"failedStep", cycle.failedStep}};
        if (cycle.serialNumber) out["serialNumber"] = *cycle.serialNumber;
        std::cout << out.dump() << std::endl;
    } else {
        std::printf("Stand-alone cycle: %s; counter %u", sim::describe(cycle.outcome), cycle.counter);
        if (cycle.serialNumber) std::printf("; serial number %08X", *cycle.serialNumber);
        std::printf("   [%.3f\"]\n", std::chrono::duration<double>(elapsed).count());
    }
    return pass ? 0 : exitStatusOf(BURNIX_FAIL);
}

}  // namespace burnix::cli
