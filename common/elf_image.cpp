#include "common/elf_image.h"

#include "common/code_read_detail.h"
#include "common/flash_address.h"
#include "common/intel_hex.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace burnix {
namespace {

using detail::hexAddress;

// libelf's version handshake is process-wide; a function-local static makes it happen once, whichever
// thread reads the first ELF file.
bool libelfReady()
{
    static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
    return ready;
}

struct ElfEnd {
    void operator()(Elf* elf) const { elf_end(elf); }
};

CodeRead damaged(std::string what)
{
    return detail::refusal(CodeFormat::Elf, CodeReadStatus::Damaged, std::move(what));
}

// libelf keeps its last error per thread.
CodeRead libelfDamaged() { return damaged(std::string("damaged ELF file: ") + elf_errmsg(-1)); }

// What an ELF file is built for, as its header says: "x86-64", "big-endian ARM", "64-bit ARM".
std::string machineName(const GElf_Ehdr& header)
{
    std::string name;
    switch (header.e_machine) {
    case EM_ARM: name = "ARM"; break;
    case EM_AARCH64: name = "AArch64"; break;
    case EM_386: name = "i386"; break;
    case EM_X86_64: name = "x86-64"; break;
    case EM_RISCV: name = "RISC-V"; break;
    case EM_MIPS: name = "MIPS"; break;
    case EM_PPC: name = "PowerPC"; break;
    case EM_PPC64: name = "PowerPC64"; break;
    case EM_AVR: name = "AVR"; break;
    default: name = "machine " + std::to_string(header.e_machine); break;
    }
    if (header.e_machine == EM_AARCH64 || header.e_machine == EM_X86_64) return name;
    if (header.e_ident[EI_CLASS] == ELFCLASS64) name = "64-bit " + name;
    if (header.e_ident[EI_DATA] == ELFDATA2MSB) name = "big-endian " + name;
    return name;
}

// A loadable segment's file bytes and where they load.
struct Load {
    std::uint64_t offset;  // in the file
    std::uint64_t end;     // offset + file size
    std::uint64_t paddr;
};

// A section's file bytes at their load address.
struct Piece {
    std::uint64_t lma;  // physical address, as in the file
    std::uint64_t at;   // image offset
    std::uint64_t offset;
    std::uint64_t size;
    std::string name;
};

}  // namespace

