/*
 * Holds one fixed table of nine steps, in StepId order, each with its Auto bit, names, label,
 * export and needs. The first six entries form the Auto order, and the lookups here read only that
 * order: by a mask of bits, or by a name in any case.
 */
#include "production/unit_steps.h"

#include <array>
#include <cctype>

namespace burnix {
namespace {

// clang-format off
constexpr std::array<UnitStep, 9> kSteps{{
    {BURNIX_STEP_WHOLE_CHIP_ERASE, "whole-chip-erase", "whole-chip-erase", Text::WholeChipErase, &WholeChipErase, false, false, false},
    {BURNIX_STEP_ERASE,            "erase",            "erase",            Text::Erase,          &Erase,          false, false, false},
    {BURNIX_STEP_BLANK_CHECK,      "blank-check",      "blank-check",      Text::BlankCheck,     &BlankCheck,     true,  false, false},
    {BURNIX_STEP_PROGRAM,          "program",          "program",          Text::Program,        &Program,        true,  true,  true},
    {BURNIX_STEP_VERIFY,           "verify",           "verify",           Text::Verify,         &Verify,         true,  true,  false},
    {BURNIX_STEP_WRITE_OPTIONS,    "write-options",    "options write",    Text::WriteOptions,   &WriteOptions,   false, false, false},
    {0,                            "check-id",         "check-id",         Text::CheckId,        &CheckID,        false, false, false},
    {0,                            "read-options",     "options read",     Text::ReadOptions,    &ReadOptions,    false, false, false},
    {0,                            "dump",             "dump",             Text::DumpTarget,     &DumpTarget,     true,  false, false},
}};
// clang-format on

// The Auto order: erases first, the options last.
constexpr std::array<const UnitStep*, 6> kAutoOrder{&kSteps[0], &kSteps[1], &kSteps[2],
                                                    &kSteps[3], &kSteps[4], &kSteps[5]};

}  // namespace

// Indexes the table by the enum's value, so the table's order must match StepId.
const UnitStep& unitStep(StepId id) { return kSteps[static_cast<size_t>(id)]; }

// This covers only the first six steps. The steps whose bit is 0 are never part of Auto.
std::span<const UnitStep* const> autoSteps() { return kAutoOrder; }

std::vector<const UnitStep*> autoChain(uint8_t mask)
{
    std::vector<const UnitStep*> chain;
    // The result keeps Auto order, whatever order the mask's bits have. A mask with no matching
    // bit gives an empty chain.
    for (const UnitStep* step : kAutoOrder)
        if (mask & step->bit) chain.push_back(step);
    return chain;
}

const UnitStep* autoStepNamed(const std::string& name)
{
    std::string lower;
    // Lowercases byte by byte, so "Program" and "PROGRAM" both match "program".
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const UnitStep* step : kAutoOrder)
        if (lower == step->name) return step;
    return nullptr;
}

}  // namespace burnix
