#pragma once
// What every device command of the burnix program shares: the chosen part, the language, the output
// form, the operator's answer to update questions, and running one engine export with its record.
#include <burnix/engine.h>

#include "common/texts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace burnix::cli {

struct GlobalOptions {
    std::string part = "TK10-B1";
    bool simulate = false;
    bool json = false;
    std::string language = "en";
    bool yes = false;
    bool no = false;
};

// Exit statuses besides "result code - 100".
inline constexpr int kExitUsage = 64;
inline constexpr int kExitBadInput = 65;     // an input file that cannot be used (too large for the part)
inline constexpr int kExitNoInput = 66;      // an input file that cannot be read
inline constexpr int kExitCantCreate = 73;   // an output file that cannot be written

int exitStatusOf(uint16_t resultCode);

// A hexadecimal number from the command line (an optional "0x", then digits only) up to `maximum`.
std::optional<uint64_t> parseHex(const std::string& text, uint64_t maximum = 0xFFFFFFFF);

// A JobRecord on the heap (it is large) with a status word of its own.
struct Job {
    std::unique_ptr<JobRecord> record = std::make_unique<JobRecord>();
    std::unique_ptr<int16_t> status = std::make_unique<int16_t>(0);
};

class Session {
public:
    explicit Session(const GlobalOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False (with a message on standard error) when the part name is unknown.
    bool valid() const { return bodyIndex_ >= 0; }
    int bodyIndex() const { return bodyIndex_; }
    const BodyInfo& part() const { return parts_[bodyIndex_]; }
    Language language() const { return language_; }
    bool json() const { return options_.json; }
    // Switches to another part, as a project load does.
    void usePart(int bodyIndex) { bodyIndex_ = bodyIndex; }
    // The path the engine's save dialog answers with (nothing: the dialog counts as cancelled).
    void setSavePath(std::optional<std::string> path);

    // A record for the chosen part: option flags at the part's defaults, Auto steps at 0x1F.
    Job newJob() const;
    // Sets option flags from "NAME=0|1" assignments; false with a message for an unknown name.
    bool applyOptionAssignments(JobRecord& record, const std::vector<std::string>& assignments) const;

    // Runs one export. `withProgress`: on a worker thread while a progress bar follows the status
    // word on the terminal.
    uint16_t call(uint16_t (*exported)(JobRecord*), Job& job, bool withProgress);

    // One record of the command, as the desktop log writes it, or one JSON object.
    void report(Text name, uint16_t code, std::chrono::steady_clock::duration elapsed,
                nlohmann::json data = nlohmann::json::object(), bool autoStep = false);
    // The Auto frame: a numbered "Start" line, the steps (reported with autoStep), an "End" line.
    // With JSON the steps are gathered into one object for the whole Auto command.
    void autoStart();
    void autoEnd(uint16_t code, std::chrono::steady_clock::duration elapsed);
    // The record's flags by option name, for output.
    nlohmann::json optionsByName(const JobRecord& record) const;
    // One line per option of the part: name, flag, description (nothing with --json).
    void printOptions(const JobRecord& record) const;

private:
    GlobalOptions options_;
    Language language_;
    BodyInfo* parts_ = nullptr;
    int partCount_ = 0;
    int bodyIndex_ = -1;
    int logCounter_ = 0;
    nlohmann::json autoSteps_;
    struct Operator;
    std::unique_ptr<Operator> operator_;
};

// The part's index by name (case-insensitive), or -1.
int findPart(const BodyInfo* parts, int count, const std::string& name);

}  // namespace burnix::cli
