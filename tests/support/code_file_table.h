#pragma once
// One table of code files as they reach a line: whole, sparse, cut short, joined, with a stray line, a
// wrong address record, overlapping data, for another machine, saved as UTF-16, with a NUL amid the
// records. Every program that reads code files (burnix's convert and program, the window's Load File)
// must read each exactly or refuse it with the same words.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace code_file_table {

using Bytes = std::vector<uint8_t>;

// A minimal ELF32 executable for ARM whose one loadable segment holds `data` at `address`, as its one
// section .text; the section names and the section header table end the file.
inline Bytes elfImage(uint32_t address, const Bytes& data)
{
    static constexpr char kNames[] = "\0.text\0.shstrtab";  // 17 bytes with the final NUL
    const auto namesAt = static_cast<uint32_t>(84 + data.size()), tableAt = namesAt + 20;
    Bytes f(tableAt + 3 * 40, 0);
    const auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(std::begin(ident), std::end(ident), f.begin());
    put(16, 2, 2);   // executable
    put(18, 40, 2);  // ARM
    put(20, 1, 4);
    put(24, address, 4);  // entry
    put(28, 52, 4);       // program headers right after the ELF header
    put(40, 52, 2);
    put(42, 32, 2);
    put(44, 1, 2);
    put(32, tableAt, 4);  // section headers
    put(46, 40, 2);
    put(48, 3, 2);
    put(50, 2, 2);
    const auto size = static_cast<uint32_t>(data.size());
    put(52, 1, 4);        // PT_LOAD
    put(56, 84, 4);       // file offset
    put(60, address, 4);  // virtual and physical address
    put(64, address, 4);
    put(68, size, 4);
    put(72, size, 4);
    put(76, 5, 4);
    put(80, 4, 4);
    std::copy(data.begin(), data.end(), f.begin() + 84);
    std::copy(std::begin(kNames), std::end(kNames), f.begin() + namesAt);
    // .text: allocated, executable, PROGBITS; .shstrtab: STRTAB.
    put(tableAt + 40, 1, 4), put(tableAt + 44, 1, 4), put(tableAt + 48, 6, 4), put(tableAt + 52, address, 4);
    put(tableAt + 56, 84, 4), put(tableAt + 60, size, 4);
    put(tableAt + 80, 7, 4), put(tableAt + 84, 3, 4), put(tableAt + 96, namesAt, 4), put(tableAt + 100, 17, 4);
    return f;
}

// One Intel HEX record line.
inline std::string hexRecord(uint8_t type, uint16_t offset, const Bytes& data, int countFix = 0)
{
    const Bytes head{static_cast<uint8_t>(data.size() + countFix), static_cast<uint8_t>(offset >> 8),
                     static_cast<uint8_t>(offset), type};
    std::string line = ":";
    unsigned sum = 0;
    char digits[4];
    for (const Bytes* part : {&head, &data})
        for (uint8_t b : *part) {
            std::snprintf(digits, sizeof digits, "%02X", b);
            line += digits;
            sum += b;
        }
    std::snprintf(digits, sizeof digits, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + digits + "\r\n";
}

// One S-record line of `type` (1: 16-bit address, 3: 32-bit, 9: end).
inline std::string sRecord(int type, uint32_t address, const Bytes& data)
{
    const int width = type == 3 ? 4 : 2;
    Bytes bytes{static_cast<uint8_t>(width + data.size() + 1)};
    for (int i = width - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::string line = "S" + std::to_string(type);
    unsigned sum = 0;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        line += digits;
        sum += b;
    }
    std::snprintf(digits, sizeof digits, "%02X", ~sum & 0xFF);
    return line + digits + "\r\n";
}

inline Bytes fill(size_t count, uint8_t value, uint8_t step = 0)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value + step * i);
    return bytes;
}

inline Bytes textBytes(const std::string& text) { return {text.begin(), text.end()}; }

