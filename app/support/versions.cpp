/*
 * Formats the engine's packed 32-bit version as four dotted bytes, most significant first:
 * 0x01020000 gives 1.2.0.0.
 */
#include "app/support/versions.h"

#include <burnix/engine.h>

QString programVersion() { return QStringLiteral(BURNIX_AP_VERSION); }

QString engineVersion()
{
    uint32_t version = 0;
    GetDLLInfo(&version);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version >> 24)
        .arg((version >> 16) & 0xFF)
        .arg((version >> 8) & 0xFF)
        .arg(version & 0xFF);
}
