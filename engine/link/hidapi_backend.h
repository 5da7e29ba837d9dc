#pragma once
#include "link/hid_backend.h"

namespace burnix {

// Real writers through hidapi (hidraw). Only HID interfaces with the writer vendor ID are listed,
// so unrelated devices such as keyboards are never opened.
HidBackend& hidapiBackend();

}  // namespace burnix
