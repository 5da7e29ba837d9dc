// Burnix_DLL is the core library linked whole, with only the C exports visible (see exports.map).
// This file gives the shared library a translation unit of its own.
#include <burnix/engine.h>
