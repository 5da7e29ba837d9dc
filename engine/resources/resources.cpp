/*
 * Maps a resource type and ID to an image linked into the library. A per-process override table is
 * checked before the built-in table, so tests can substitute an image or, by storing nullopt, make
 * a built-in one look missing. Overrides last until clearResourceOverrides.
 */
#include "resources/resources.h"

#include <cstddef>
#include <map>
#include <utility>

namespace burnix {
namespace embedded {
#define BURNIX_IMAGE(name)       \
    extern const uint8_t name[]; \
    extern const size_t name##_size;
BURNIX_IMAGE(main_firmware_3000)
BURNIX_IMAGE(sub_firmware_3009)
BURNIX_IMAGE(isp_3006)
BURNIX_IMAGE(isp_3008)
BURNIX_IMAGE(isp_3010)
BURNIX_IMAGE(isp_3011)
#undef BURNIX_IMAGE
}  // namespace embedded

namespace {

using Key = std::pair<ResourceType, uint32_t>;
using Image = std::span<const uint8_t>;

const std::map<Key, Image>& builtIn()
{
    using namespace embedded;
    // Function-local static: the table is built on the first lookup, not during static
    // initialisation.
    static const std::map<Key, Image> images{
        {{ResourceType::FwCode, 3000}, {main_firmware_3000, main_firmware_3000_size}},
        {{ResourceType::FwCode, 3009}, {sub_firmware_3009, sub_firmware_3009_size}},
        {{ResourceType::IspCode, 3006}, {isp_3006, isp_3006_size}},
        {{ResourceType::IspCode, 3008}, {isp_3008, isp_3008_size}},
        {{ResourceType::IspCode, 3010}, {isp_3010, isp_3010_size}},
        {{ResourceType::IspCode, 3011}, {isp_3011, isp_3011_size}},
    };
    return images;
}

std::map<Key, std::optional<Image>> overrides;

}  // namespace

std::optional<std::span<const uint8_t>> findResource(ResourceType type, uint32_t id)
{
    // A nullopt override is returned as is, so the built-in table is never consulted for that key.
    if (auto it = overrides.find({type, id}); it != overrides.end()) return it->second;
    if (auto it = builtIn().find({type, id}); it != builtIn().end()) return it->second;
    return std::nullopt;
}

void overrideResource(ResourceType type, uint32_t id, std::optional<std::span<const uint8_t>> image)
{
    // A second call for the same key replaces the first override.
    overrides[{type, id}] = image;
}

void clearResourceOverrides() { overrides.clear(); }

}  // namespace burnix
