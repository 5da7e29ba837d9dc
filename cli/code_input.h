#pragma once
// Reading the image a command sends, as the desktop program's Load File reads it, and the files a
// command writes. Every refusal is reported (text or JSON) before it is returned.
#include "cli/session.h"
#include "common/code_reader.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace burnix::cli {

struct InputOptions {
    std::optional<std::string> area;     // ap (default): at offset 0; iap: at `address`
    std::optional<std::string> address;  // hexadecimal; default flash size - 0x1400
    std::optional<std::string> format;   // hex, srec, elf, bin; default: told by the content
};

// Reports a code file the reader refused: the text table's words, the reason, and in JSON the format
// and where the damage is. Returns the exit status (66 unreadable, 65 otherwise).
int refuseCodeRead(Output& out, const std::string& path, const CodeRead& read);

// A code buffer and the bytes of it that its file names.
struct CodeBuffer {
    std::vector<uint8_t> bytes;
    NamedBytes named;
};

// The code buffer for a code file, or nothing after the refusal; `exitStatus` then says why
// (unreadable, damaged, empty, too large, bad option).
std::optional<CodeBuffer> loadCodeBuffer(Session& session, const std::string& path, const InputOptions& input,
                                         int& exitStatus);

enum class ProjectUse { Allowed, Refused };

// Fills a job for a command from a code file, or from a project file whose part, options, Auto
// steps and image come along (the session then works on the project's part). `image` holds the bytes
// the record points at; an empty image is refused. Returns 0, or the exit status after the refusal.
int loadJobInput(Session& session, const std::string& path, const InputOptions& input, Job& job,
                 std::vector<uint8_t>& image, ProjectUse projects = ProjectUse::Allowed);

// Loads a project file into the job (footer, then image). The result code of the load; the record's
// bodyIndex is -1 unless the footer named a part.
uint16_t loadProject(const std::string& path, Job& job, std::vector<uint8_t>& image);
// Reports a project that could not be loaded: its result's words, why, and the project's part when
// its footer named one. Returns the exit status (66 unreadable, else from the result).
int refuseProject(Session& session, const std::string& path, uint16_t code, const JobRecord& record);

// Refuses (exit 73, result 114) an output that is one of the inputs (the same file, however named), and an output
// whose folder does not exist or cannot be written, before anything is read or written. 0 otherwise.
int checkOutputFile(Output& output, const std::string& path, std::initializer_list<std::string> inputs);

// Writes an output file safely (beside it, then renamed); the error text, or "" when written.
std::string writeOutputFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace burnix::cli
