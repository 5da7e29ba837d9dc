// The two catalogue exports: the display entries of the parts and the library version.
#include <burnix/engine.h>

#include "burnix_version.h"
#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "ops/export_guard.h"

#include <array>
#include <bit>

namespace burnix {
namespace {

// A value option counts the inverted bits of its field: all zeros in the word read as the maximum.
uint32_t defaultValue(int bodyIndex, const ValueDescriptor& descriptor)
{
    if (descriptor.mask == 0) return 0;
    const uint32_t word = DefaultWord(bodyIndex, descriptor.wordIndex & 0xFF);
    return (~word & descriptor.mask) >> std::countr_zero(descriptor.mask);
}

std::array<BodyInfo, kPartCount> buildBodyInfos()
{
    std::array<BodyInfo, kPartCount> infos{};
    for (int index = 0; index < kPartCount; ++index) {
        const BodyRecord& body = bodyTable()[static_cast<size_t>(index)];
        BodyInfo& info = infos[static_cast<size_t>(index)];
        info.partName = body.partName;
        info.seriesBit = body.seriesBit;
        info.flashSize = body.flashSize;
        info.pageSize = body.pageSize;
        info.customerStringFlag = body.customerStringFlag;
        for (size_t slot = 0; slot < BURNIX_VALUE_SLOTS; ++slot) {
            const ValueDescriptor& value = body.valueDescriptors[slot];
            info.valueItems[slot] = {value.name, value.description, defaultValue(index, value)};
        }
        // Slots the layout's rule does not produce keep the 0 they start with.
        std::array<uint32_t, 8> flags{};
        optionFlagsFor(index, defaultOptionWords(index), flags);
        for (size_t slot = 0; slot < BURNIX_OPTION_SLOTS; ++slot) {
            const OptionDescriptor& option = body.optionDescriptors[slot];
            info.optionItems[slot] = {option.name, option.reserved, option.description, flags[slot]};
        }
    }
    return infos;
}

}  // namespace
}  // namespace burnix

// The entries are built once, by whichever thread asks first; every caller gets the same array and
// never sees it change.
extern "C" BURNIX_API int32_t GetBodyInfo(BodyInfo** bodyInfo)
{
    return burnix::guardedCall(
        [bodyInfo] {
            static std::array<BodyInfo, burnix::kPartCount> infos = burnix::buildBodyInfos();
            if (bodyInfo) *bodyInfo = infos.data();
            return int32_t{burnix::kPartCount};
        },
        [] { return int32_t{0}; });  // no entries: the caller's pointer is left alone
}

extern "C" BURNIX_API void GetDLLInfo(uint32_t* version)
{
    burnix::guardedCall(
        [version] {
            if (!version) return;
            *version = uint32_t(BURNIX_VERSION_MAJOR & 0xFF) << 24 | uint32_t(BURNIX_VERSION_MINOR & 0xFF) << 16 |
                       uint32_t(BURNIX_VERSION_PATCH & 0xFF) << 8 | uint32_t(BURNIX_VERSION_TWEAK & 0xFF);
        },
        [] {});
}
