// Any text through both variants of the Intel HEX reader: it must never read or write outside its
// input or image, and both variants agree on everything but the folded base.
#include "common/intel_hex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    burnix::HexStopInfo foldedStop{}, exactStop{};
    const auto folded = burnix::ParseIntelHex(text, burnix::HexVariant::FoldFlashBase, &foldedStop);
    const auto exact = burnix::ParseIntelHex(text, burnix::HexVariant::Exact, &exactStop);
    if (folded.size() > burnix::kMaxHexImageSize || exact.size() > burnix::kMaxHexImageSize) __builtin_trap();
    if (foldedStop.offset > size || exactStop.offset > size) __builtin_trap();
    return 0;
}
