#include "common/code_reader.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace burnix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes seq(std::size_t n, std::uint8_t first)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

// One text record: `lead` ("S1", ":" + ...) is followed by the hex of `bytes` and a checksum byte made by
// `sum` (HEX: two's complement, S-record: ones' complement of the byte sum), spoiled by `sumFix`.
std::string Hex(const std::string& lead, const Bytes& bytes, bool srec, int sumFix = 0)
{
    unsigned sum = 0;
    std::string s = lead;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        s += digits;
        sum += b;
    }
    std::snprintf(digits, sizeof digits, "%02X", ((srec ? ~sum : 0x100 - sum) + sumFix) & 0xFF);
    return s + digits;
}

// Intel HEX record of `type` at `offset`; `countFix` spoils the count byte.
std::string IHex(std::uint8_t type, unsigned offset, const Bytes& data, int sumFix = 0, int countFix = 0)
{
    Bytes b{static_cast<std::uint8_t>(data.size() + countFix), static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset), type};
    b.insert(b.end(), data.begin(), data.end());
    return Hex(":", b, false, sumFix);
}

// S-record of `type` with an address of the type's width; `countFix` spoils the count byte.
std::string SRec(int type, std::uint32_t address, const Bytes& data, int sumFix = 0, int countFix = 0)
{
    static const int widths[] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
    const int width = widths[type];
    Bytes b{static_cast<std::uint8_t>(width + data.size() + 1 + countFix)};
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    return Hex("S" + std::to_string(type), b, true, sumFix);
}

std::string Lines(const std::vector<std::string>& lines, const char* eol = "\r\n")
{
    std::string s;
    for (const auto& l : lines) s += l + eol;
    return s;
}

const Bytes kA = seq(16, 0x10);
const Bytes kB = seq(16, 0xA0);

// An ELF file of either class and byte order with the given program headers; segment bytes follow the
// headers in order.
struct Segment {
    std::uint64_t paddr;
    Bytes data;
    std::uint64_t memsz = 0;  // 0: the data size
    std::uint32_t type = PT_LOAD;
};

