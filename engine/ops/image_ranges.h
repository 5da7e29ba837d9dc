#pragma once
// The bytes of a record's image that its file names, for the export a CallWithImageRanges call runs on
// this thread; every byte when the export was called directly.
#include <burnix/engine.h>

#include "common/named_bytes.h"

#include <cstdint>
#include <span>
#include <vector>

namespace burnix {

// The named bytes of this thread's current call, or nullptr: every byte is named.
const NamedBytes* namedBytesOfCall();

// The bytes Program and the off-line download send: the image, with `erased` in place of every byte no
// file named, so that the flash there keeps what it holds. `storage` holds them when a copy is needed.
std::span<const uint8_t> imageToSend(const JobRecord& record, uint8_t erased, std::vector<uint8_t>& storage);

}  // namespace burnix
