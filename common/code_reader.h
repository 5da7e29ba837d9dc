#pragma once
// Code files by their content: Intel HEX, Motorola S-record, ELF or raw binary, each turned into the
// flat image the writer programs (offset 0 = first flash byte).
//
// A production programmer must never take a damaged file as a shorter image: every reader reports
// where and why it stopped, and a file that stopped on damage, or that holds no data at all, is an
// error for every caller. The format is told by the first bytes, never by the file's name; a caller
// may force one.
#include "common/named_bytes.h"
#include "common/texts.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace burnix {

enum class CodeFormat { IntelHex, SRecord, Elf, Binary };

// "hex", "srec", "elf", "bin": the names `--format` takes and JSON reports.
const char* codeFormatName(CodeFormat format);
// The format of one of those names (case-insensitive), or nothing.
std::optional<CodeFormat> codeFormatByName(std::string_view name);

// What the first bytes say. Text is the one outcome that is not a format: a file of printable
// characters with no record in it (a note, a listing), which no reader takes unless forced.
enum class DetectedKind { IntelHex, SRecord, Elf, Binary, Text };
DetectedKind detectCodeFormat(std::span<const std::uint8_t> bytes);

enum class CodeReadStatus {
    Ok,
    CannotOpen,    // the file cannot be opened or read; `detail` is the system's reason
    Damaged,       // a record or structure is broken; `line` (1-based; 0 for ELF) and `detail` say where and why
    NoData,        // nothing to program: an empty file, text, or records without data
    TooLarge,      // the data end beyond what an image may hold; `address` is where they end
    OutsideFlash,  // an ELF segment outside the flash; `address` is its physical address
};

struct CodeReadOptions {
    std::optional<CodeFormat> format;        // forced; told by the content otherwise
    bool foldFlashBase = true;               // the flash base 0x0800_0000 is taken as offset 0 (engine ISP code: false)
    std::optional<std::uint64_t> flashSize;  // ELF: segments must lie inside it; nothing: only the image cap
};

struct CodeRead {
    CodeReadStatus status = CodeReadStatus::Ok;
    CodeFormat format = CodeFormat::Binary;  // what was read (Binary also for refused text)
    std::vector<std::uint8_t> image;         // the flat image; empty unless status is Ok
    NamedBytes named;                        // the bytes of `image` the file gives; the rest is fill
    std::size_t line = 0;
    std::uint64_t address = 0;
    std::string detail;  // English, for the second line of a log record or JSON

    bool ok() const { return status == CodeReadStatus::Ok; }
};

// Reads a code file held in memory.
CodeRead readCodeImage(std::span<const std::uint8_t> bytes, const CodeReadOptions& options = {});
// Reads a code file from disk: a regular file, or standard input for the path "-" (a file of that
// name is "./-"). A FIFO, a device, a socket or a folder is refused at once (CannotOpen) and never
// waited on; so is a file of more than 64 MiB (TooLarge), by its size before any byte is read, and
// standard input past that much without the rest being read.
CodeRead readCodeImageFile(const std::filesystem::path& path, const CodeReadOptions& options = {});

// The text table's words for a read that was refused (not Ok): what the log record and refusals say.
Text refusalWords(CodeReadStatus status);

// One English line on why a read failed: "line 12: checksum mismatch", "no data to program",
// "segment at 0x20000000 (256 bytes) lies outside the flash", ... Empty for Ok.
std::string describeCodeRead(const CodeRead& read);

}  // namespace burnix
