#pragma once
// The subcommands for projects and stand-alone production: project files, ISP-code insertion and
// the writer's off-line store.
#include "cli/code_input.h"
#include "cli/session.h"

#include <optional>
#include <string>
#include <vector>

namespace burnix::cli {

struct ProjectSave {
    std::string output;
    std::string image;
    InputOptions input;
    std::vector<std::string> assignments;
    std::optional<std::string> steps;
    std::optional<std::string> customerString;
};
int runZavSave(Session& session, const ProjectSave& save);
int runZavInfo(Session& session, const std::string& project);
int runZavExtract(Session& session, const std::string& project, const std::string& output);

int runIspInsert(Session& session, const std::string& image, const std::string& output,
                 const std::optional<std::string>& ispFile, const InputOptions& input);

struct OffLineDownload {
    std::string input;
    InputOptions format;  // only the format applies
    std::optional<unsigned> maxCounter;
    std::optional<std::string> serialString;
    std::optional<std::string> serialNumber;
    std::optional<std::string> serialAddress;
    bool autoIncrement = false;
    bool serialOverwrite = false;  // the serial number may replace bytes the image names
};
int runOffLineDownload(Session& session, const OffLineDownload& download);
int runOffLineInfo(Session& session);

}  // namespace burnix::cli
