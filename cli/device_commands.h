#pragma once
// The subcommands that drive the writer, each over one or more engine exports.
#include "cli/code_input.h"
#include "cli/session.h"

#include <string>
#include <vector>

namespace burnix::cli {

int runCheckId(Session& session);
int runErase(Session& session);
int runWholeChipErase(Session& session);
int runBlankCheck(Session& session);
int runProgram(Session& session, const std::string& file, const AreaOptions& area);
int runVerify(Session& session, const std::string& file, const AreaOptions& area);
int runDump(Session& session, const std::string& output);
int runOptionsRead(Session& session);
int runOptionsWrite(Session& session, const std::vector<std::string>& assignments);
int runAuto(Session& session, const std::string& file, const AreaOptions& area, const std::string& steps,
            const std::vector<std::string>& assignments);

// The Auto steps named in a comma-separated list, as a step mask; nothing for an unknown name.
std::optional<uint8_t> parseAutoSteps(const std::string& list);

}  // namespace burnix::cli
