/*
 * Builds code files in memory and checks what readCodeImage, detectCodeFormat and
 * readCodeImageFile make of them: the status, format, image, failing address, named byte runs and
 * the one-line text of describeCodeRead. Hex, IHex and SRec write single Intel HEX and S-record
 * lines with correct checksums and counts unless told to spoil one, and Lines joins them into a
 * file. makeElf lays out a minimal ELF file with one loadable segment per section. Most tests are
 * tables of cases walked under SCOPED_TRACE, so a failure names its case. The CodeReaderFile
 * fixture puts real files in a per-process temporary folder for the reads that start from a path.
 */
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

// Takes the view's own length, so a std::string argument keeps its NUL and high bytes; a bare
// literal passed here would stop at its first NUL.
Bytes b(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Counts up from `first` and wraps past 0xFF through the uint8_t cast: seq(4, 0xFE) gives FE FF 00
// 01. Neighbouring bytes always differ, so a record placed at the wrong offset shows.
Bytes seq(std::size_t n, std::uint8_t first)
{
    // The local vector hides the function b for the rest of this body.
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

// One text record: `lead` ("S1", ":" + ...) is followed by the hex of `bytes` and a checksum byte made by
// `sum` (HEX: two's complement, S-record: ones' complement of the byte sum), spoiled by `sumFix`.
std::string Hex(const std::string& lead, const Bytes& bytes, bool srec, int sumFix = 0)
{
    // Collects every byte into an unsigned int; only the low eight bits survive the final mask.
    unsigned sum = 0;
    std::string s = lead;
    // Two hex digits and the terminating NUL that snprintf writes.
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        s += digits;
        sum += b;
    }
    // For the HEX end record 00 00 00 01 the sum is 1 and 0x100 - 1 gives FF, the ":00000001FF"
    // used below. For S9 03 00 00 the sum is 3 and ~3 & 0xFF gives FC. sumFix is added before the
    // mask, so +1 or -1 spoils the checksum by exactly one.
    std::snprintf(digits, sizeof digits, "%02X", ((srec ? ~sum : 0x100 - sum) + sumFix) & 0xFF);
    return s + digits;
}

// Intel HEX record of `type` at `offset`; `countFix` spoils the count byte.
std::string IHex(std::uint8_t type, unsigned offset, const Bytes& data, int sumFix = 0, int countFix = 0)
{
    // Count, offset high byte, offset low byte, then type. countFix changes only the count byte
    // and not the data written, so the line holds a different number of bytes than it claims:
    // IHex(0, 0x10, kB, 0, 1) claims 17 and holds 16.
    Bytes b{static_cast<std::uint8_t>(data.size() + countFix), static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset), type};
    b.insert(b.end(), data.begin(), data.end());
    return Hex(":", b, false, sumFix);
}

// S-record of `type` with an address of the type's width; `countFix` spoils the count byte.
std::string SRec(int type, std::uint32_t address, const Bytes& data, int sumFix = 0, int countFix = 0)
{
    // Address width in bytes for each S-record type, indexed directly by the type digit, so `type`
    // must be 0 to 9. Here S1, S5 and S9 take 2 bytes, S2, S6 and S8 take 3, and S3 and S7 take 4.
    static const int widths[] = {2, 2, 3, 4, 2, 2, 3, 4, 3, 2};
    const int width = widths[type];
    // The count covers the address, the data and the checksum byte. SRec(1, 0x10, kB) gives 2 + 16
    // + 1 = 19 = 0x13, the "S113" that opens the hand-written line with '?' below.
    Bytes b{static_cast<std::uint8_t>(width + data.size() + 1 + countFix)};
    // Puts the address high byte first, as S-records store it.
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    return Hex("S" + std::to_string(type), b, true, sumFix);
}

// Puts `eol` after every line, the last included, so the text always ends in a break. The default
// is CRLF.
std::string Lines(const std::vector<std::string>& lines, const char* eol = "\r\n")
{
    std::string s;
    for (const auto& l : lines) s += l + eol;
    return s;
}

// kA and kB are one 16-byte data record each and differ at every position, so any overlap between
// them counts as conflicting data.
const Bytes kA = seq(16, 0x10);
const Bytes kB = seq(16, 0xA0);

