#pragma once
// What a record for a newly chosen part holds, the same in the burnix program and in the desktop
// program: no project, no ISP-code choice, customer and serial strings empty (all padding), serial
// numbering off at the top of the flash, the default Auto steps, and the part's default options.
#include <burnix/engine.h>

#include <cstdint>

namespace burnix {

// Whole-chip erase, blank check, program, verify, write options.
inline constexpr uint8_t kDefaultAutoSteps = BURNIX_STEP_WHOLE_CHIP_ERASE | BURNIX_STEP_BLANK_CHECK |
                                             BURNIX_STEP_PROGRAM | BURNIX_STEP_VERIFY | BURNIX_STEP_WRITE_OPTIONS;
// ispCodeChoice before the operator has chosen an ISP code.
inline constexpr uint8_t kNoIspCodeChoice = 0xFF;
// The byte after the end of the text in the customer and serial strings.
inline constexpr uint8_t kStringPadding = 0xFF;
// The serial string and number take this many bytes of flash, by default its last ones.
inline constexpr uint32_t kSerialNumberBytes = 16;
constexpr uint32_t defaultSerialAddress(uint32_t flashSize) { return flashSize - kSerialNumberBytes; }

// Puts the record's project and production settings back to a new record's for `part`. The part, the
// image, the option flags and values, the request form texts and the status word stay.
void resetProductionSettings(JobRecord& record, const BodyInfo& part);

// The option flags and value options at the part's defaults.
void setDefaultOptions(JobRecord& record, const BodyInfo& part);

}  // namespace burnix
