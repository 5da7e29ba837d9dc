#pragma once
// The subcommands that drive the writer, each over one or more engine exports.
#include "cli/code_input.h"
#include "cli/production.h"
#include "cli/session.h"

#include <optional>
#include <string>
#include <vector>

namespace burnix::cli {

int runCheckId(Session& session);
int runErase(Session& session);
int runWholeChipErase(Session& session);
int runBlankCheck(Session& session);
// With `serials`, each unit gets its serial number laid into the image before it is programmed.
int runProgram(Session& session, const std::string& file, const InputOptions& input, SerialPlan* serials = nullptr);
int runVerify(Session& session, const std::string& file, const InputOptions& input);
int runDump(Session& session, const std::string& output);
int runOptionsRead(Session& session);
// Reads the target's options, changes the assigned ones and writes them back; with `fromDefaults`
// the part's default options are the start instead of the target's.
int runOptionsWrite(Session& session, const std::vector<std::string>& assignments, bool fromDefaults);
int runAuto(Session& session, const std::string& file, const InputOptions& input,
            const std::optional<std::string>& steps, const std::vector<std::string>& assignments,
            SerialPlan* serials = nullptr);

// The Auto steps named in a comma-separated list (any case), as a step mask; the usage message in
// `error` for an empty list or an unknown name.
std::optional<uint8_t> parseAutoSteps(const std::string& list, std::string& error);
// The names of the Auto steps a mask selects, in the Auto order: "blank-check, program, verify".
std::string autoStepNames(uint8_t mask = 0xFF);
// The same as a JSON array, a bit no step has named by its value ("0x80").
nlohmann::json autoStepList(uint8_t mask);

}  // namespace burnix::cli
