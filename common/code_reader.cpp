#include "common/code_reader.h"

#include "common/code_read_detail.h"
#include "common/elf_image.h"
#include "common/file_io.h"
#include "common/flash_address.h"
#include "common/intel_hex.h"
#include "common/record_text.h"
#include "common/srecord.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace burnix {

namespace detail {

std::string hexAddress(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

CodeRead refusal(CodeFormat format, CodeReadStatus status, std::string detail, std::size_t line, std::uint64_t address)
{
    CodeRead read;
    read.status = status;
    read.format = format;
    read.line = line;
    read.address = address;
    read.detail = std::move(detail);
    return read;
}

CodeRead beyondImage(CodeFormat format, std::uint64_t end, std::size_t line)
{
    return refusal(format, CodeReadStatus::TooLarge,
                   "data end at " + hexAddress(end) + ", beyond the " + std::to_string(kMaxHexImageSize >> 20) +
                       " MiB an image may hold",
                   line, end);
}

}  // namespace detail

namespace {

using detail::refusal;
using records::isBreak;
using records::isHexDigit;

constexpr std::size_t kSniffBytes = 4096;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// What tools and media leave after a text: NUL fill and the end-of-text mark of old DOS tools.
bool isPadding(std::uint8_t c) { return c == 0x00 || c == 0x1A; }

std::string_view asText(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// True if the bytes at p start a well-formed UTF-8 sequence of two to four bytes; one that the end cuts
// short counts as well-formed, as the window may end inside it. Advances p past it.
bool skipUtf8(const std::uint8_t*& p, const std::uint8_t* end)
{
    const std::uint8_t lead = *p;
    std::size_t follow = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return false;
    }
    ++p;
    for (std::size_t i = 0; i < follow && p < end; ++i, ++p) {
        if (*p < lo || *p > hi) return false;
        lo = 0x80, hi = 0xBF;
    }
    return true;
}

enum class Sniffed { Binary, Text, PaddedText };

// Control bytes other than TAB, LF, FF and CR among the first kSniffBytes: no text has them.
bool hasControlBytes(std::span<const std::uint8_t> bytes)
{
    const auto window = bytes.first(std::min(bytes.size(), kSniffBytes));
    return std::any_of(window.begin(), window.end(), [](std::uint8_t c) {
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
    });
}

// Text: TAB, LF, FF, CR, printable ASCII and well-formed UTF-8 in the first kSniffBytes (a raw image has
// control bytes or bytes that UTF-8 never uses, such as 0xFF, among its first bytes). Text may be followed by
// padding that runs to the end of the file; a raw image has more than padding after its first NUL.
Sniffed sniff(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + std::min(bytes.size(), kSniffBytes);
    while (p < end) {
        const std::uint8_t c = *p;
        if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
            ++p;
        } else if (c >= 0x80) {
            if (!skipUtf8(p, end)) return Sniffed::Binary;
        } else {
            return isPadding(c) && std::all_of(p, bytes.data() + bytes.size(), isPadding) ? Sniffed::PaddedText
                                                                                          : Sniffed::Binary;
        }
    }
    return Sniffed::Text;
}

// 1-based number of the line that holds text[offset], as an editor numbers it: LF, CRLF and a lone CR
// each end one line, so blank lines count.
std::size_t lineAt(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    const std::size_t stop = std::min(offset, text.size());
    for (std::size_t i = 0; i < stop; ++i) {
        if (text[i] == '\n')
            ++line;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            ++line;
    }
    return line;
}

bool isBlank(char c) { return isBreak(c) || c == ' ' || c == '\t'; }

std::size_t lineEndAt(std::string_view text, std::size_t from)
{
    while (from < text.size() && !isBreak(text[from])) ++from;
    return from;
}

std::string characterName(char c)
{
    const auto u = static_cast<unsigned char>(c);
    char name[16];
    if (u >= 0x20 && u <= 0x7E)
        std::snprintf(name, sizeof name, "character '%c'", c);
    else
        std::snprintf(name, sizeof name, "byte 0x%02X", u);
    return name;
}

// 1-based column of text[at] in its line.
std::size_t columnAt(std::string_view text, std::size_t at)
{
    std::size_t lineStart = at;
    while (lineStart > 0 && !isBreak(text[lineStart - 1])) --lineStart;
    return at - lineStart + 1;
}

// "character 'G' at column 17 is not a hex digit", for text[at].
std::string notHexDetail(std::string_view text, std::size_t at)
{
    return characterName(text[at]) + " at column " + std::to_string(columnAt(text, at)) + " is not a hex digit";
}

// Two hex digits as a byte, by the readers' decoding rule.
unsigned byteAt(std::string_view text, std::size_t at)
{
    return (records::looseDigit(static_cast<unsigned char>(text[at])) << 4) +
           records::looseDigit(static_cast<unsigned char>(text[at + 1]));
}

CodeRead damagedAt(CodeFormat format, std::string_view text, std::size_t offset, std::string detail)
{
    return refusal(format, CodeReadStatus::Damaged, std::move(detail), lineAt(text, offset));
}

constexpr const char* kAfterEnd = "a record after the end record: two files may have been joined";

// A file whose records stop without their end record: the line named is its last one.
CodeRead noEndRecord(CodeFormat format, std::string_view text)
{
    const std::size_t last = text.find_last_not_of("\r\n \t");
    return damagedAt(format, text, last == std::string_view::npos ? 0 : last,
                     "no end record: the file may be cut short");
}

// Two records for one byte (after folding the flash base, so named by its flash address) with different
// values.
std::string overlapDetail(std::uint64_t offset, bool foldFlashBase)
{
    return "data for " + detail::hexAddress(foldFlashBase ? kFlashBase + offset : offset) +
           " differ from data given for it before";
}

CodeRead readIntelHex(std::string_view text, bool foldFlashBase)
{
    HexStopInfo stop;
    CodeRead read;
    read.format = CodeFormat::IntelHex;
    read.image = ParseIntelHex(text, foldFlashBase ? HexVariant::FoldFlashBase : HexVariant::Exact, &stop, &read.named);
    const std::size_t at = stop.offset;  // the record's ':'
    auto damaged = [&](std::string detail) { return damagedAt(CodeFormat::IntelHex, text, at, std::move(detail)); };
    // The data bytes the count names and those the line holds, for a line of at least 5 whole bytes.
    auto counted = [&] {
        return std::pair<unsigned, std::size_t>{byteAt(text, at + 1), (lineEndAt(text, at) - at - 1) / 2 - 5};
    };
    auto countDetail = [](std::pair<unsigned, std::size_t> c) {
        return "count says " + std::to_string(c.first) + " data bytes, the line holds " + std::to_string(c.second);
    };
    switch (stop.reason) {
    case HexStop::EndOfText:
    case HexStop::EndRecord:
        if (read.image.empty()) return refusal(CodeFormat::IntelHex, CodeReadStatus::NoData, "no data records");
        if (stop.reason == HexStop::EndOfText) return noEndRecord(CodeFormat::IntelHex, text);
        return read;
    case HexStop::NotRecord: return damaged("a line amid the records that is not a record");
    case HexStop::AfterEnd: return damaged(kAfterEnd);
    case HexStop::BadExtended:
        return damaged(stop.value == 2 || stop.value == 4
                           ? "address record of type 0" + std::to_string(stop.value) + " needs count 2 and offset 0"
                           : "start address record of type 0" + std::to_string(stop.value) + " needs count 4");
    case HexStop::Overlap: return damaged(overlapDetail(stop.value, foldFlashBase));
    case HexStop::BadChecksum: {
        // The reader checks the sum first; a line that fails it because a character is no hex digit, or
        // because the line was cut short of its count, is better named by that.
        const std::size_t eol = lineEndAt(text, at);
        for (std::size_t i = at + 1; i < eol; ++i)
            if (!isHexDigit(text[i])) return damaged(notHexDetail(text, i));
        const auto c = counted();
        return damaged(c.first > c.second ? countDetail(c) : "checksum mismatch");
    }
    case HexStop::OddDigits: return damaged("odd number of hex digits");
    case HexStop::ShortRecord: return damaged("record shorter than 5 bytes");
    case HexStop::LongRecord: return damaged("record longer than 260 bytes");
    case HexStop::CountBeyondLine: return damaged(countDetail(counted()));
    case HexStop::UnknownType: {
        char detail[32];
        std::snprintf(detail, sizeof detail, "unknown record type 0x%02X", static_cast<unsigned>(stop.value));
        return damaged(detail);
    }
    case HexStop::TooLarge: return detail::beyondImage(CodeFormat::IntelHex, stop.value, lineAt(text, at));
    }
    return damaged("unreadable record");
}

CodeRead readSRecord(std::string_view text, bool foldFlashBase)
{
    SrecStopInfo stop;
    CodeRead read;
    read.format = CodeFormat::SRecord;
    read.image = parseSRecord(text, foldFlashBase, &stop, &read.named);
    const std::size_t at = stop.offset;  // the record's 'S' (NotHex: the character)
    auto damaged = [&](std::string detail) { return damagedAt(CodeFormat::SRecord, text, at, std::move(detail)); };
    auto type = [&] { return std::string(1, text[at + 1]); };  // the character after the 'S'
    switch (stop.reason) {
    case SrecStop::EndOfText:
    case SrecStop::EndRecord:
        if (read.image.empty()) return refusal(CodeFormat::SRecord, CodeReadStatus::NoData, "no data records");
        if (stop.reason == SrecStop::EndOfText) return noEndRecord(CodeFormat::SRecord, text);
        return read;
    case SrecStop::NotRecord: return damaged("a line amid the records that is not a record");
    case SrecStop::AfterEnd: return damaged(kAfterEnd);
    case SrecStop::Overlap: return damaged(overlapDetail(stop.actual, foldFlashBase));
    case SrecStop::BadChecksum: return damaged("checksum mismatch");
    case SrecStop::NotHex: return damaged(notHexDetail(text, at));
    case SrecStop::OddDigits: return damaged("odd number of hex digits");
    case SrecStop::NoCount: return damaged("record ends before its count");
    case SrecStop::CountMismatch:
        return damaged("count says " + std::to_string(stop.stated) + " bytes, the line holds " +
                       std::to_string(stop.actual));
    case SrecStop::CountTooSmall:
        return damaged("count " + std::to_string(stop.stated) + " is too small for an S" + type() + " record");
    case SrecStop::UnknownType:
        if (at + 1 >= text.size() || isBreak(text[at + 1])) return damaged("record without a type");
        if (static_cast<unsigned char>(text[at + 1]) >= 0x20 && static_cast<unsigned char>(text[at + 1]) <= 0x7E)
            return damaged("unknown record type S" + type());
        return damaged("unknown record type: " + characterName(text[at + 1]) + " after 'S'");
    case SrecStop::RecordCount:
        return damaged("record count says " + std::to_string(stop.stated) + ", file has " +
                       std::to_string(stop.actual));
    case SrecStop::TooLarge: return detail::beyondImage(CodeFormat::SRecord, stop.actual, lineAt(text, at));
    }
    return damaged("unreadable record");
}

}  // namespace

