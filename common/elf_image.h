// ELF executables to a flat image: the file bytes of every allocated section at its load (physical) address,
// which for a Cortex-M program is its place in flash even when the section runs from RAM (initialised data).
// Sections, not segments, say what is taken: a segment may also hold the ELF and program headers, which
// never belong in flash.
#pragma once

#include "common/code_reader.h"

#include <cstdint>
#include <optional>
#include <span>

namespace burnix {

// Reads an ELF file held in memory through libelf; only 32-bit little-endian ARM files are taken. Every
// section that is allocated and has file bytes (SHF_ALLOC, not SHT_NOBITS, not empty) is placed at the load
// address the segment holding it gives: p_paddr + (sh_offset - p_offset), the flash base folded to 0 with
// `foldFlashBase`. Gaps are 0xFF; sections that share bytes must agree on them. Status:
//  - Damaged: a file for another machine, class or byte order (the reason names it), libelf refuses the
//    file, a header table or section lies outside the file, a section lies in no loadable segment, the file
//    has no section headers, or two sections give one byte different values;
//  - OutsideFlash: with `flashSize`, a section does not lie inside [0, flashSize);
//  - TooLarge: a section ends beyond kMaxHexImageSize;
//  - NoData: no section has bytes to load.
CodeRead readElfImage(std::span<const std::uint8_t> bytes, bool foldFlashBase, std::optional<std::uint64_t> flashSize);

}  // namespace burnix
