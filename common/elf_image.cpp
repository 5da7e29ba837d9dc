#include "common/elf_image.h"

#include "common/code_read_detail.h"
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

struct Segment {
    std::uint64_t at;      // image offset
    std::uint64_t offset;  // in the file
    std::uint64_t size;
};

}  // namespace

CodeRead readElfImage(std::span<const std::uint8_t> bytes, bool foldFlashBase, std::optional<std::uint64_t> flashSize)
{
    if (!libelfReady()) return damaged(std::string("libelf cannot be used: ") + elf_errmsg(-1));
    // elf_memory wants a writable pointer, but a descriptor made from memory is only read here: headers are
    // fetched as copies (gelf) and segment bytes are taken from `bytes` directly.
    const std::unique_ptr<Elf, ElfEnd> elf(
        elf_memory(const_cast<char*>(reinterpret_cast<const char*>(bytes.data())), bytes.size()));
    if (!elf) return libelfDamaged();
    if (elf_kind(elf.get()) != ELF_K_ELF) return damaged("damaged ELF file: no ELF header");
    GElf_Ehdr header;
    if (!gelf_getehdr(elf.get(), &header)) return libelfDamaged();
    std::size_t count = 0;
    if (elf_getphdrnum(elf.get(), &count) != 0) return libelfDamaged();
    // libelf quietly offers only the program headers that fit in the file, so a file cut inside its table
    // would lose segments without a word: the table the header declares must be there whole.
    const std::uint64_t declared = header.e_phnum == PN_XNUM ? count : header.e_phnum;
    const std::uint64_t entry = gelf_fsize(elf.get(), ELF_T_PHDR, 1, EV_CURRENT);
    if (declared != count || header.e_phoff > bytes.size() || declared * entry > bytes.size() - header.e_phoff)
        return damaged("the ELF program header table lies beyond the end of the file");

    std::vector<Segment> segments;
    std::uint64_t top = 0;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (!gelf_getphdr(elf.get(), static_cast<int>(i), &ph)) return libelfDamaged();
        if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
        const std::string name =
            "ELF segment at " + hexAddress(ph.p_paddr) + " (" + std::to_string(ph.p_filesz) + " bytes)";
        if (ph.p_offset > bytes.size() || ph.p_filesz > bytes.size() - ph.p_offset)
            return damaged(name + " lies beyond the end of the file (" + std::to_string(bytes.size()) + " bytes)");
        std::uint64_t at = ph.p_paddr;
        if (foldFlashBase && (at >> 24) == 0x08) at &= 0x00FFFFFF;
        // Where the segment ends, or "nowhere" when it would wrap past 2^64.
        const std::uint64_t end = at > std::numeric_limits<std::uint64_t>::max() - ph.p_filesz
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : at + ph.p_filesz;
        if (flashSize && end > *flashSize) {
            const std::string flash = *flashSize == 0
                                          ? std::string("the flash (it has no bytes)")
                                          : "the flash " + hexAddress(0) + ".." + hexAddress(*flashSize - 1);
            return detail::refusal(CodeFormat::Elf, CodeReadStatus::OutsideFlash, name + " lies outside " + flash, 0,
                                   ph.p_paddr);
        }
        if (end > kMaxHexImageSize) return detail::beyondImage(CodeFormat::Elf, end);
        segments.push_back({at, ph.p_offset, ph.p_filesz});
        top = std::max(top, end);
    }
    if (segments.empty()) return detail::refusal(CodeFormat::Elf, CodeReadStatus::NoData, "no loadable segment");

    CodeRead read;
    read.format = CodeFormat::Elf;
    read.image.assign(static_cast<std::size_t>(top), 0xFF);
    for (const Segment& s : segments)  // in file order, so a later segment overwrites an earlier one
        std::memcpy(read.image.data() + s.at, bytes.data() + s.offset, static_cast<std::size_t>(s.size));
    return read;
}

}  // namespace burnix