const char* codeFormatName(CodeFormat format)
{
    switch (format) {
    case CodeFormat::IntelHex: return "hex";
    case CodeFormat::SRecord: return "srec";
    case CodeFormat::Elf: return "elf";
    case CodeFormat::Binary: return "bin";
    }
    return "bin";
}

std::optional<CodeFormat> codeFormatByName(std::string_view name)
{
    for (CodeFormat format : {CodeFormat::IntelHex, CodeFormat::SRecord, CodeFormat::Elf, CodeFormat::Binary}) {
        const std::string_view known = codeFormatName(format);
        if (std::equal(name.begin(), name.end(), known.begin(), known.end(),
                       [](char a, char b) { return (a | 0x20) == b; }))
            return format;
    }
    return std::nullopt;
}

namespace {

// The kind of record a whole line makes: a colon, or an 'S' and a type digit, then nothing but hex digit
// pairs up to the line's break. `text` starts at the line.
std::optional<DetectedKind> recordLine(std::string_view text)
{
    std::size_t digitsFrom = 0;
    DetectedKind kind;
    if (text.starts_with(':')) {
        kind = DetectedKind::IntelHex;
        digitsFrom = 1;
    } else if (text.size() >= 2 && text[0] == 'S' && text[1] >= '0' && text[1] <= '9') {
        kind = DetectedKind::SRecord;
        digitsFrom = 2;
    } else {
        return std::nullopt;
    }
    std::size_t at = digitsFrom;
    while (at < text.size() && isHexDigit(text[at])) ++at;
    const std::size_t digits = at - digitsFrom;
    const std::size_t fewest = kind == DetectedKind::IntelHex ? 10 : 6;
    if (at == text.size() || !isBreak(text[at]) || digits % 2 != 0 || digits < fewest) return std::nullopt;
    return kind;
}

// The kind of record that a whole first line makes (after a byte-order mark and blank lines). No raw image
// starts so, while a record file may carry bytes further on (a comment in a code page) that would make it
// look binary.
std::optional<DetectedKind> firstLineRecord(std::span<const std::uint8_t> bytes)
{
    std::string_view text = asText(bytes);
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    while (!text.empty() && isBreak(text.front())) text.remove_prefix(1);
    return recordLine(text);
}

// The kind of the first whole record line in the text before the first control byte: notes, then records,
// then a NUL are a damaged record file, not an image.
std::optional<DetectedKind> recordBeforeControlBytes(std::span<const std::uint8_t> bytes)
{
    std::string_view text = asText(bytes);
    const auto control = std::find_if(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
    });
    text = text.substr(0, static_cast<std::size_t>(control - text.begin()));
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    for (std::size_t at = 0; at < text.size();) {
        while (at < text.size() && isBlank(text[at])) ++at;
        if (const auto kind = recordLine(text.substr(at))) return kind;
        at = lineEndAt(text, at);
    }
    return std::nullopt;
}

