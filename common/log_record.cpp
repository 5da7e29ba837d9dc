/*
 * Builds the single lines of a command's log record. Numbered lines share one helper that pads the
 * number to three digits, while Auto step heads, the End line and reason lines are indented with
 * spaces instead.
 */
#include "common/log_record.h"

#include <cstdio>

namespace burnix::logrecord {
namespace {

std::string numbered(int number, std::string_view rest)
{
    char digits[16];
    // A number above 999 just takes more digits, so 1234 gives "1234 - "; 16 bytes hold any int.
    std::snprintf(digits, sizeof digits, "%03d", number);
    return std::string(digits).append(" - ").append(rest);
}

}  // namespace

std::string head(int number, std::string_view name) { return numbered(number, std::string(name) + " =>"); }

std::string autoStepHead(std::string_view name) { return "       " + std::string(name) + " =>"; }

std::string timeSuffix(double seconds)
{
    char text[48];
    // Three decimals: 0.7344 seconds shows as 0.734.
    std::snprintf(text, sizeof text, "   [%.3f\"]", seconds);
    return text;
}

std::string autoStart(int number, std::string_view name, std::string_view start)
{
    return numbered(number, std::string(name) + " ======>" + std::string(start));
}

std::string autoEnd(std::string_view name, std::string_view end)
{
    return "         " + std::string(name) + " ======>" + std::string(end);
}

std::string reasonLine(std::string_view reason) { return "       " + std::string(reason); }

}  // namespace burnix::logrecord
