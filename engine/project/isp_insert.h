#pragma once
// Placing an ISP loader at the top of a part's flash inside the image to be programmed. The loader
// is aligned so that its last unit ends at the end of flash; the "ISP-memory" value counts its units.
#include <burnix/engine.h>

#include "catalogue/body_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace burnix {

// The allocation unit of the part's ISP area: 1024 bytes for an "ISP-memory" value described
// "ISP-IAP-SET01", 512 for "ISP-IAP-SET02" (a later descriptor wins); nothing when the part has none.
std::optional<uint32_t> ispUnit(const BodyRecord& body);

// The loader image the record chooses: ispCodeChoice 1 the file at ispCodePath (Intel HEX, S-record
// or ELF by its content, addressed from the loader's start; raw bytes otherwise), else the part's
// default image from the library. On failure `failure` says why: 114 the file cannot be read, 102
// the default image is missing, the file is damaged, holds no data or is larger than the flash.
std::optional<std::vector<uint8_t>> loadIspImage(const JobRecord& record, const BodyRecord& body, uint16_t& failure);

// Puts `isp` into the record's image and updates the "ISP-memory" and "BOOT_MS" values.
// 111: the part has no ISP unit. 102: an empty loader, or one larger than the flash. The record's
// buffer must hold at least the part's flash size (and codeLength) bytes. Nothing changes on failure.
uint16_t insertIspImage(const BodyRecord& body, std::span<const uint8_t> isp, JobRecord& record);

}  // namespace burnix
