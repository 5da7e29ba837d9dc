#pragma once
// The plain byte sum modulo 65536: the checksum of the writer's commands, images and blocks, of the
// project file and its code, and the one the operator sees for a code buffer.
#include <cstdint>

namespace burnix {

template <typename Bytes>
constexpr uint16_t byteSum(const Bytes& bytes)
{
    uint32_t sum = 0;  // wraps at 2^32, a multiple of 2^16: the low 16 bits stay right
    for (auto b : bytes) sum += static_cast<uint8_t>(b);
    return static_cast<uint16_t>(sum);
}

}  // namespace burnix
