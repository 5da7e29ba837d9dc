#pragma once
// The subcommands that need no writer: the part list, file conversion, the USB diagnosis and the
// simulated writer's state.
#include "cli/session.h"

#include <optional>
#include <string>

namespace burnix::cli {

int runParts(const GlobalOptions& options);
int runConvert(const GlobalOptions& options, const std::string& input, const std::string& output);
int runDoctor(const GlobalOptions& options);

struct SimulatorReset {
    bool locked = false;
    bool noTarget = false;
    std::optional<std::string> chipId;
    std::optional<std::string> mainFirmware;
    std::optional<std::string> subFirmware;
    std::optional<int> family;
    bool timing = false;
};
int runSimulatorReset(const GlobalOptions& options, const SimulatorReset& reset);
int runSimulatorShow(const GlobalOptions& options);
// One stand-alone production cycle of the simulated writer with its downloaded project.
int runSimulatorPress(const GlobalOptions& options);

}  // namespace burnix::cli