// 16 or 32 for text in UTF-16 or UTF-32 (either byte order), told by its byte-order mark or by the zero
// bytes that ASCII characters bring in those encodings; 0 for anything else.
int wideTextBits(std::span<const std::uint8_t> bytes)
{
    auto starts = [&](std::string_view mark) {
        return bytes.size() >= mark.size() && std::memcmp(bytes.data(), mark.data(), mark.size()) == 0;
    };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return 32;
    if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return 16;
    // ASCII characters in wide units: the character in one byte of each unit, zero in the others.
    auto isChar = [](std::uint8_t c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r'; };
    for (const std::size_t width : {std::size_t{4}, std::size_t{2}}) {
        const std::size_t units = std::min<std::size_t>(bytes.size() / width, 64);
        if (units < 4) continue;
        for (const std::size_t place : {std::size_t{0}, width - 1}) {  // little- or big-endian
            bool wide = true;
            for (std::size_t u = 0; u < units && wide; ++u)
                for (std::size_t i = 0; i < width && wide; ++i) {
                    const std::uint8_t c = bytes[u * width + i];
                    wide = i == place ? isChar(c) : c == 0;
                }
            if (wide) return static_cast<int>(8 * width);
        }
    }
    return 0;
}

}  // namespace

DetectedKind detectCodeFormat(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() >= 4 && std::memcmp(bytes.data(),
                                         "\x7F"
                                         "ELF",
                                         4) == 0)
        return DetectedKind::Elf;
    if (bytes.empty()) return DetectedKind::Binary;
    if (const auto kind = firstLineRecord(bytes)) return *kind;
    if (wideTextBits(bytes) != 0) return DetectedKind::Text;
    const Sniffed sniffed = sniff(bytes);
    // Bytes above 0x7E that are not UTF-8 may still be text in a code page (a Latin-1 or GBK comment):
    // only control bytes make an image for certain, unless whole records came before them.
    if (sniffed == Sniffed::Binary && hasControlBytes(bytes)) {
        if (const auto kind = recordBeforeControlBytes(bytes)) return *kind;
        return DetectedKind::Binary;
    }

    // The first record line decides, wherever it stands: a listing or notes may come before the records.
    std::string_view text = asText(bytes);
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        while (p < end && (isBreak(*p) || *p == ' ' || *p == '\t')) ++p;
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (left >= 2 && p[0] == ':' && isHexDigit(p[1])) return DetectedKind::IntelHex;
        if (left >= 4 && p[0] == 'S' && p[1] >= '0' && p[1] <= '9' && isHexDigit(p[2]) && isHexDigit(p[3]))
            return DetectedKind::SRecord;
        p = records::lineEnd(p, end);
    }
    // Padding is what a text may end with, but a text without records is no reason to take it for one: a
    // data image of a few characters and zero fill stays an image.
    return sniffed == Sniffed::Text ? DetectedKind::Text : DetectedKind::Binary;
}

