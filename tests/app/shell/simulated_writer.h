#pragma once
// The simulated writer as the desktop program's tests prepare and inspect it: it keeps its state in
// files under BURNIX_SIM_DIR and reads them at every engine call, and BURNIX_WRITER, also read at
// every call, can take it away.
#include "sim/simulator.h"

#include <QtGlobal>

#include <filesystem>
#include <optional>
#include <string>

inline std::filesystem::path simulatorDir() { return qEnvironmentVariable("BURNIX_SIM_DIR").toStdString(); }

// "none" shows no writer at all.
inline void useWriter(bool present) { qputenv("BURNIX_WRITER", present ? "simulator" : "none"); }

inline bool saveWriter(const burnix::sim::WriterState& state, std::string* error)
{
    return burnix::sim::saveState(simulatorDir(), state, error);
}

inline std::optional<burnix::sim::WriterState> loadWriter(std::string* error)
{
    return burnix::sim::loadState(simulatorDir(), error);
}