// An ELF file with the given sections, each of file bytes in a loadable segment of its own (NOBITS: file
// bytes none, size that of `data`). Section bytes follow the headers in order; the section header table ends
// the file. The header may name another class, byte order or machine.
struct Section {
    // The load address, where the section's bytes must land in the image.
    std::uint64_t lma;
    Bytes data;
    std::string name = ".text";
    // The run address. Only sh_addr and the segment's vaddr carry it, so a reader that placed
    // bytes by it would misplace .data below.
    std::uint64_t vma = 0;  // 0: the load address
    std::uint32_t type = SHT_PROGBITS;
    std::uint64_t flags = SHF_ALLOC | SHF_EXECINSTR;
    // A section with `loaded` false gets no program header, so it belongs to no segment.
    bool loaded = true;  // false: in no segment
};
// The default is the only target the reader accepts: the other machines, classes and byte orders
// are refused further down.
struct Target {
    int elfClass = ELFCLASS32;
    int byteOrder = ELFDATA2LSB;
    unsigned machine = EM_ARM;
};

// `headersLoaded`: the first segment starts at the file's first byte, so it holds the ELF and program
// headers too, as linkers lay it out when there is room before the code.
Bytes makeElf(const std::vector<Section>& sections, Target target = {}, bool headersLoaded = false)
{
    // put writes `v` as `width` bytes in the target's byte order, appending to `out`.
    const bool is64 = target.elfClass == ELFCLASS64, bigEndian = target.byteOrder == ELFDATA2MSB;
    Bytes out;
    auto put = [&](std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    // Width of the address and offset fields: 8 bytes in ELF64, 4 in ELF32.
    const int word = is64 ? 8 : 4;
    const std::size_t ehsize = is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    const std::size_t phsize = is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    const std::size_t shsize = is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    // One program header per loaded section, and none for the others.
    std::size_t segments = 0;
    for (const Section& s : sections) segments += s.loaded;
    // The section-name table starts with a NUL, so name offset 0, used by the null section header,
    // reads as the empty name.
    std::string names(1, '\0');
    std::vector<std::uint64_t> offsets, nameAt;
    // Section bytes follow the ELF header and program headers with no padding. In 32-bit form with
    // two segments the first section starts at 52 + 2 * 32 = 116 and a 16-byte one ends at 132. A
    // NOBITS section is given the current offset but takes no file bytes.
    std::uint64_t offset = ehsize + phsize * segments;
    for (const Section& s : sections) {
        offsets.push_back(offset);
        if (s.type != SHT_NOBITS) offset += s.data.size();
        nameAt.push_back(names.size());
        names += s.name + '\0';
    }
    // The name table follows the last section's bytes, and the section header table follows the
    // name table; shoff is where makeElf writes it.
    const std::uint64_t namesAt = offset;
    nameAt.push_back(names.size());
    names += std::string(".shstrtab") + '\0';
    const std::uint64_t shoff = namesAt + names.size();

    // e_ident holds the magic, class, byte order and version, and is padded with zeros to
    // EI_NIDENT bytes.
    out = {0x7F, 'E', 'L', 'F', std::uint8_t(target.elfClass), std::uint8_t(target.byteOrder), EV_CURRENT};
    out.resize(EI_NIDENT, 0);
    // e_type, e_machine and e_version. The machine is the field the foreign-processor cases
    // change.
    put(ET_EXEC, 2), put(target.machine, 2), put(EV_CURRENT, 4);
    // e_entry is 0, e_phoff points just past the ELF header, and e_shoff points to the table
    // written last.
    put(0, word), put(ehsize, word), put(shoff, word);
    put(0, 4), put(ehsize, 2), put(phsize, 2), put(segments, 2), put(shsize, 2), put(sections.size() + 2, 2),
        put(sections.size() + 1, 2);
    bool first = true;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        if (!s.loaded) continue;
        // With headersLoaded the first segment starts at file offset 0, and `head` is how many
        // header bytes come before the section. The segment's addresses move down by `head` so
        // that the section's own bytes still sit at its lma. At offset 116 with lma 0x08000200 the
        // segment starts at 0x08000200 - 116 and has 116 more bytes.
        const std::uint64_t from = headersLoaded && first ? 0 : offsets[i];
        const std::uint64_t head = offsets[i] - from;
        // A NOBITS section has file bytes only for any header bytes carried in front, while memsz
        // covers its full size.
        const std::uint64_t filesz = (s.type == SHT_NOBITS ? 0 : s.data.size()) + head;
        const std::uint64_t memsz = s.data.size() + head, vma = (s.vma ? s.vma : s.lma) - head;
        first = false;
        // ELF64 puts p_flags right after p_type; ELF32 puts it after p_memsz. Both carry an
        // alignment of 4.
        if (is64) {
            put(PT_LOAD, 4), put(PF_R, 4), put(from, 8), put(vma, 8), put(s.lma - head, 8);
            put(filesz, 8), put(memsz, 8), put(4, 8);
        } else {
            // The physical address written here, s.lma - head, is the load address; the virtual
            // address before it follows vma.
            put(PT_LOAD, 4), put(from, 4), put(vma, 4), put(s.lma - head, 4);
            put(filesz, 4), put(memsz, 4), put(PF_R, 4), put(4, 4);
        }
    }
    // Appends section bytes in the same order the offsets were computed above, so every offset
    // matches.
    for (const Section& s : sections)
        if (s.type != SHT_NOBITS) out.insert(out.end(), s.data.begin(), s.data.end());
    out.insert(out.end(), names.begin(), names.end());
    // One section header: name offset, type, flags, address, file offset and size, then link and
    // info 0, alignment 1 and entry size 0.
    auto header = [&](std::uint64_t name, std::uint32_t type, std::uint64_t flags, std::uint64_t addr, std::uint64_t at,
                      std::uint64_t size) {
        put(name, 4), put(type, 4), put(flags, word), put(addr, word), put(at, word), put(size, word);
        put(0, 4), put(0, 4), put(1, word), put(0, word);
    };
    // ELF reserves section index 0 for an all-empty header.
    header(0, SHT_NULL, 0, 0, 0, 0);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        // sh_addr is the run address, so a load address differing from it can only be learnt
        // through the segment that holds the section.
        header(nameAt[i], s.type, s.flags, s.vma ? s.vma : s.lma, offsets[i], s.data.size());
    }
    // The name table's header comes last, at index sections.size() + 1, which is what e_shstrndx
    // names.
    header(nameAt.back(), SHT_STRTAB, 0, 0, namesAt, names.size());
    return out;
}