CodeRead readCodeImage(std::span<const std::uint8_t> bytes, const CodeReadOptions& options)
{
    CodeFormat format = CodeFormat::Binary;
    if (options.format) {
        format = *options.format;
    } else {
        switch (detectCodeFormat(bytes)) {
        case DetectedKind::IntelHex: format = CodeFormat::IntelHex; break;
        case DetectedKind::SRecord: format = CodeFormat::SRecord; break;
        case DetectedKind::Elf: format = CodeFormat::Elf; break;
        case DetectedKind::Binary: format = CodeFormat::Binary; break;
        case DetectedKind::Text:
            if (const int bits = wideTextBits(bytes))
                return refusal(CodeFormat::Binary, CodeReadStatus::Damaged,
                               "a UTF-" + std::to_string(bits) + " text file: save it as ASCII or UTF-8");
            return refusal(CodeFormat::Binary, CodeReadStatus::NoData, "text without Intel HEX or S-record records");
        }
    }
    if (bytes.empty()) return refusal(format, CodeReadStatus::NoData, "empty file");

    switch (format) {
    case CodeFormat::IntelHex:
    case CodeFormat::SRecord: {
        // A byte-order mark would make the first line one that the text readers skip, and its record lost.
        std::string_view text = asText(bytes);
        if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
        // The Intel HEX reader ends the text at a NUL byte. Padding after the records is fine; anything else
        // after a NUL means a damaged file whose later records would be lost.
        if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
            if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(nul), text.end(),
                             [](char c) { return isPadding(static_cast<std::uint8_t>(c)) || isBlank(c); }))
                return damagedAt(
                    format, text, nul,
                    "NUL byte at column " + std::to_string(columnAt(text, nul)) + " in the middle of the text");
            text = text.substr(0, nul);
        }
        return format == CodeFormat::IntelHex ? readIntelHex(text, options.foldFlashBase)
                                              : readSRecord(text, options.foldFlashBase);
    }
    case CodeFormat::Elf: return readElfImage(bytes, options.foldFlashBase, options.flashSize);
    case CodeFormat::Binary: break;
    }
    CodeRead read;
    read.format = CodeFormat::Binary;
    read.image.assign(bytes.begin(), bytes.end());
    read.named = NamedBytes::whole(read.image.size());
    return read;
}

