#pragma once
// The images compiled into the library: the writer's two firmware images and the default ISP codes.
#include <cstdint>
#include <optional>
#include <span>

namespace burnix {

enum class ResourceType { FwCode, IspCode };

// FwCode 3000 (main MCU), 3009 (sub-MCU); IspCode 3006, 3008, 3010, 3011. Nothing for another ID.
std::optional<std::span<const uint8_t>> findResource(ResourceType type, uint32_t id);

// Test seam: makes findResource answer `image` (nullopt: missing) for one resource until cleared.
void overrideResource(ResourceType type, uint32_t id, std::optional<std::span<const uint8_t>> image);
void clearResourceOverrides();

}  // namespace burnix