// detectCodeFormat sees only bytes, and the cases mark where records stop being records: text
// before them, encodings, NUL bytes inside and outside the first 4 KiB, and a DOS end mark.
TEST(CodeReader, DetectionByContent)
{
    // One data record each and no end record: detection needs no complete file.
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
        {"a comment line, records, then a NUL", "; build 7\n" + hex + std::string(1, '\0') + hex,
         DetectedKind::IntelHex},
        {"UTF-16 little-endian with its mark",
         std::string("\xFF\xFE:\0"
                     "1\0"
                     "0\0",
                     8),
         DetectedKind::Text},
        {"UTF-16 big-endian without a mark",
         std::string("\0:\0"
                     "1\0"
                     "0\0"
                     "0\0"
                     "0",
                     10),
         DetectedKind::Text},
        {"DOS end mark as the last byte", hex + "\x1A", DetectedKind::IntelHex},
        {"DOS end mark inside", "\x1A" + hex, DetectedKind::Binary},
    };
    // Every case is read with no options, so the kind comes from the bytes alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectCodeFormat(b(c.bytes)), c.kind);
    }
}

// Every refusal leaves the image empty and says why in one line.
TEST(CodeReader, DamagedAndForeignInputsAreRefused)
{
    // 256 bytes, 0 to 255, longer than any text record so it shows in size messages.
    const Bytes image256 = seq(256, 0);
    // Without folding, the flash base is not subtracted: data at 0x08000000 is taken as an offset
    // that far into the image and passes the 64 MiB cap. With the default folding, address 0x10
    // and 0x08000010 name one byte, which the "differ" cases rely on.
    CodeReadOptions exact;
    exact.foldFlashBase = false;
    // A 256 KiB flash, which the messages show as 0x08000000..0x0803FFFF.
    CodeReadOptions flash256k;
    flash256k.flashSize = 0x40000;
    // Forcing S-records onto Intel HEX text finds no S-record lines at all, so the result is
    // NoData rather than damage.
    CodeReadOptions forcedSrec;
    forcedSrec.format = CodeFormat::SRecord;
    // A good two-section ELF file that the cut cases shorten.
    const Bytes elf = makeElf({{0x08000000, kA}, {0x08000100, image256, ".rodata"}});
    // Zeroing e_shoff, e_shnum and e_shstrndx leaves a file with program headers but no section
    // table.
    Bytes noSections = elf;  // e_shoff, then e_shnum and e_shstrndx cleared
    std::fill(noSections.begin() + 32, noSections.begin() + 36, 0);
    std::fill(noSections.begin() + 48, noSections.begin() + 52, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        CodeReadOptions options;
        CodeReadStatus status;
        CodeFormat format;
        // A trailing '*' asks for a prefix only, because the text after "damaged ELF file: " is
        // not pinned down here.
        std::string why;  // describeCodeRead; a trailing '*' asks only for the start
        // The address the refusal names, checked against read.address, and 0 where it names none.
        std::uint64_t address = 0;
    };
    // Each case differs from good input by one change. For example, "S-record line cut short"
    // keeps 20 characters: "S1" and 18 digits, which are the count byte and 8 more, against a
    // count of 19.
    const Case cases[] = {
        // Intel HEX. Lines are counted as an editor counts them: blank lines count too.
        {"checksum mid-file",
         b(Lines({IHex(0, 0, kA), "", IHex(0, 0x10, kB), IHex(0, 0x20, kA, 1), IHex(0, 0x30, kB)}, "\n")),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 4: checksum mismatch"},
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
        {"HEX cut short: no end record",
         b(Lines({IHex(0, 0, kA), IHex(0, 0x10, kB)}) + "\n"),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: no end record: the file may be cut short"},
        {"two HEX files joined",
         b(Lines({IHex(0, 0, kA), ":00000001FF", "; second file", "\xEF\xBB\xBF" + IHex(0, 0x10, kB), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 4: a record after the end record: two files may have been joined"},
        {"a record that lost its colon",
         b(Lines({IHex(0, 0, kA), IHex(0, 0x10, kB).substr(1), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: a line amid the records that is not a record"},
        {"stray text amid the records",
         b(Lines({"; made by hand", IHex(0, 0, kA), "ok", IHex(0, 0x10, kB), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 3: a line amid the records that is not a record"},
        {"linear address record of three bytes",
         b(Lines({IHex(0, 0, kA), IHex(4, 0, {0x08, 0x00, 0x00}), IHex(0, 0x10, kB), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: address record of type 04 needs count 2 and offset 0"},
        {"segment address record with an offset",
         b(Lines({IHex(0, 0, kA), IHex(2, 0x10, {0x10, 0x00}), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: address record of type 02 needs count 2 and offset 0"},
        {"start address record of two bytes",
         b(Lines({IHex(0, 0, kA), IHex(5, 0, {0x08, 0x00}), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: start address record of type 05 needs count 4"},
        {"overlapping data that differ",
         b(Lines({IHex(0, 0, kA), IHex(0, 0x08, kB), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 2: data for 0x08000008 differ from data given for it before"},
        {"the same offset through the flash base, other data",
         b(Lines({IHex(0, 0x10, kA), IHex(4, 0, {0x08, 0x00}), IHex(0, 0x10, kB), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 3: data for 0x08000010 differ from data given for it before"},
        {"NUL after a comment line and records",
         b("; build 7\n" + Lines({IHex(0, 0, kA)}) + std::string(1, '\0') + Lines({IHex(0, 0x10, kB), ":00000001FF"})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::IntelHex,
         "line 3: NUL byte at column 1 in the middle of the text"},
        {"UTF-16 text",
         [] {
             // UTF-16 little-endian: the FF FE mark, then every ASCII character followed by a zero
             // byte.
             Bytes wide{0xFF, 0xFE};
             // The comma operator pushes the character and its zero high byte in one statement.
             for (char c : Lines({IHex(0, 0, kA), ":00000001FF"})) wide.push_back(std::uint8_t(c)), wide.push_back(0);
             return wide;
         }(),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Binary,
         "a UTF-16 text file: save it as ASCII or UTF-8"},
        {"UTF-32 text without a byte-order mark",
         [] {
             // UTF-32 big-endian with no mark: three zero bytes before each character.
             Bytes wide;
             for (char c : Lines({IHex(0, 0, kA), ":00000001FF"})) wide.insert(wide.end(), {0, 0, 0, std::uint8_t(c)});
             return wide;
         }(),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Binary,
         "a UTF-32 text file: save it as ASCII or UTF-8"},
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
        {"S-records cut short: no end record",
         b(Lines({SRec(0, 0, b("hdr")), SRec(1, 0, kA), SRec(1, 0x10, kB)})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 3: no end record: the file may be cut short"},
        {"two S-record files joined",
         b(Lines({SRec(1, 0, kA), SRec(9, 0, {}), "", SRec(0, 0, b("hdr")), SRec(1, 0x10, kB), SRec(9, 0, {})})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 4: a record after the end record: two files may have been joined"},
        {"S-record that lost its S",
         b(Lines({SRec(1, 0, kA), SRec(1, 0x10, kB).substr(1), SRec(9, 0, {})})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: a line amid the records that is not a record"},
        {"S-records through both addresses of one flash byte, other data",
         b(Lines({SRec(3, 0x00000010, kA), SRec(3, 0x08000010, kB), SRec(7, 0, {})})),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::SRecord,
         "line 2: data for 0x08000010 differ from data given for it before"},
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
        {"ELF section outside the flash",
         makeElf({{0x08000000, kA}, {0x20000000, image256, ".ram"}}),
         flash256k,
         CodeReadStatus::OutsideFlash,
         CodeFormat::Elf,
         "ELF section .ram at 0x20000000 (256 bytes) lies outside the flash 0x08000000..0x0803FFFF",
         0x20000000},
        {"ELF section past the flash end", makeElf({{0x0803FFF8, kA}}), flash256k, CodeReadStatus::OutsideFlash,
         CodeFormat::Elf, "ELF section .text at 0x0803FFF8 (16 bytes) lies outside the flash 0x08000000..0x0803FFFF",
         0x0803FFF8},
        {"ELF in RAM without a flash size",
         makeElf({{0x20000000, image256}}),
         {},
         CodeReadStatus::TooLarge,
         CodeFormat::Elf,
         "data end at 0x20000100, beyond the 64 MiB an image may hold",
         0x20000100},
        {"ELF cut inside its section headers",
         Bytes(elf.begin(), elf.end() - 1),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Elf,
         "the ELF section header table lies beyond the end of the file"},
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
        {"ELF without section headers",
         noSections,
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Elf,
         "the ELF file has no section headers to tell its contents by"},
        {"ELF allocated section in no segment",
         makeElf({{0x08000000, kA}, {0x08000100, kB, ".orphan", 0, SHT_PROGBITS, SHF_ALLOC, false}}),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Elf,
         "ELF section .orphan (16 bytes) lies in no loadable segment"},
        {"ELF sections that differ where they overlap",
         makeElf({{0x08000000, kA}, {0x08000008, kB, ".patch"}}),
         {},
         CodeReadStatus::Damaged,
         CodeFormat::Elf,
         "ELF sections .text and .patch give different bytes for 0x08000008..0x0800000F"},
        {"ELF without loadable bytes",
         makeElf({{0x20000000, image256, ".bss", 0, SHT_NOBITS, SHF_ALLOC | SHF_WRITE},
                  {0, kA, ".comment", 0, SHT_PROGBITS, 0, false}}),
         {},
         CodeReadStatus::NoData,
         CodeFormat::Elf,
         "no data to program: no loadable section"},
        // Files for other processors, or ARM in another class or byte order.
        {"ELF for i386", makeElf({{0x08000000, kA}}, {ELFCLASS32, ELFDATA2LSB, EM_386}), {}, CodeReadStatus::Damaged,
         CodeFormat::Elf, "an ELF file for i386, not a 32-bit little-endian ARM file"},
        {"ELF for x86-64", makeElf({{0x08000000, kA}}, {ELFCLASS64, ELFDATA2LSB, EM_X86_64}), {},
         CodeReadStatus::Damaged, CodeFormat::Elf, "an ELF file for x86-64, not a 32-bit little-endian ARM file"},
        {"ELF for AArch64", makeElf({{0x08000000, kA}}, {ELFCLASS64, ELFDATA2LSB, EM_AARCH64}), {},
         CodeReadStatus::Damaged, CodeFormat::Elf, "an ELF file for AArch64, not a 32-bit little-endian ARM file"},
        {"ELF for big-endian ARM", makeElf({{0x08000000, kA}}, {ELFCLASS32, ELFDATA2MSB, EM_ARM}), {},
         CodeReadStatus::Damaged, CodeFormat::Elf, "an ELF file for big-endian ARM, not a 32-bit little-endian ARM file"},
    };
    // Each refusal is checked for status, format, empty image, address and wording together.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeRead read = readCodeImage(c.bytes, c.options);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.format, c.format);
        EXPECT_TRUE(read.image.empty());
        // Also checked when the case names no address, so a refusal must not report one it was not
        // asked for.
        EXPECT_EQ(read.address, c.address);
        const std::string why = describeCodeRead(read);
        // A prefix case compares both strings up to the length of the case text minus its '*'.
        if (c.why.ends_with('*'))
            EXPECT_EQ(why.substr(0, c.why.size() - 1), c.why.substr(0, c.why.size() - 1)) << why;
        else
            EXPECT_EQ(why, c.why);
    }
}

// A damage's line is the one an editor shows: LF, CRLF and a lone CR each end a line, blank lines
// and blank lines at the top count, whatever mix of breaks the file has.
TEST(CodeReader, DamageLinesAreTheLinesAnEditorShows)
{
    // kB at 0x10 with its checksum spoiled by one: a line the reader refuses, whatever breaks
    // surround it.
    const std::string bad = IHex(0, 0x10, kB, 1);
    const struct {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"LF", "\n" + IHex(0, 0, kA) + "\n\n\n" + bad + "\n", "line 5: checksum mismatch"},
        {"CRLF", "\r\n" + IHex(0, 0, kA) + "\r\n\r\n\r\n" + bad + "\r\n", "line 5: checksum mismatch"},
        {"lone CR", "\r" + IHex(0, 0, kA) + "\r\r\r" + bad + "\r", "line 5: checksum mismatch"},
        {"mixed", IHex(0, 0, kA) + "\r\n\n\r" + bad, "line 4: checksum mismatch"},
        {"LF then CR ends two lines", IHex(0, 0, kA) + "\n\r" + bad, "line 3: checksum mismatch"},
        {"spaces make no line", IHex(0, 0, kA) + "\n  \t\n" + bad, "line 3: checksum mismatch"},
        {"S-record", SRec(1, 0, kA) + "\r\n\r\n" + SRec(1, 0x10, kB, 1) + "\r\n", "line 3: checksum mismatch"},
        {"no end record after blank lines", Lines({IHex(0, 0, kA), "", ""}),
         "line 1: no end record: the file may be cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty options, as in the cases above: detection picks the format and the flash base is
        // folded.
        const CodeRead read = readCodeImage(b(c.text), {});
        EXPECT_EQ(read.status, CodeReadStatus::Damaged);
        EXPECT_EQ(describeCodeRead(read), c.why);
    }
}

// Every case must give the same 32 bytes: kA at offset 0 and kB at 0x10. A type-04 record of
// 0x0800 moves the data to 0x08000000, which folding maps back to offset 0.
TEST(CodeReader, IntelHexIsReadWhole)
{
    // kA and kB fill all 0x20 bytes, so the zero start value never shows.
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
         "\xEF\xBB\xBF" + Lines({IHex(4, 0, {0x08, 0x00}), IHex(0, 0, kA), IHex(0, 0x10, kB), ":00000001FF"})},
        {"NUL fill and a DOS end mark after the records",
         Lines({IHex(0, 0, kA), IHex(0, 0x10, kB), ":00000001FF"}) + std::string(200, '\0') + "\x1A"},
        {"notes and blank lines after the end record",
         Lines({IHex(0, 0, kA), IHex(0, 0x10, kB), ":00000001FF", "", "; end of image", "  "})},
        {"the same data twice, once through the flash base",
         Lines({IHex(0, 0, kA), IHex(4, 0, {0x08, 0x00}), IHex(0, 0, kA), IHex(0, 0x10, kB), ":00000001FF"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeRead read = readCodeImage(b(c.text));
        ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
        EXPECT_EQ(read.format, CodeFormat::IntelHex);
        EXPECT_EQ(read.image, want);
        // Contiguous records make a single named run over the whole image.
        EXPECT_EQ(read.named.runs(), std::vector<ByteRun>({{0, 0x20}}));
        // Success is described by an empty string.
        EXPECT_EQ(describeCodeRead(read), "");
    }
}

TEST(CodeReader, SRecordsOfEveryKindFillOneImage)
{
    // S5 says 4 because four data records come before it: the S3, S1 and S2 records and the S1
    // record again. S6 says 5 after the empty S3 is added. The S0 header is not counted.
    const std::string text = Lines({
        "; written by hand",
        SRec(0, 0, b("burnix")),
        SRec(3, 0x08000100, kB),
        SRec(1, 0x0000, kA),
        SRec(2, 0x000080, {1, 2, 3}),
        SRec(1, 0x0108, {kB[8], kB[9]}),  // part of the S3 record again
        SRec(5, 4, {}),
        SRec(3, 0x08000000, {}),  // a data record without data still counts
        SRec(6, 5, {}),
        SRec(7, 0x08000000, {}),
        "; notes after the end",
    });
    // The S3 data at 0x08000100 folds to 0x100 and ends at 0x110, which sets the size. Everything
    // between the records stays 0xFF.
    Bytes want(0x110, 0xFF);
    std::copy(kA.begin(), kA.end(), want.begin());
    // The S2 record's three bytes at 0x80.
    want[0x80] = 1, want[0x81] = 2, want[0x82] = 3;
    std::copy(kB.begin(), kB.end(), want.begin() + 0x100);

    // Lowercases the hex digits but keeps every 'S', so the record types still read as S-records.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c == 'S' ? c : char(std::tolower(c)); });
    for (const std::string& t : {text, lower}) {
        const CodeRead read = readCodeImage(b(t));
        ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
        EXPECT_EQ(read.format, CodeFormat::SRecord);
        EXPECT_EQ(read.image, want);
        // The gaps are fill: only what the records give is named.
        EXPECT_EQ(read.named.runs(), std::vector<ByteRun>({{0, 0x10}, {0x80, 0x83}, {0x100, 0x110}}));
    }
    // Records above the first 64 KiB leave 0xFF gaps too.
    const CodeRead far = readCodeImage(b(Lines({SRec(2, 0x020000, kA), SRec(8, 0, {})})));
    ASSERT_EQ(far.image.size(), 0x20010u);
    EXPECT_EQ(far.named.runs(), std::vector<ByteRun>({{0x20000, 0x20010}}));
    EXPECT_TRUE(std::all_of(far.image.begin(), far.image.begin() + 0x20000, [](std::uint8_t b) { return b == 0xFF; }));
}

// Sections land at their load address, whatever address they run at; headers in the first segment, bss and
// sections that are not allocated never reach the image, and sections may share bytes they agree on.
TEST(CodeReader, ElfSectionsLandAtTheirLoadAddress)
{
    // code is 100 bytes from 1 and data is 40 bytes from 0x80, so .text ends at 0x264 and .data at
    // 0x328.
    const Bytes code = seq(100, 1), data = seq(40, 0x80);
    // .again repeats code bytes 0x10 to 0x1F at their own place, so it agrees with .text where
    // they overlap. .comment sits at 0x08000000 but is neither allocated nor loaded; if it reached
    // the image, want's first eight bytes would not stay 0xFF.
    const std::vector<Section> sections{
        {0x08000200, code},
        {0x08000300, data, ".data", 0x20000000, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},  // runs from RAM
        {0x20000100, Bytes(0x200), ".bss", 0, SHT_NOBITS, SHF_ALLOC | SHF_WRITE},
        {0x08000210, Bytes(code.begin() + 0x10, code.begin() + 0x20), ".again"},  // the same bytes twice
        {0x08000000, seq(8, 0), ".comment", 0, SHT_PROGBITS, 0, false},
    };
    // 0x300 + 40 = 0x328. Only .text and .data contribute bytes; everything else is 0xFF.
    Bytes want(0x328, 0xFF);
    std::copy(code.begin(), code.end(), want.begin() + 0x200);
    std::copy(data.begin(), data.end(), want.begin() + 0x300);
    CodeReadOptions options;
    options.flashSize = 0x328;  // the image ends exactly at the end of the flash
    // headersLoaded puts the ELF and program headers in the first segment, in front of .text. They
    // must not reach the image even though a segment covers them.
    const CodeRead read = readCodeImage(makeElf(sections, {}, true), options);
    ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
    EXPECT_EQ(read.format, CodeFormat::Elf);
    EXPECT_EQ(read.image, want);
    // .again lies inside .text and adds no run of its own; .bss lies at its RAM address and names
    // nothing.
    EXPECT_EQ(read.named.runs(), std::vector<ByteRun>({{0x200, 0x264}, {0x300, 0x328}}));

    // Without folding, an image linked at 0 is taken as it stands.
    CodeReadOptions exact;
    exact.foldFlashBase = false;
    // Linked at 0 and read without folding, the image starts at offset 0 and holds exactly the
    // code.
    const CodeRead atZero = readCodeImage(makeElf({{0x0, code}}), exact);
    EXPECT_EQ(atZero.image, code);
}

// Sections are matched to segments and to each other by sorting: many of both, in any order, are read
// in a moment and each lands where its own segment puts it.
TEST(CodeReader, ElfWithThousandsOfSectionsIsReadWhole)
{
    std::vector<Section> sections;
    const std::size_t n = 20000;
    Bytes want(4 * n, 0xFF);
    for (std::size_t i = 0; i < n; ++i) {
        // 7919 shares no factor with 20000 = 2^5 * 5^4, so i * 7919 % n takes every slot once.
        const std::size_t slot = (i * 7919) % n;  // a permutation: file order is not address order
        // seq(4, i) wraps on the low byte of i, so the contents repeat and only the slot tells the
        // sections apart.
        const Bytes bytes = seq(4, static_cast<std::uint8_t>(i));
        sections.push_back({0x08000000 + 4 * slot, bytes, ".s"});
        std::copy(bytes.begin(), bytes.end(), want.begin() + static_cast<std::ptrdiff_t>(4 * slot));
    }
    // 20000 four-byte slots make an image of 80000 bytes with no gap, well within the 64 MiB cap.
    const CodeRead read = readCodeImage(makeElf(sections));
    ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
    EXPECT_EQ(read.image, want);
}

// libelf has process-wide state and a last error per thread: readers on several threads each get their own
// answer, a damaged file's reason included.
TEST(CodeReader, ElfFilesAreReadOnSeveralThreadsAtOnce)
{
    // kA at the flash base and kB 0x100 above it give a 0x110-byte image, the size each thread
    // checks.
    const Bytes good = makeElf({{0x08000000, kA}, {0x08000100, kB, ".rodata"}});
    // Cut at 20 bytes, inside the 52-byte ELF32 header.
    const Bytes cut(good.begin(), good.begin() + 20);
    // The wording from a read on this thread alone is the reference every thread must match.
    const std::string cutWhy = describeCodeRead(readCodeImage(cut));
    ASSERT_TRUE(cutWhy.starts_with("damaged ELF file: ")) << cutWhy;
    // Atomic because all four threads add to it.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Four threads each make 200 rounds, and every round reads the good file and then the cut one,
    // so good and damaged reads interleave across threads.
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
    const std::string hex = Lines({IHex(0, 0, kA), ":00000001FF"});
    CodeReadOptions binary;
    binary.format = CodeFormat::Binary;
    // Forced binary takes the HEX text byte for byte as the image.
    EXPECT_EQ(readCodeImage(b(hex), binary).image, b(hex));
    CodeReadOptions asHex;
    asHex.format = CodeFormat::IntelHex;
    // Forced HEX reads past a line of notes and keeps only the record data.
    EXPECT_EQ(readCodeImage(b("notes\n" + hex), asHex).image, kA);
    const Bytes raw{0x00, 0x50, 0x00, 0x20};
    // With no options, a vector table is detected as binary and kept as it stands.
    EXPECT_EQ(readCodeImage(raw).image, raw);
}

TEST(CodeReader, FormatNames)
{
    // Every format's name reads back as that format.
    for (CodeFormat f : {CodeFormat::IntelHex, CodeFormat::SRecord, CodeFormat::Elf, CodeFormat::Binary})
        EXPECT_EQ(codeFormatByName(codeFormatName(f)), f);
    // Names are matched without regard to case.
    EXPECT_EQ(codeFormatByName("SREC"), CodeFormat::SRecord);
    EXPECT_EQ(codeFormatByName("Hex"), CodeFormat::IntelHex);
    // Empty names, prefixes, longer spellings and file extensions all give an empty result.
    for (const char* unknown : {"", "he", "hexx", "s19", "binary"}) EXPECT_FALSE(codeFormatByName(unknown)) << unknown;
}

// Each test gets a fresh folder named by the process id, created before the test and removed with
// its contents afterwards.
class CodeReaderFile : public testing::Test {
protected:
    CodeReaderFile() : dir_(fs::temp_directory_path() / ("burnix-code-reader-" + std::to_string(::getpid())))
    {
        fs::create_directories(dir_);
    }
    ~CodeReaderFile() override { fs::remove_all(dir_); }

    // Replaces any file of that name with `content` and returns its path. Write errors are not
    // checked here; the later read shows them.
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
    const CodeRead hex =
        readCodeImageFile(write("image.bin", b(Lines({IHex(4, 0, {0x08, 0}), IHex(0, 0x10, kA), ":00000001FF"}))));
    ASSERT_EQ(hex.status, CodeReadStatus::Ok);
    EXPECT_EQ(hex.format, CodeFormat::IntelHex);
    EXPECT_EQ(hex.image.size(), 0x20u);

    const Bytes elf = makeElf({{0x08000000, kA}});
    // ELF bytes under a .hex name are still read as ELF.
    const CodeRead fromElf = readCodeImageFile(write("image.hex", elf));
    ASSERT_EQ(fromElf.status, CodeReadStatus::Ok) << describeCodeRead(fromElf);
    EXPECT_EQ(fromElf.image, kA);

    const Bytes raw{0x00, 0x50, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x08};
    // A vector table under an S-record name stays raw bytes.
    EXPECT_EQ(readCodeImageFile(write("image.s19", raw)).image, raw);
    // An empty file is NoData whatever its name suggests.
    EXPECT_EQ(describeCodeRead(readCodeImageFile(write("empty.hex", {}))), "no data to program: empty file");
}

TEST_F(CodeReaderFile, WhatCannotBeOpenedSaysWhy)
{
    const CodeRead missing = readCodeImageFile(dir_ / "missing.hex");
    EXPECT_EQ(missing.status, CodeReadStatus::CannotOpen);
    // The reason is the system's error text after "cannot open: ".
    EXPECT_EQ(describeCodeRead(missing), "cannot open: No such file or directory");
    // A directory is refused by its kind, with the same wording the file-kind test in the I/O
    // tests expects.
    const CodeRead folder = readCodeImageFile(dir_);
    EXPECT_EQ(folder.status, CodeReadStatus::CannotOpen);
    EXPECT_EQ(describeCodeRead(folder), "cannot open: is a directory, not a regular file");
    EXPECT_TRUE(folder.image.empty());
}

}  // namespace
}  // namespace burnix
