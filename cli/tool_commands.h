#pragma once
// The subcommands that need no writer: the part list, file conversion, the USB diagnosis and the
// simulated writer's state.
#include "cli/code_input.h"
#include "cli/session.h"

#include <optional>
#include <string>

namespace burnix::cli {

int runParts(Output& out);
int runConvert(Output& out, const std::string& input, const std::string& output, const InputOptions& format);
int runDoctor(const GlobalOptions& options, Output& out);

struct SimulatorReset {
    bool locked = false;
    bool noTarget = false;
    std::optional<std::string> chipId;
    std::optional<std::string> mainFirmware;
    std::optional<std::string> subFirmware;
    std::optional<int> family;
    bool timing = false;
    int writers = 1;  // each with its own serial number, target and state
};
int runSimulatorReset(const GlobalOptions& options, Output& out, const SimulatorReset& reset);
// `serial` picks one of several simulated writers ("" the first).
int runSimulatorShow(Output& out, const std::string& serial);
// One stand-alone production cycle of the simulated writer with its downloaded project.
int runSimulatorPress(Output& out, const std::string& serial);

}  // namespace burnix::cli