struct Case {
    std::string name;  // also the file's name
    Bytes content;
    Bytes image;         // the flat image read (from flash offset 0); empty: refused
    std::string words;   // the refusal's words, "" when read
    std::string reason;  // a piece of the refusal's reason line
};

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::vector<Case> cases()
{
    const Bytes a = fill(16, 0x10, 1), b = fill(16, 0xA0, 1);
    const std::string base = hexRecord(4, 0, {0x08, 0x00});
    const std::string end = ":00000001FF\r\n";
    const std::string sparse = base + hexRecord(0, 0, a) + hexRecord(0, 0x1000, b) + end;
    Bytes sparseImage(0x1010, 0xFF);
    std::copy(a.begin(), a.end(), sparseImage.begin());
    std::copy(b.begin(), b.end(), sparseImage.begin() + 0x1000);
    Bytes twoBlocks = concat({a, b});

    std::string utf16 = "\xFF\xFE";
    for (char c : sparse) utf16 += std::string{c, '\0'};
    const Bytes elf = elfImage(0x08000000, twoBlocks);
    Bytes elfI386 = elf, elfBig = elf, elf64 = elf;
    elfI386[18] = 3;  // e_machine EM_386
    elfBig[5] = 2;    // big-endian
    elf64[4] = 2;     // 64-bit class
    const std::string srecSparse = sRecord(3, 0x08000000, a) + sRecord(3, 0x08001000, b);

    return {
        {"whole.bin", twoBlocks, twoBlocks, "", ""},
        {"sparse.hex", textBytes(sparse), sparseImage, "", ""},
        {"same-twice.hex", textBytes(base + hexRecord(0, 0, a) + hexRecord(0, 0, a) + hexRecord(0, 0x1000, b) + end),
         sparseImage, "", ""},
        {"cut.hex",
         textBytes(base + hexRecord(0, 0, a) + hexRecord(0, 0x1000, b)),
         {},
         "File is damaged",
         "line 3: no end record: the file may be cut short"},
        {"joined.hex", textBytes(sparse + sparse), {}, "File is damaged", "two files may have been joined"},
        {"stray-line.hex",
         textBytes(base + hexRecord(0, 0, a) + "build 7\r\n" + hexRecord(0, 0x1000, b) + end),
         {},
         "File is damaged",
         "line 3: a line amid the records that is not a record"},
        {"lost-colon.hex",
         textBytes(base + hexRecord(0, 0, a) + hexRecord(0, 0x1000, b).substr(1) + end),
         {},
         "File is damaged",
         "line 3: a line amid the records that is not a record"},
        {"wide-address.hex",
         textBytes(hexRecord(4, 0, {0x08, 0x00, 0x00, 0x00}) + hexRecord(0, 0, a) + end),
         {},
         "File is damaged",
         "line 1: address record of type 04 needs count 2 and offset 0"},
        {"overlap.hex",
         textBytes(base + hexRecord(0, 0, a) + hexRecord(0, 8, b) + end),
         {},
         "File is damaged",
         "line 3: data for 0x08000008 differ"},
        {"utf16.hex", textBytes(utf16), {}, "File is damaged", "UTF-16"},
        {"nul-after-comment.hex",
         concat({textBytes("; build 7\r\n" + base + hexRecord(0, 0, a)), Bytes{0},
                 textBytes(hexRecord(0, 0x10, b) + end)}),
         {},
         "File is damaged",
         "NUL byte"},
        {"sparse.s19", textBytes(srecSparse + "S70508000000F2\r\n"), sparseImage, "", ""},
        {"cut.s19", textBytes(srecSparse), {}, "File is damaged", "no end record"},
        {"joined.s19",
         textBytes(srecSparse + "S70508000000F2\r\n" + srecSparse + "S70508000000F2\r\n"),
         {},
         "File is damaged",
         "two files may have been joined"},
        {"overlap.s19",
         textBytes(sRecord(3, 0x08000000, a) + sRecord(3, 0x08000004, b) + "S70508000000F2\r\n"),
         {},
         "File is damaged",
         "line 2: data for 0x08000004 differ"},
        {"arm.elf", elf, twoBlocks, "", ""},
        {"i386.elf", elfI386, {}, "File is damaged", "i386"},
        {"big-endian.elf", elfBig, {}, "File is damaged", "big-endian"},
        {"64-bit.elf", elf64, {}, "File is damaged", "64-bit"},
    };
}

}  // namespace code_file_table
