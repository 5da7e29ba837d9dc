#pragma once
// What every device command of the burnix program shares: the chosen part, the language, the output
// form, the operator's answer to update questions, and running one engine export with its record.
#include <burnix/engine.h>

#include "cli/output.h"
#include "store/production_record.h"

namespace burnix {
class RecordSpool;
}  // namespace burnix
#include "common/named_bytes.h"
#include "common/texts.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace burnix::cli {

// The part every command works on unless --part or a project names another.
inline constexpr const char* kDefaultPart = "TK10-B1";

struct GlobalOptions {
    std::optional<std::string> part;  // nothing: a project's part, else kDefaultPart
    bool simulate = false;
    bool json = false;
    std::string language = "en";
    bool yes = false;
    bool no = false;
    std::string writer;                 // serial number of the writer to use; "" the first found
    std::optional<std::string> log;     // production record file
    std::optional<std::string> record;  // production store URL (jsonl:, sqlite:, postgresql://)
    std::string lot;                    // production lot: in every record, and the serial numbers' lot
};

// A hexadecimal number from the command line (an optional "0x", then digits only) up to `maximum`.
std::optional<uint64_t> parseHex(const std::string& text, uint64_t maximum = 0xFFFFFFFF);

// The message for a BURNIX_WRITER value the engine does not know, or "" when it is fine.
std::string writerChoiceProblem();

// A JobRecord on the heap (it is large) with a status word of its own.
struct Job {
    std::unique_ptr<JobRecord> record = std::make_unique<JobRecord>();
    std::unique_ptr<int16_t> status = std::make_unique<int16_t>(0);
    NamedBytes named;  // the bytes of the image its code file names; empty: every byte (a project)
};

class Session {
public:
    Session(const GlobalOptions& options, Output& output);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False (after the refusal is reported) when the part name is unknown.
    bool valid() const { return bodyIndex_ >= 0; }
    int bodyIndex() const { return bodyIndex_; }
    const BodyInfo& part() const { return parts_[bodyIndex_]; }
    const BodyInfo& partAt(int bodyIndex) const { return parts_[bodyIndex]; }
    // Whether --part named the part (else it is the default until a project names one).
    bool partGiven() const { return options_.part.has_value(); }
    Language language() const { return output_.language(); }
    bool json() const { return output_.json(); }
    Output& output() { return output_; }
    // Switches to the part a project or the writer's store names. Both name it by its product code
    // only, which some parts share (TK60-A2..A6): such a part reads back as the first with the code.
    // An explicit --part naming a part of the same code is the one meant, so it stays and bodyIndex
    // is set to it. With `project`, an explicit --part of another code is refused: 0, or the exit
    // status after the refusal.
    int usePart(int& bodyIndex, const std::string& project = {});
    // The path the engine's save dialog answers with (nothing: the dialog counts as cancelled).
    void setSavePath(std::optional<std::string> path);

    // A record for the chosen part, as a new record is (common/job_defaults.h).
    Job newJob() const;
    // Sets option flags from "NAME=0|1" assignments; the usage message for a bad one, else "".
    std::string applyOptionAssignments(JobRecord& record, const std::vector<std::string>& assignments) const;

    // Runs one export. `withProgress`: on a worker thread while a progress bar follows the status
    // word on the terminal, after the open record head.
    uint16_t call(uint16_t (*exported)(JobRecord*), Job& job, bool withProgress);
    // The same on a record whose status word is its own, taking only the `named` bytes of its image
    // (empty: every byte).
    uint16_t call(uint16_t (*exported)(JobRecord*), JobRecord& record, bool withProgress,
                  std::span<const BurnixByteRange> named = {});
    // Why the last call failed, as far as the engine and this program know, with what to do about it.
    std::string failureDetail(uint16_t code) const;
    // What the engine itself said of the last call ("" when nothing), as records keep it.
    const std::string& lastDetail() const { return lastDetail_; }
    // The writer the last call used (serial, firmware, the target's chip ID).
    const BurnixWriterInfo& lastWriter() const { return lastWriter_; }
    const std::string& writerSerial() const { return options_.writer; }
    const std::string& lot() const { return options_.lot; }

    // Where each device command's production record goes (nothing: no record is kept), and where a
    // record the sink refuses waits.
    void setRecords(RecordSink* sink, RecordSpool* spool)
    {
        records_ = sink;
        spool_ = spool;
    }
    RecordSink* recordSink() const { return records_; }
    RecordSpool* recordSpool() const { return spool_; }

    // The record's flags by option name, for output.
    nlohmann::json optionsByName(const JobRecord& record) const;
    // One line per option of the part: name, flag, description (nothing with --json).
    void printOptions(const JobRecord& record) const;

private:
    // Runs the export on the calling thread with the chosen writer, keeping what the engine tells
    // that thread about the call.
    uint16_t callHere(uint16_t (*exported)(JobRecord*), JobRecord& record, std::span<const BurnixByteRange> named);

    GlobalOptions options_;
    std::string lastDetail_;
    BurnixWriterInfo lastWriter_{};
    RecordSink* records_ = nullptr;
    RecordSpool* spool_ = nullptr;
    Output& output_;
    BodyInfo* parts_ = nullptr;
    int partCount_ = 0;
    int bodyIndex_ = -1;
    struct Operator;
    std::unique_ptr<Operator> operator_;
};

// The part's index by name (case-insensitive), or -1.
int findPart(const BodyInfo* parts, int count, const std::string& name);
// Whether the engine knows a part of this name.
bool knownPart(const std::string& name);
// Refuses (64) a part the engine does not know, naming those it knows.
int refuseUnknownPart(Output& out, const std::string& name);

}  // namespace burnix::cli
