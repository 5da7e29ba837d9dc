#pragma once
// The steps a production unit can run, one table for the window and the burnix program: each step's
// Auto bit, its name on the command line (also the record's command for the step alone), its label
// in the log, its export, and what it needs.
#include <burnix/engine.h>

#include "common/texts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix {

struct UnitStep {
    uint8_t bit;          // its BURNIX_STEP_* bit; 0 for a command that is never an Auto step
    const char* name;     // in --steps and in a chain's failure reason: "program", "write-options"
    const char* command;  // the record's command when the step runs alone: "program", "options write"
    Text label;           // in the log
    uint16_t (*exported)(JobRecord*);
    bool streams;      // streams data and reports per cent: a progress bar
    bool sendsImage;   // gets the unit's image afresh
    bool writesImage;  // puts the image (and its serial field) into the flash
};

enum class StepId { WholeChipErase, Erase, BlankCheck, Program, Verify, WriteOptions, CheckId, ReadOptions, Dump };

const UnitStep& unitStep(StepId id);
// The Auto steps in the order they run.
std::span<const UnitStep* const> autoSteps();
// The Auto steps a mask selects, in order.
std::vector<const UnitStep*> autoChain(uint8_t mask);
// The Auto step of a name (any case), or nothing.
const UnitStep* autoStepNamed(const std::string& name);

}  // namespace burnix
