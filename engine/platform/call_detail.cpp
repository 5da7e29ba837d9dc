#include "platform/call_detail.h"

#include <burnix/engine.h>

namespace burnix {
namespace {
thread_local std::string detail;
}

void clearCallDetail() { detail.clear(); }
void setCallDetail(std::string text) { detail = std::move(text); }
const std::string& callDetail() { return detail; }

}  // namespace burnix

extern "C" BURNIX_API const char* GetLastCallDetail(void) { return burnix::callDetail().c_str(); }