namespace {

// A code file is read whole into memory, so it is bounded like the image it holds: far more than the
// flash of any of these parts takes, even written as HEX text.
constexpr std::size_t kMaxCodeFileSize = kMaxHexImageSize;

std::string boundWords() { return std::to_string(kMaxCodeFileSize >> 20) + " MiB a code file may hold"; }

}  // namespace

CodeRead readCodeImageFile(const std::filesystem::path& path, const CodeReadOptions& options)
{
    const CodeFormat format = options.format.value_or(CodeFormat::Binary);
    auto cannot = [&](std::string why) { return refusal(format, CodeReadStatus::CannotOpen, std::move(why)); };
    auto tooLarge = [&](std::string why, std::uint64_t size) {
        return refusal(format, CodeReadStatus::TooLarge, std::move(why), 0, size);
    };

    std::vector<std::uint8_t> bytes;
    int problem = 0;
    if (path == "-") {
        problem = readToEnd(STDIN_FILENO, bytes, kMaxCodeFileSize);
        if (problem == EFBIG) return tooLarge("standard input holds more than the " + boundWords(), 0);
    } else {
        std::string why;
        const std::optional<RegularFile> file = openRegularFile(path, why);
        if (!file) return cannot(why);
        // Refused by its size alone: a sparse file of gigabytes is never read nor made room for.
        if (file->size > kMaxCodeFileSize)
            return tooLarge("the file has " + std::to_string(file->size) + " bytes, beyond the " + boundWords(),
                            file->size);
        problem = readToEnd(file->fd.get(), bytes, kMaxCodeFileSize, static_cast<std::size_t>(file->size));
        if (problem == EFBIG) return tooLarge("the file grew beyond the " + boundWords() + " while it was read", 0);
    }
    if (problem) return cannot(systemReason(problem));
    return readCodeImage(bytes, options);
}

std::string describeCodeRead(const CodeRead& read)
{
    switch (read.status) {
    case CodeReadStatus::Ok: return {};
    case CodeReadStatus::CannotOpen: return "cannot open: " + read.detail;
    case CodeReadStatus::NoData:
        return read.detail.empty() ? "no data to program" : "no data to program: " + read.detail;
    case CodeReadStatus::Damaged:
    case CodeReadStatus::TooLarge:
    case CodeReadStatus::OutsideFlash: break;
    }
    return read.line ? "line " + std::to_string(read.line) + ": " + read.detail : read.detail;
}

Text refusalWords(CodeReadStatus status)
{
    switch (status) {
    case CodeReadStatus::CannotOpen: return Text::OpenFileError;
    case CodeReadStatus::Damaged: return Text::FileIsDamaged;
    case CodeReadStatus::NoData: return Text::NoDataInFile;
    case CodeReadStatus::OutsideFlash: return Text::DataOutsideFlash;
    case CodeReadStatus::TooLarge:
    case CodeReadStatus::Ok: break;
    }
    return Text::FileIsTooLarge;
}

}  // namespace burnix
