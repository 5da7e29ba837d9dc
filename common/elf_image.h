// ELF executables to a flat image: the file bytes of every loadable segment at its physical (load) address,
// which for a Cortex-M program is its place in flash even when the segment runs from RAM (initialised data).
#pragma once

#include "common/code_reader.h"

#include <cstdint>
#include <optional>
#include <span>

namespace burnix {

// Reads an ELF file held in memory (ELF32 or ELF64, either byte order) through libelf. Loadable segments with
// file bytes are placed at their physical address (the flash base folded to 0 with `foldFlashBase`); their
// zero-filled tails are not written, gaps are 0xFF and later segments overwrite earlier ones. Status:
//  - Damaged: libelf refuses the file, or a segment's bytes lie outside the file;
//  - OutsideFlash: with `flashSize`, a segment does not lie inside [0, flashSize);
//  - TooLarge: a segment ends beyond kMaxHexImageSize;
//  - NoData: no loadable segment has file bytes.
CodeRead readElfImage(std::span<const std::uint8_t> bytes, bool foldFlashBase, std::optional<std::uint64_t> flashSize);

}  // namespace burnix