CodeRead readElfImage(std::span<const std::uint8_t> bytes, bool foldFlashBase, std::optional<std::uint64_t> flashSize)
{
    if (!libelfReady()) return damaged(std::string("libelf cannot be used: ") + elf_errmsg(-1));
    // elf_memory wants a writable pointer, but a descriptor made from memory is only read here: headers are
    // fetched as copies (gelf) and section bytes are taken from `bytes` directly.
    const std::unique_ptr<Elf, ElfEnd> elf(
        elf_memory(const_cast<char*>(reinterpret_cast<const char*>(bytes.data())), bytes.size()));
    if (!elf) return libelfDamaged();
    if (elf_kind(elf.get()) != ELF_K_ELF) return damaged("damaged ELF file: no ELF header");
    GElf_Ehdr header;
    if (!gelf_getehdr(elf.get(), &header)) return libelfDamaged();
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != EM_ARM)
        return damaged("an ELF file for " + machineName(header) + ", not a 32-bit little-endian ARM file");

    std::size_t count = 0;
    if (elf_getphdrnum(elf.get(), &count) != 0) return libelfDamaged();
    // libelf quietly offers only the headers that fit in the file, so a file cut inside a table would lose
    // segments or sections without a word: the tables the header declares must be there whole.
    const std::uint64_t declared = header.e_phnum == PN_XNUM ? count : header.e_phnum;
    const std::uint64_t entry = gelf_fsize(elf.get(), ELF_T_PHDR, 1, EV_CURRENT);
    if (declared != count || header.e_phoff > bytes.size() || declared * entry > bytes.size() - header.e_phoff)
        return damaged("the ELF program header table lies beyond the end of the file");
    std::size_t sections = 0;
    if (elf_getshdrnum(elf.get(), &sections) != 0) return libelfDamaged();
    const std::uint64_t shEntry = gelf_fsize(elf.get(), ELF_T_SHDR, 1, EV_CURRENT);
    const std::uint64_t shDeclared = std::max<std::uint64_t>(header.e_shnum, sections);
    if (header.e_shoff != 0 && (header.e_shoff > bytes.size() || shDeclared * shEntry > bytes.size() - header.e_shoff))
        return damaged("the ELF section header table lies beyond the end of the file");
    if (sections == 0) return damaged("the ELF file has no section headers to tell its contents by");

    // Loadable segments by file offset, each with the one reaching furthest among those up to it: a
    // section lies in some segment exactly when it lies in that furthest one, so each section is placed
    // by two binary searches, however many segments there are.
    std::vector<Load> loads;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(elf.get(), static_cast<int>(i), &ph)) return libelfDamaged();
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        if (ph.p_offset > bytes.size() || ph.p_filesz > bytes.size() - ph.p_offset)
            return damaged("ELF segment at " + hexAddress(ph.p_paddr) + " (" + std::to_string(ph.p_filesz) +
                           " bytes) lies beyond the end of the file (" + std::to_string(bytes.size()) + " bytes)");
        loads.push_back({ph.p_offset, ph.p_offset + ph.p_filesz, ph.p_paddr});
    }
    std::sort(loads.begin(), loads.end(), [](const Load& a, const Load& b) { return a.offset < b.offset; });
    std::vector<std::size_t> furthest(loads.size());
    for (std::size_t i = 0; i < loads.size(); ++i)
        furthest[i] = i > 0 && loads[furthest[i - 1]].end >= loads[i].end ? furthest[i - 1] : i;
    // The segment holding [offset, end): the innermost candidate (the last to start at or before it) if it
    // holds it, else the one reaching furthest.
    auto holder = [&](std::uint64_t offset, std::uint64_t end) -> const Load* {
        const auto after = std::upper_bound(loads.begin(), loads.end(), offset,
                                            [](std::uint64_t o, const Load& l) { return o < l.offset; });
        if (after == loads.begin()) return nullptr;
        const std::size_t last = static_cast<std::size_t>(after - loads.begin()) - 1;
        if (loads[last].end >= end) return &loads[last];
        return loads[furthest[last]].end >= end ? &loads[furthest[last]] : nullptr;
    };

    std::size_t namesIndex = 0;
    if (elf_getshdrstrndx(elf.get(), &namesIndex) != 0) namesIndex = 0;
    std::vector<Piece> pieces;
    for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn; scn = elf_nextscn(elf.get(), scn)) {
        GElf_Shdr sh;
        if (!gelf_getshdr(scn, &sh)) return libelfDamaged();
        if (!(sh.sh_flags & SHF_ALLOC) || sh.sh_type == SHT_NOBITS || sh.sh_size == 0) continue;
        const char* label = namesIndex ? elf_strptr(elf.get(), namesIndex, sh.sh_name) : nullptr;
        const std::string name = label && *label ? label : "#" + std::to_string(elf_ndxscn(scn));
        const std::string what = "ELF section " + name + " (" + std::to_string(sh.sh_size) + " bytes)";
        if (sh.sh_offset > bytes.size() || sh.sh_size > bytes.size() - sh.sh_offset)
            return damaged(what + " lies beyond the end of the file (" + std::to_string(bytes.size()) + " bytes)");
        const Load* load = holder(sh.sh_offset, sh.sh_offset + sh.sh_size);
        if (!load) return damaged(what + " lies in no loadable segment");
        const std::uint64_t lma = load->paddr + (sh.sh_offset - load->offset);
        std::uint64_t at = lma;
        if (foldFlashBase && (at >> 24) == 0x08) at &= 0x00FFFFFF;
        // Where the section ends, or "nowhere" when it would wrap past 2^64.
        const std::uint64_t end = at > std::numeric_limits<std::uint64_t>::max() - sh.sh_size
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : at + sh.sh_size;
        if (flashSize && end > *flashSize) {
            const std::string flash = *flashSize == 0
                                          ? std::string("the flash (it has no bytes)")
                                          : "the flash " + hexAddress(foldFlashBase ? kFlashBase : 0) + ".." +
                                                hexAddress((foldFlashBase ? kFlashBase : 0) + *flashSize - 1);
            return detail::refusal(CodeFormat::Elf, CodeReadStatus::OutsideFlash,
                                   "ELF section " + name + " at " + hexAddress(lma) + " (" +
                                       std::to_string(sh.sh_size) + " bytes) lies outside " + flash,
                                   0, lma);
        }
        if (end > kMaxHexImageSize) return detail::beyondImage(CodeFormat::Elf, end);
        pieces.push_back({lma, at, sh.sh_offset, sh.sh_size, name});
    }
    if (pieces.empty()) return detail::refusal(CodeFormat::Elf, CodeReadStatus::NoData, "no loadable section");

    // In address order, everything below the highest end written so far is written: a section that starts
    // below it shares those bytes with earlier ones and must agree with them.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
    CodeRead read;
    read.format = CodeFormat::Elf;
    read.image.assign(static_cast<std::size_t>(pieces.back().at), 0xFF);
    std::uint64_t written = 0;
    const std::string* reaching = nullptr;  // the section that reaches `written`
    for (const Piece& p : pieces) {
        const std::uint64_t end = p.at + p.size;
        if (end > read.image.size()) read.image.resize(static_cast<std::size_t>(end), 0xFF);
        const std::uint8_t* from = bytes.data() + p.offset;
        const std::uint64_t shared = p.at < written ? std::min(end, written) - p.at : 0;
        if (shared && std::memcmp(read.image.data() + p.at, from, static_cast<std::size_t>(shared)) != 0)
            return damaged("ELF sections " + *reaching + " and " + p.name + " give different bytes for " +
                           hexAddress(p.lma) + ".." + hexAddress(p.lma + shared - 1));
        std::memcpy(read.image.data() + p.at + shared, from + shared, static_cast<std::size_t>(p.size - shared));
        read.named.add(p.at, end);
        if (end > written) written = end, reaching = &p.name;
    }
    return read;
}

}  // namespace burnix
