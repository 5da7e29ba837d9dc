#pragma once
// Several simulated writers on one PC, each with its own serial number, target and state. A rack is
// an HID backend: it enumerates its writers one after another, and opening a path reaches the writer
// that enumerated it. The persistent rack (BURNIX_WRITER=simulator) lives in the simulator's state
// folder: writers.json lists the serial numbers and each writer keeps its state in writers/SERIAL;
// without writers.json the folder holds one writer, as it always did.
#include "sim/simulator.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace burnix::sim {

class SimulatorRack final : public HidBackend {
public:
    explicit SimulatorRack(std::vector<std::unique_ptr<Simulator>> writers);

    // The rack kept in `stateDir`; a damaged writers.json is reported on standard error and leaves the
    // folder's lone writer.
    static std::unique_ptr<SimulatorRack> persistent(const std::filesystem::path& stateDir);
    // N in-memory writers with serial numbers SIM0001.. and each its own copy of `initial`.
    static std::unique_ptr<SimulatorRack> inMemory(size_t count, const WriterState& initial = defaultState());

    size_t size() const { return writers_.size(); }
    Simulator& writer(size_t index) { return *writers_.at(index); }
    // The writer with this serial number, or nullptr.
    Simulator* find(const std::string& serial);

    std::vector<std::string> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    std::vector<HidDeviceEntry> describe() override;
    std::string lockFile(const HidDeviceEntry& entry) override;

private:
    std::vector<std::unique_ptr<Simulator>> writers_;
};

// The serial number of the n-th simulated writer (0-based): SIM0001, SIM0002, ...
std::string rackSerial(size_t index);

// The serial numbers a state folder holds (one entry, kSimulatorSerial, without writers.json), or
// nothing with the reason in `error` when writers.json is damaged.
std::optional<std::vector<std::string>> rackSerials(const std::filesystem::path& stateDir, std::string* error);
// Where the writer with this serial keeps its state, or nothing when the folder has no such writer.
std::optional<std::filesystem::path> writerStateDir(const std::filesystem::path& stateDir, const std::string& serial,
                                                    std::string* error);
// Makes the folder hold `count` writers, each starting from `state` (one: the lone writer's layout).
// False with the reason in `error` when it cannot be written.
bool resetRack(const std::filesystem::path& stateDir, size_t count, const WriterState& state, std::string* error);

}  // namespace burnix::sim
