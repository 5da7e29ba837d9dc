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
    std::optional<int> writers;  // a rack of this many, each with its own serial number, target and state
    bool writerGiven = false;    // --writer named one writer of the rack itself (not only the environment)
};
// Starts the simulated rack afresh: one writer (the default), --writers N of them, or only the writer
// the global options name, the others keeping their state.
int runSimulatorReset(const GlobalOptions& options, Output& out, const SimulatorReset& reset);
struct SimulatorTarget {
    bool present = false;
    bool absent = false;
};
// Changes one simulated writer's socket (the writer the global options name, else the first): a chip
// (a blank one of --part, else the one it had) or none; the rest of the rack stays as it is.
int runSimulatorTarget(const GlobalOptions& options, Output& out, const SimulatorTarget& target);
// `serial` picks one of several simulated writers ("" the first).
int runSimulatorShow(Output& out, const std::string& serial);
// One stand-alone production cycle of the simulated writer with its downloaded project.
int runSimulatorPress(Output& out, const std::string& serial);

}  // namespace burnix::cli