Bytes makeElf(bool is64, bool bigEndian, const std::vector<Segment>& segments)
{
    Bytes out;
    auto put = [&](std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    const int word = is64 ? 8 : 4;
    const std::size_t ehsize = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    const std::size_t phsize = is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    out = {0x7F,
           'E',
           'L',
           'F',
           std::uint8_t(is64 ? ELFCLASS64 : ELFCLASS32),
           std::uint8_t(bigEndian ? ELFDATA2MSB : ELFDATA2LSB),
           EV_CURRENT};
    out.resize(EI_NIDENT, 0);
    put(ET_EXEC, 2), put(is64 ? EM_AARCH64 : EM_ARM, 2), put(EV_CURRENT, 4);
    put(0, word), put(ehsize, word), put(0, word);  // entry, program headers, no section headers
    put(0, 4), put(ehsize, 2), put(phsize, 2), put(segments.size(), 2), put(0, 2), put(0, 2), put(0, 2);
    std::uint64_t offset = ehsize + phsize * segments.size();
    for (const Segment& s : segments) {
        const std::uint64_t memsz = s.memsz ? s.memsz : s.data.size();
        if (is64) {
            put(s.type, 4), put(PF_R, 4), put(offset, 8), put(s.paddr, 8), put(s.paddr, 8);
            put(s.data.size(), 8), put(memsz, 8), put(4, 8);
        } else {
            put(s.type, 4), put(offset, 4), put(s.paddr, 4), put(s.paddr, 4);
            put(s.data.size(), 4), put(memsz, 4), put(PF_R, 4), put(4, 4);
        }
        offset += s.data.size();
    }
    for (const Segment& s : segments) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

TEST(CodeReader, DetectionByContent)
{
    const std::string hex = Lines({IHex(0, 0, kA)});
    const std::string srec = Lines({SRec(1, 0, kA)});
    std::string longHex;
    while (longHex.size() < 5000) longHex += hex;
    struct Case {
        const char* name;
        std::string bytes;
        DetectedKind kind;
    };
    const Case cases[] = {
        {"ELF magic",
         "\x7F"
         "ELF\x01\x01\x01",
         DetectedKind::Elf},
        {"empty", "", DetectedKind::Binary},
        {"firmware vector table", std::string("\x00\x50\x00\x20\xC1\x00\x00\x08", 8), DetectedKind::Binary},
        {"erased flash", std::string(64, '\xFF'), DetectedKind::Binary},
        {"Intel HEX", hex, DetectedKind::IntelHex},
        {"S-record", srec, DetectedKind::SRecord},
        {"BOM, blank lines and indentation before the first record", "\xEF\xBB\xBF\r\n\n   \t" + hex,
         DetectedKind::IntelHex},
        {"notes before the records", "; built 2024-01-01\nStart of image\n" + srec, DetectedKind::SRecord},
        {"the first record line decides", "notes\n" + srec + hex, DetectedKind::SRecord},
        {"... either way", "notes\n" + hex + srec, DetectedKind::IntelHex},
        {"text alone", "Firmware 1.2\r\nSee the notes.\r\n", DetectedKind::Text},
        {"words that almost look like records", "S1 is the first part\nS12 boards\n:: comment\nSG00\n",
         DetectedKind::Text},
        {"UTF-8 text", "固件说明 — résumé\n", DetectedKind::Text},
        {"UTF-8 comment before records", "; 固件\n" + hex, DetectedKind::IntelHex},
        {"a Latin-1 comment before records", "; r\xE9sum\xE9\n" + hex, DetectedKind::IntelHex},
        {"a GBK comment amid records", hex + "; \xB9\xCC\xBC\xFE\n" + hex, DetectedKind::IntelHex},
        {"Latin-1 text without records is no text to refuse", "r\xE9sum\xE9\n", DetectedKind::Binary},
        {"a stray continuation byte before the only record", "\x80" + hex, DetectedKind::Binary},
        {"high bytes without records", std::string("\x80\x81\xFE\xFF", 4), DetectedKind::Binary},
        {"NUL fill after the records", hex + std::string(300, '\0'), DetectedKind::IntelHex},
        {"characters and zero fill without records", "SN 0001" + std::string(300, '\0'), DetectedKind::Binary},
        {"zero fill alone", std::string(300, '\0'), DetectedKind::Binary},
        {"NUL amid the first 4 KiB: records with damage", hex + std::string(1, '\0') + hex, DetectedKind::IntelHex},
        {"NUL before any record", "notes\n" + std::string(1, '\0') + hex, DetectedKind::Binary},
        {"NUL only after the first 4 KiB", longHex + std::string(1, '\0') + hex, DetectedKind::IntelHex},
        {"UTF-8 character cut by the 4 KiB window", std::string(4095, ' ') + "\xE5\x9B\xBA\n" + hex,
         DetectedKind::IntelHex},
        {"DOS end mark as the last byte", hex + "\x1A", DetectedKind::IntelHex},
        {"DOS end mark inside", "\x1A" + hex, DetectedKind::Binary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectCodeFormat(b(c.bytes)), c.kind);
    }
}

// Every refusal leaves the image empty and says why in one line.
TEST(CodeReader, DamagedAndForeignInputsAreRefused)
{
    const Bytes image256 = seq(256, 0);
    CodeReadOptions exact;
    exact.foldFlashBase = false;
    CodeReadOptions flash256k;
    flash256k.flashSize = 0x40000;
    CodeReadOptions forcedSrec;
    forcedSrec.format = CodeFormat::SRecord;
    const Bytes elf = makeElf(false, false, {{0x08000000, kA}, {0x08000100, image256}});
    struct Case {
        const char* name;
        Bytes bytes;
        CodeReadOptions options;
        CodeReadStatus status;
        CodeFormat format;
        std::string why;  // describeCodeRead; a trailing '*' asks only for the start
        std::uint64_t address = 0;
    };
    const Case cases[] = {
        // Intel HEX. Lines are counted as the reader splits them: blank lines do not count.
        {"checksum mid-file",
         b(Lines({IHex(0, 0, kA), "", IHex(0, 0x10, kB), IHex(0, 0x20, kA, 1), IHex(0, 0x30, kB)}, "\n")),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 3: checksum mismatch"},
        {"the only line damaged",
         b(IHex(0, 0, kA, -1)),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 1: checksum mismatch"},
        {"a character that is no digit",
         b(Lines({IHex(0, 0, kA), ":10001000A0A1G2A3A4A5A6A7A8A9AAABACADAEAF88"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: character 'G' at column 14 is not a hex digit"},
        {"odd digits",
         b(Lines({IHex(0, 0, kA), IHex(0, 0x10, kB) + "0"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: odd number of hex digits"},
        {"count beyond the line",
         b(Lines({IHex(0, 0, kA), IHex(0, 0x10, kB, 0, 1)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: count says 17 data bytes, the line holds 16"},
        {"line cut short",
         b(Lines({IHex(0, 0, kA), IHex(0, 0x10, kB).substr(0, 15)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: count says 16 data bytes, the line holds 2"},
        {"shorter than a record",
         b(Lines({IHex(0, 0, kA), ":0000"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: record shorter than 5 bytes"},
        {"unknown record type",
         b(Lines({IHex(0, 0, kA), IHex(6, 0, {}), IHex(0, 0x10, kB)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: unknown record type 0x06"},
        {"data beyond the image cap", b(Lines({IHex(0, 0, kA), IHex(4, 0, {0x04, 0x00}), IHex(0, 0, kA)})), exact,
         CodeReadStatus::TooLarge, CodeFormat::IntelHex,
         "line 3: data end at 0x04000010, beyond the 64 MiB an image may hold", 0x04000010},
        {"NUL bytes amid the records",
         b(Lines(std::vector<std::string>(120, IHex(0, 0, kA))) + std::string(3, '\0') + IHex(0, 0x10, kB)),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 121: NUL byte at column 1 in the middle of the text"},
        {"HEX without data records",
         b(Lines({IHex(4, 0, {0x08, 0x00}), ":00000001FF"})),
         {},
         CodeReadStatus::NoData,
         CodeFormat::IntelHex,
         "no data to program: no data records"},
        // Neither format.
        {"empty file", {}, {}, CodeReadStatus::NoData, CodeFormat::Binary, "no data to program: empty file"},
        {"text",
         b("Release notes\n"),
         {},
         CodeReadStatus::NoData,
         CodeFormat::Binary,
         "no data to program: text without Intel HEX or S-record records"},
        // S-records.
        {"S-record checksum",
         b(Lines({SRec(0, 0, b("hdr")), SRec(1, 0, kA), SRec(1, 0x10, kB, 1)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 3: checksum mismatch"},
        {"S-record non-hex character",
         b(Lines({SRec(1, 0, kA), "S1130010A0A1A2A3A4A5A6A7A8A9AAABACADAEA?00"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: character '?' at column 40 is not a hex digit"},
        {"S-record trailing blank",
         b(Lines({SRec(1, 0, kA) + " "})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 1: character ' ' at column 43 is not a hex digit"},
        {"S-record count larger than the line",
         b(Lines({SRec(1, 0, kA), SRec(1, 0x10, kB, 0, 1)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: count says 20 bytes, the line holds 19"},
        {"S-record line cut short",
         b(Lines({SRec(1, 0, kA), SRec(1, 0x10, kB).substr(0, 20)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: count says 19 bytes, the line holds 8"},
        {"S-record odd digits",
         b(Lines({SRec(1, 0, kA), SRec(1, 0x10, kB).substr(0, 21)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: odd number of hex digits"},
        {"S4 is reserved",
         b(Lines({SRec(1, 0, kA), SRec(4, 0, {})})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: unknown record type S4"},
        {"type that is no digit",
         b(Lines({SRec(1, 0, kA), "Sx0300FC"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: unknown record type Sx"},
        {"lone S",
         b(Lines({SRec(1, 0, kA), "S"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: record without a type"},
        {"no count",
         b(Lines({SRec(1, 0, kA), "S1"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: record ends before its count"},
        {"count too small for the address",
         b(Lines({SRec(1, 0, kA), Hex("S3", {3, 0, 0}, true)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: count 3 is too small for an S3 record"},
        {"wrong S5 count",
         b(Lines({SRec(1, 0, kA), SRec(1, 0x10, kB), SRec(5, 3, {}), SRec(9, 0, {})})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 3: record count says 3, file has 2"},
        {"S6 counts too",
         b(Lines({SRec(2, 0, kA), SRec(6, 0, {})})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: record count says 0, file has 1"},
        {"S3 at the flash base, unfolded", b(Lines({SRec(3, 0x08000000, kA)})), exact, CodeReadStatus::TooLarge,
         CodeFormat::SRecord, "line 1: data end at 0x08000010, beyond the 64 MiB an image may hold", 0x08000010},
        {"S-records without data",
         b(Lines({SRec(0, 0, b("hdr")), SRec(5, 0, {}), SRec(9, 0, {})})),
         {},
         CodeReadStatus::NoData,
         CodeFormat::SRecord,
         "no data to program: no data records"},
        {"forced S-record on Intel HEX", b(Lines({IHex(0, 0, kA)})), forcedSrec, CodeReadStatus::NoData,
         CodeFormat::SRecord, "no data to program: no data records"},
        // ELF.
        {"ELF segment outside the flash", makeElf(false, false, {{0x08000000, kA}, {0x20000000, image256}}), flash256k,
         CodeReadStatus::OutsideFlash, CodeFormat::Elf,
         "ELF segment at 0x20000000 (256 bytes) lies outside the flash 0x00000000..0x0003FFFF", 0x20000000},
        {"ELF segment past the flash end", makeElf(true, true, {{0x0803FFF8, kA}}), flash256k,
         CodeReadStatus::OutsideFlash, CodeFormat::Elf,
         "ELF segment at 0x0803FFF8 (16 bytes) lies outside the flash 0x00000000..0x0003FFFF", 0x0803FFF8},
        {"ELF in RAM without a flash size",
         makeElf(false, true, {{0x20000000, image256}}),
         {},
         CodeReadStatus::TooLarge,
         CodeFormat::Elf,
         "data end at 0x20000100, beyond the 64 MiB an image may hold",
         0x20000100},
        {"ELF cut inside its last segment",
         Bytes(elf.begin(), elf.end() - 1),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Elf,
         "ELF segment at 0x08000100 (256 bytes) lies beyond the end of the file (387 bytes)"},
        {"ELF cut inside its program headers",
         Bytes(elf.begin(), elf.begin() + 100),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Elf,
         "the ELF program header table lies beyond the end of the file"},
        {"ELF cut inside its header",
         Bytes(elf.begin(), elf.begin() + 20),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Elf,
         "damaged ELF file: *"},
        {"ELF without loadable bytes",
         makeElf(false, false, {{0x20000000, {}, 0x400}, {0x08000000, kA, 0, PT_NOTE}}),
         {},
         CodeReadStatus::NoData,
         CodeFormat::Elf,
         "no data to program: no loadable segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeRead read = readCodeImage(c.bytes, c.options);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.format, c.format);
        EXPECT_TRUE(read.image.empty());
        EXPECT_EQ(read.address, c.address);
        const std::string why = describeCodeRead(read);
        if (c.why.ends_with('*'))
            EXPECT_EQ(why.substr(0, c.why.size() - 1), c.why.substr(0, c.why.size() - 1)) << why;
        else
            EXPECT_EQ(why, c.why);
    }
}

TEST(CodeReader, IntelHexIsReadWhole)
{
    Bytes want(0x20);
    std::copy(kA.begin(), kA.end(), want.begin());
    std::copy(kB.begin(), kB.end(), want.begin() + 0x10);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"data after a start linear address",
         Lines({IHex(0, 0, kA), IHex(5, 0, {0x08, 0, 0, 0xC1}), IHex(0, 0x10, kB), ":00000001FF"})},
        {"a byte-order mark before the first record",
         "\xEF\xBB\xBF" + Lines({IHex(4, 0, {0x08, 0x00}), IHex(0, 0, kA), IHex(0, 0x10, kB)})},
        {"NUL fill and a DOS end mark after the records",
         Lines({IHex(0, 0, kA), IHex(0, 0x10, kB)}) + std::string(200, '\0') + "\x1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeRead read = readCodeImage(b(c.text));
        ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
        EXPECT_EQ(read.format, CodeFormat::IntelHex);
        EXPECT_EQ(read.image, want);
        EXPECT_EQ(describeCodeRead(read), "");
    }
}

TEST(CodeReader, SRecordsOfEveryKindFillOneImage)
{
    const std::string text = Lines({
        "; written by hand", SRec(0, 0, b("burnix")), SRec(3, 0x08000100, kB), SRec(1, 0x0000, kA),
        SRec(2, 0x000080, {1, 2, 3}), SRec(1, 0x0108, {0x55, 0x66}),   // overwrites part of the S3 record
        SRec(5, 4, {}), SRec(3, 0x08000000, {}),                       // a data record without data still counts
        SRec(6, 5, {}), SRec(7, 0x08000000, {}), SRec(1, 0x0200, kA),  // after the end: not read
    });
    Bytes want(0x110, 0xFF);
    std::copy(kA.begin(), kA.end(), want.begin());
    want[0x80] = 1, want[0x81] = 2, want[0x82] = 3;
    std::copy(kB.begin(), kB.end(), want.begin() + 0x100);
    want[0x108] = 0x55, want[0x109] = 0x66;

    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c == 'S' ? c : char(std::tolower(c)); });
    for (const std::string& t : {text, lower}) {
        const CodeRead read = readCodeImage(b(t));
        ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
        EXPECT_EQ(read.format, CodeFormat::SRecord);
        EXPECT_EQ(read.image, want);
    }
    // Records above the first 64 KiB leave 0xFF gaps too.
    const CodeRead far = readCodeImage(b(Lines({SRec(2, 0x020000, kA)})));
    ASSERT_EQ(far.image.size(), 0x20010u);
    EXPECT_TRUE(std::all_of(far.image.begin(), far.image.begin() + 0x20000, [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(CodeReader, ElfSegmentsLandAtTheirPhysicalAddress)
{
    const Bytes code = seq(100, 1), data = seq(40, 0x80), patch{0xAA, 0xBB};
    const std::vector<Segment> segments{
        {0x08000000, code},
        {0x20000000, {}, 0x200},              // bss: nothing in the file
        {0x08000100, data, 0x300},            // initialised data: only its file bytes, never its zero tail
        {0x08000010, patch},                  // a later segment overwrites
        {0x08000000, seq(8, 0), 0, PT_NOTE},  // not loadable
    };
    Bytes want(0x128, 0xFF);
    std::copy(code.begin(), code.end(), want.begin());
    std::copy(data.begin(), data.end(), want.begin() + 0x100);
    want[0x10] = 0xAA, want[0x11] = 0xBB;
    for (bool is64 : {false, true}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(is64 ? "ELF64" : "ELF32") + (bigEndian ? " big-endian" : " little-endian"));
            CodeReadOptions options;
            options.flashSize = 0x128;  // the image ends exactly at the end of the flash
            const CodeRead read = readCodeImage(makeElf(is64, bigEndian, segments), options);
            ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
            EXPECT_EQ(read.format, CodeFormat::Elf);
            EXPECT_EQ(read.image, want);
        }
    }
    // Without folding, an image linked at 0 is taken as it stands.
    CodeReadOptions exact;
    exact.foldFlashBase = false;
    const CodeRead atZero = readCodeImage(makeElf(false, false, {{0x0, code}}), exact);
    EXPECT_EQ(atZero.image, code);
}

// libelf has process-wide state and a last error per thread: readers on several threads each get their own
// answer, a damaged file's reason included.
TEST(CodeReader, ElfFilesAreReadOnSeveralThreadsAtOnce)
{
    const Bytes good = makeElf(false, false, {{0x08000000, kA}, {0x08000100, kB}});
    const Bytes cut(good.begin(), good.begin() + 20);
    const std::string cutWhy = describeCodeRead(readCodeImage(cut));
    ASSERT_TRUE(cutWhy.starts_with("damaged ELF file: ")) << cutWhy;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const CodeRead read = readCodeImage(good);
                if (!read.ok() || read.image.size() != 0x110 || describeCodeRead(readCodeImage(cut)) != cutWhy) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(CodeReader, ForcedFormatWins)
{
    const std::string hex = Lines({IHex(0, 0, kA)});
    CodeReadOptions binary;
    binary.format = CodeFormat::Binary;
    EXPECT_EQ(readCodeImage(b(hex), binary).image, b(hex));
    CodeReadOptions asHex;
    asHex.format = CodeFormat::IntelHex;
    EXPECT_EQ(readCodeImage(b("notes\n" + hex), asHex).image, kA);
    const Bytes raw{0x00, 0x50, 0x00, 0x20};
    EXPECT_EQ(readCodeImage(raw).image, raw);
}

TEST(CodeReader, FormatNames)
{
    for (CodeFormat f : {CodeFormat::IntelHex, CodeFormat::SRecord, CodeFormat::Elf, CodeFormat::Binary})
        EXPECT_EQ(codeFormatByName(codeFormatName(f)), f);
    EXPECT_EQ(codeFormatByName("SREC"), CodeFormat::SRecord);
    EXPECT_EQ(codeFormatByName("Hex"), CodeFormat::IntelHex);
    for (const char* unknown : {"", "he", "hexx", "s19", "binary"}) EXPECT_FALSE(codeFormatByName(unknown)) << unknown;
}

class CodeReaderFile : public testing::Test {
protected:
    CodeReaderFile() : dir_(fs::temp_directory_path() / ("burnix-code-reader-" + std::to_string(::getpid())))
    {
        fs::create_directories(dir_);
    }
    ~CodeReaderFile() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const Bytes& content)
    {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        return dir_ / name;
    }

    fs::path dir_;
};

TEST_F(CodeReaderFile, FilesAreReadByContentWhateverTheirName)
{
    // The name says binary, the content says HEX.
    const CodeRead hex = readCodeImageFile(write("image.bin", b(Lines({IHex(4, 0, {0x08, 0}), IHex(0, 0x10, kA)}))));
    ASSERT_EQ(hex.status, CodeReadStatus::Ok);
    EXPECT_EQ(hex.format, CodeFormat::IntelHex);
    EXPECT_EQ(hex.image.size(), 0x20u);

    // libelf reads a big-endian file, which it must convert, from the read-only mapping without touching it.
    const Bytes elf = makeElf(false, true, {{0x08000000, kA}});
    const CodeRead fromElf = readCodeImageFile(write("image.hex", elf));
    ASSERT_EQ(fromElf.status, CodeReadStatus::Ok) << describeCodeRead(fromElf);
    EXPECT_EQ(fromElf.image, kA);

    const Bytes raw{0x00, 0x50, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x08};
    EXPECT_EQ(readCodeImageFile(write("image.s19", raw)).image, raw);
    EXPECT_EQ(describeCodeRead(readCodeImageFile(write("empty.hex", {}))), "no data to program: empty file");

    // What cannot be mapped, such as a pipe, is read to its end.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string srec = Lines({SRec(1, 0, kA), SRec(9, 0, {})});
    ASSERT_EQ(::write(ends[1], srec.data(), srec.size()), static_cast<ssize_t>(srec.size()));
    ::close(ends[1]);
    const CodeRead piped = readCodeImageFile("/proc/self/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    EXPECT_EQ(piped.format, CodeFormat::SRecord);
    EXPECT_EQ(piped.image, kA);
}

TEST_F(CodeReaderFile, WhatCannotBeOpenedSaysWhy)
{
    const CodeRead missing = readCodeImageFile(dir_ / "missing.hex");
    EXPECT_EQ(missing.status, CodeReadStatus::CannotOpen);
    EXPECT_EQ(describeCodeRead(missing), "cannot open: No such file or directory");
    const CodeRead folder = readCodeImageFile(dir_);
    EXPECT_EQ(folder.status, CodeReadStatus::CannotOpen);
    EXPECT_EQ(describeCodeRead(folder), "cannot open: is a directory");
    EXPECT_TRUE(folder.image.empty());
}

}  // namespace
}  // namespace burnix
