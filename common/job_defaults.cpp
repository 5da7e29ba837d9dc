/*
 * Puts a job record back to what a new record for a part holds. resetProductionSettings clears the
 * project and production fields and setDefaultOptions refills the option slots, and neither
 * touches the other's fields, so a fresh record takes both calls.
 */
#include "common/job_defaults.h"

#include <algorithm>
#include <iterator>

namespace burnix {

void resetProductionSettings(JobRecord& record, const BodyInfo& part)
{
    record.zavPath[0] = '\0';
    record.codeFileName[0] = '\0';
    record.ispCodePath[0] = '\0';
    std::fill(std::begin(record.customerString), std::end(record.customerString), kStringPadding);
    record.ispCodeChoice = kNoIspCodeChoice;
    record.serialFlags = 0;
    // The serial sits in the flash's last 16 bytes: a 65536-byte flash gives 65520.
    record.serialAddress = defaultSerialAddress(part.flashSize);
    std::fill(std::begin(record.serialString), std::end(record.serialString), kStringPadding);
    record.serialNumber = 0;
    record.maxCounter = 0;
    record.autoStepMask = kDefaultAutoSteps;
}

void setDefaultOptions(JobRecord& record, const BodyInfo& part)
{
    // Slot by slot from the part's tables, which must hold at least BURNIX_OPTION_SLOTS and
    // BURNIX_VALUE_SLOTS entries.
    for (int slot = 0; slot < BURNIX_OPTION_SLOTS; ++slot)
        record.optionFlags[slot] = part.optionItems[slot].defaultFlag;
    for (int slot = 0; slot < BURNIX_VALUE_SLOTS; ++slot) record.valueOptions[slot] = part.valueItems[slot].value;
}

}  // namespace burnix
