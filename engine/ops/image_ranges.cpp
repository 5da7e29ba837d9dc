/*
 * Lets one export call see which image bytes the caller's files name. CallWithImageRanges builds a
 * NamedBytes from the caller's ranges and puts it in a thread-local slot for exactly one call of
 * the export. Code running inside that call reads it through namedBytesOfCall. imageToSend uses it
 * to send the erased value in place of every unnamed byte.
 */
#include "ops/image_ranges.h"

#include "ops/export_guard.h"
#include "platform/call_detail.h"

#include <algorithm>

namespace burnix {
namespace {

// Null outside a CallWithImageRanges call, which means every byte of the image is named.
thread_local const NamedBytes* t_named = nullptr;

// Names the bytes for the calls this thread makes while it lives.
class NamedScope {
public:
    // Keeps the outer pointer, so a nested call restores its caller's naming when it ends. `named`
    // must outlive the scope.
    explicit NamedScope(const NamedBytes& named) : previous_(t_named) { t_named = &named; }
    ~NamedScope() { t_named = previous_; }
    NamedScope(const NamedScope&) = delete;
    NamedScope& operator=(const NamedScope&) = delete;

private:
    const NamedBytes* previous_;
};

}  // namespace

const NamedBytes* namedBytesOfCall() { return t_named; }

std::span<const uint8_t> imageToSend(const JobRecord& record, uint8_t erased, std::vector<uint8_t>& storage)
{
    const std::span<const uint8_t> image(record.codeData, record.codeLength);
    const NamedBytes* named = namedBytesOfCall();
    // No copy when no ranges are set or when they cover the whole image: the record's own bytes go
    // out as they are.
    if (!named || named->covers(image.size())) return image;
    // The returned span points into `storage`, so the caller must keep it alive while the bytes
    // are sent.
    storage = named->fillUnnamed(image, erased);
    return storage;
}

}  // namespace burnix

extern "C" BURNIX_API uint16_t CallWithImageRanges(uint16_t (*exported)(JobRecord*), JobRecord* record,
                                                   const BurnixByteRange* ranges, int32_t count)
{
    // Clears the detail itself, because these refusals come before any export guard has started
    // the call afresh.
    const auto refuse = [record](const char* why) -> uint16_t {
        burnix::clearCallDetail();
        burnix::setCallDetail(why);
        if (record) burnix::storeStatus(*record, BURNIX_FAIL);
        return BURNIX_FAIL;
    };
    if (!exported) return refuse("no export to call");
    if (!record) return refuse("no record");
    // A count of zero or below is refused before the cast to uint32_t.
    if (count <= 0 || !ranges) return refuse("the image names no bytes");
    return burnix::guardedCall(
        [&]() -> uint16_t {
            const burnix::NamedBytes named =
                burnix::NamedBytes::fromEngine(ranges, static_cast<uint32_t>(count), record->codeLength);
            // An empty image with empty ranges still goes on to the export.
            if (named.empty() && record->codeLength > 0) return refuse("the ranges name no byte of the image");
            burnix::NamedScope scope(named);
            return exported(record);
        },
        [&]() -> uint16_t { return refuse("out of memory"); });
}
