/*
 * Keeps one detail string per thread, which the engine clears, replaces or extends, and which
 * GetLastCallDetail hands to C callers.
 */
#include "platform/call_detail.h"

#include <burnix/engine.h>

#include "ops/export_guard.h"

namespace burnix {
namespace {
thread_local std::string detail;
}  // namespace

void clearCallDetail() { detail.clear(); }
void setCallDetail(std::string text) { detail = std::move(text); }
const std::string& callDetail() { return detail; }

void appendCallDetail(std::string_view more)
{
    if (!detail.empty()) detail += "; ";
    detail += more;
}

}  // namespace burnix

extern "C" BURNIX_API const char* GetLastCallDetail(void)
{
    // The returned pointer stays valid only until this thread's detail next changes.
    return burnix::guardedCall([] { return burnix::callDetail().c_str(); }, [] { return ""; });
}
