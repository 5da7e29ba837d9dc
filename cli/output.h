#pragma once
// How a command's outcome reaches the user. As text: the record the window's message pane would
// show on standard output (its head written before a long call, so a terminal shows what runs), the
// reason on a second line, other messages on standard error. With --json: exactly one object on
// standard output for every outcome, refusals before any device call included.
#include "common/texts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace burnix::cli {

// Exit statuses besides "result code - 100".
inline constexpr int kExitProblem = 1;      // doctor or the simulator found something wrong
inline constexpr int kExitUsage = 64;       // the command line is wrong
inline constexpr int kExitBadInput = 65;    // an input that cannot be used: damaged, empty, too large, wrong part
inline constexpr int kExitNoInput = 66;     // an input file that cannot be read
inline constexpr int kExitCantCreate = 73;  // an output file that cannot be written
inline constexpr int kExitIoError = 74;     // the output could not be written (a closed pipe)
inline constexpr int kExitInternal = 70;    // burnix itself went wrong (an unexpected exception)

int exitStatusOf(uint16_t resultCode);

// One finished command or Auto step.
struct Outcome {
    uint16_t result = 101;
    std::string message;  // the text table's words; empty: "Pass" or the result's text
    std::string detail;   // why, beyond the words (English)
    int exitCode = -1;    // -1: from the result
    nlohmann::json fields = nlohmann::json::object();
};

class Output {
public:
    Output(bool json, Language language) : json_(json), language_(language), start_(std::chrono::steady_clock::now()) {}

    bool json() const { return json_; }
    Language language() const { return language_; }
    // The stable id of the running command: its subcommand names ("program", "zav save").
    void setCommand(std::string id) { command_ = std::move(id); }
    const std::string& command() const { return command_; }
    // The part the output names, once known ("": none is known).
    void setPart(std::string part) { part_ = std::move(part); }
    const std::string& part() const { return part_; }

    // A refusal without a log record (usage, unreadable or unusable input, before the writer is
    // touched): "burnix: message" and the detail on standard error, or the JSON object.
    // `result` is the nearest result code (114 for a file that cannot be opened, else 102). `fields`
    // (an object; null adds nothing) join the JSON object.
    int refuse(int exitCode, const std::string& message, const std::string& detail = {},
               const nlohmann::json& fields = nlohmann::json::object(), uint16_t result = 102);
    // The same for one file: "burnix: FILE: message" as text; in JSON the message alone and the
    // path as "file".
    int refuseFile(int exitCode, const std::string& file, const std::string& message, const std::string& detail = {},
                   nlohmann::json fields = nlohmann::json::object(), uint16_t result = 102);
    // Something burnix did not expect stopped the command (exit 70): said once, as one object with
    // --json unless an object was already written.
    int internalError(const std::string& what);

    // The numbered head of a log record ("000 - Program =>", or the indented Auto step head).
    void head(Text name, bool autoStep);
    // Completes the record begun by head(): the outcome, the time, the reason on a second line; or,
    // with --json, the object (or an Auto step gathered for the Auto object). Returns the exit code.
    int finish(Text name, Outcome outcome, std::chrono::steady_clock::duration elapsed, bool autoStep = false);
    // The head as it stands, for a progress bar drawn after it ("" when none is open).
    const std::string& openHead() const { return openHead_; }

    void autoStart();
    int autoEnd(Outcome outcome, std::chrono::steady_clock::duration elapsed);

    // Writes one JSON object with "command", "exitCode" and (unless set) "elapsedMs" since the start
    // of the run (UTF-8 guaranteed).
    void emit(nlohmann::json object, int exitCode);

private:
    std::string messageOf(const Outcome& outcome) const;

    bool json_;
    Language language_;
    std::chrono::steady_clock::time_point start_;
    bool emitted_ = false;
    std::string command_;
    std::string part_;
    int logCounter_ = 0;
    std::string openHead_;
    nlohmann::json autoSteps_ = nlohmann::json::array();
};

// Text as JSON takes it: valid UTF-8 kept, other bytes escaped as \xHH.
std::string jsonSafe(const std::string& text);

}  // namespace burnix::cli
