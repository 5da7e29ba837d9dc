/*
 * Builds racks of simulated writers and saves them in a state folder. Each writer is a Simulator
 * with its own serial number, and HID backend calls are passed to the writers in list order.
 * rackSerials reads writers.json and checks it. writerStateDir and persistent map each serial it
 * lists to writers/SERIAL. Without that file, the folder itself holds the state of a single
 * writer. resetRack rewrites the folder's layout for a given count.
 */
#include "sim/simulator_rack.h"

#include "common/atomic_file.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>

namespace burnix::sim {
namespace {

namespace fs = std::filesystem;
// Whether this file exists decides between the rack layout and the single-writer layout.
constexpr const char* kRackFile = "writers.json";
constexpr const char* kWritersFolder = "writers";
// Prefix of each rack writer's identity path, so SIM0002 gets sim:writer/SIM0002.
constexpr const char* kRackPathPrefix = "sim:writer/";

// A serial that may name a folder: letters, digits, '-' and '_' only.
bool plainSerial(const std::string& serial)
{
    // Serials from writers.json become folder names under writers/, so an empty serial, one over
    // 32 characters, or one holding '/', '.' or any other character is refused.
    if (serial.empty() || serial.size() > 32) return false;
    for (const char c : serial)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

std::string rackSerial(size_t index)
{
    char serial[32];
    // Serials are 1-based and zero-padded to four digits: index 0 gives SIM0001 and index 11 gives
    // SIM0012. From index 9999 on, the number just grows wider, and the buffer still fits it.
    std::snprintf(serial, sizeof serial, "SIM%04zu", index + 1);
    return serial;
}

SimulatorRack::SimulatorRack(std::vector<std::unique_ptr<Simulator>> writers) : writers_(std::move(writers)) {}

std::unique_ptr<SimulatorRack> SimulatorRack::inMemory(size_t count, const WriterState& initial)
{
    std::vector<std::unique_ptr<Simulator>> writers;
    for (size_t i = 0; i < count; ++i) {
        writers.push_back(std::make_unique<Simulator>(initial));
        // The identity path and the serial both come from the index, so in-memory racks use the
        // same SIM0001.. naming as persistent ones.
        writers.back()->setIdentity(kRackPathPrefix + rackSerial(i), rackSerial(i));
    }
    return std::make_unique<SimulatorRack>(std::move(writers));
}

std::optional<std::vector<std::string>> rackSerials(const fs::path& stateDir, std::string* error)
{
    const fs::path file = stateDir / kRackFile;
    std::error_code ec;
    // A missing writers.json means the folder holds the lone writer, named kSimulatorSerial. A
    // failing existence check is treated the same way.
    if (!fs::exists(file, ec)) return std::vector<std::string>{kSimulatorSerial};
    try {
        std::ifstream in(file);
        const nlohmann::json rack = nlohmann::json::parse(in);
        std::vector<std::string> serials;
        // at() throws when "writers" is missing and get<std::string> throws on a non-string entry.
        // Both reach the catch below, like a parse error.
        for (const auto& serial : rack.at("writers")) {
            serials.push_back(serial.get<std::string>());
            // The serial is checked after it is pushed so the message can quote it. One bad entry
            // discards the whole list.
            if (!plainSerial(serials.back()))
                throw std::runtime_error("\"" + serials.back() + "\" is no serial number");
        }
        // An empty writers array counts as damage, not as a rack with no writers.
        if (serials.empty()) throw std::runtime_error("no writers listed");
        return serials;
    } catch (const std::exception& e) {
        // Every failure, including unreadable JSON, yields nullopt and a message naming the file.
        // error may be null.
        if (error) *error = file.string() + " is damaged: " + e.what();
        return std::nullopt;
    }
}

std::optional<fs::path> writerStateDir(const fs::path& stateDir, const std::string& serial, std::string* error)
{
    const auto serials = rackSerials(stateDir, error);
    if (!serials) return std::nullopt;
    std::error_code ec;
    // The presence of writers.json decides the layout here too. With it, a serial's state is in
    // writers/SERIAL. Without it, the single known serial maps to stateDir itself.
    const bool rack = fs::exists(stateDir / kRackFile, ec);
    for (const std::string& known : *serials)
        if (known == serial) return rack ? stateDir / kWritersFolder / serial : stateDir;
    // On a miss the message lists every known serial, e.g. "... serial number X (there are:
    // SIM0001 SIM0002)".
    if (error) {
        *error = "no simulated writer has serial number " + serial + " (there are:";
        for (const std::string& known : *serials) *error += " " + known;
        *error += ")";
    }
    return std::nullopt;
}

std::unique_ptr<SimulatorRack> SimulatorRack::persistent(const fs::path& stateDir)
{
    std::string error;
    std::optional<std::vector<std::string>> serials = rackSerials(stateDir, &error);
    std::error_code ec;
    std::vector<std::unique_ptr<Simulator>> writers;
    // Only a readable writers.json gives the rack layout. A missing or damaged file falls back to
    // one writer stored directly in stateDir.
    if (serials && fs::exists(stateDir / kRackFile, ec)) {
        for (const std::string& serial : *serials) {
            writers.push_back(Simulator::persistent(stateDir / kWritersFolder / serial));
            writers.back()->setIdentity(kRackPathPrefix + serial, serial);
        }
    } else {
        // Only a damaged file is reported. A missing one is the normal single-writer case and
        // stays silent.
        if (!serials) std::cerr << "burnix: " << error << "; using the folder's lone writer\n";
        writers.push_back(Simulator::persistent(stateDir));
    }
    return std::make_unique<SimulatorRack>(std::move(writers));
}

bool resetRack(const fs::path& stateDir, size_t count, const WriterState& state, std::string* error)
{
    std::error_code ec;
    // Errors from creating the folder and removing old writers are not checked here. saveState
    // creates its folder again and reports when it cannot.
    fs::create_directories(stateDir, ec);
    // The old writers go first: a rack of fewer writers must not find the others' states again.
    fs::remove_all(stateDir / kWritersFolder, ec);
    // A count of 0 or 1 produces the single-writer layout: writers.json is removed and the state
    // goes straight into stateDir, which is what rackSerials then expects.
    if (count <= 1) {
        fs::remove(stateDir / kRackFile, ec);
        return saveState(stateDir, state, error);
    }
    // With two or more writers, each gets writers/SIMnnnn seeded with state. For example, count 3
    // makes SIM0001..SIM0003, listed in that order.
    nlohmann::json rack = {{"format", 1}, {"writers", nlohmann::json::array()}};
    for (size_t i = 0; i < count; ++i) {
        // The first failure stops the loop with saveState's reason. Writer folders already saved
        // stay on disk.
        if (!saveState(stateDir / kWritersFolder / rackSerial(i), state, error)) return false;
        rack["writers"].push_back(rackSerial(i));
    }
    const std::string text = rack.dump(2) + "\n";
    // writers.json is written after all writer folders and through writeFileAtomically, so a
    // reader sees either the old file or the complete new one.
    if (!writeFileAtomically(stateDir / kRackFile,
                             std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error))
        return false;
    return true;
}

Simulator* SimulatorRack::find(const std::string& serial)
{
    // Linear search by serial. With duplicate serials, the first writer in rack order wins.
    for (auto& writer : writers_)
        if (writer->serial() == serial) return writer.get();
    return nullptr;
}

std::vector<std::string> SimulatorRack::enumerate()
{
    std::vector<std::string> paths;
    for (auto& writer : writers_)
        for (std::string& path : writer->enumerate()) paths.push_back(std::move(path));
    return paths;
}

std::unique_ptr<HidDevice> SimulatorRack::open(const std::string& path)
{
    // The first writer whose open accepts the path gets it. A path no writer recognises yields
    // nullptr.
    for (auto& writer : writers_)
        if (auto device = writer->open(path)) return device;
    return nullptr;
}

std::vector<HidDeviceEntry> SimulatorRack::describe()
{
    std::vector<HidDeviceEntry> entries;
    for (auto& writer : writers_)
        for (HidDeviceEntry& entry : writer->describe()) entries.push_back(std::move(entry));
    return entries;
}

std::string SimulatorRack::lockFile(const HidDeviceEntry& entry)
{
    // The lock file is chosen by the entry's serial, not its path. An entry that matches no writer
    // gets an empty string.
    for (auto& writer : writers_)
        if (writer->serial() == entry.serial) return writer->lockFile(entry);
    return {};
}

}  // namespace burnix::sim
