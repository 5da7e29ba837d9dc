#include "store/time_text.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace burnix::store {
namespace {

// Reads exactly `digits` decimal digits at `at`.
bool number(std::string_view text, size_t& at, int digits, int& value)
{
    if (at + static_cast<size_t>(digits) > text.size()) return false;
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool expect(std::string_view text, size_t& at, char c)
{
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

std::optional<int64_t> parseIsoTime(std::string_view text)
{
    size_t at = 0;
    std::tm fields{};
    int year, month, day, hour = 0, minute = 0, second = 0, milliseconds = 0;
    if (!number(text, at, 4, year) || !expect(text, at, '-') || !number(text, at, 2, month) || !expect(text, at, '-') ||
        !number(text, at, 2, day))
        return std::nullopt;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        if (!number(text, at, 2, hour) || !expect(text, at, ':') || !number(text, at, 2, minute)) return std::nullopt;
        if (at < text.size() && text[at] == ':') {
            ++at;
            if (!number(text, at, 2, second)) return std::nullopt;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                ++at;
                int scale = 100, digits = 0;
                for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
                    milliseconds += (text[at] - '0') * scale;
                    scale /= 10;
                }
                if (digits == 0) return std::nullopt;
            }
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;

    std::optional<int> offsetMinutes;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
        offsetMinutes = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        int offsetHours, offsetMins = 0;
        if (!number(text, at, 2, offsetHours)) return std::nullopt;
        if (at < text.size()) {
            expect(text, at, ':');
            if (!number(text, at, 2, offsetMins)) return std::nullopt;
        }
        if (offsetHours > 14 || offsetMins > 59) return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    }
    if (at != text.size()) return std::nullopt;

    time_t seconds;
    if (offsetMinutes) {
        seconds = ::timegm(&fields) - static_cast<time_t>(*offsetMinutes) * 60;
    } else {
        fields.tm_isdst = -1;
        seconds = std::mktime(&fields);
    }
    // mktime and timegm carry 31 April into May; a date that does not exist is not a time.
    if (fields.tm_mday != day) return std::nullopt;
    return static_cast<int64_t>(seconds) * 1000 + milliseconds;
}

int64_t localHourStart(int64_t ms)
{
    const time_t seconds = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const int64_t intoHour =
        (static_cast<int64_t>(local.tm_min) * 60 + local.tm_sec) * 1000 + (ms % 1000 + 1000) % 1000;
    return ms - intoHour;
}

std::string localIsoTime(int64_t ms)
{
    const time_t seconds = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    const int offset = static_cast<int>(local.tm_gmtoff / 60);
    const int offsetAbs = (offset < 0 ? -offset : offset) % (24 * 60);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', offsetAbs / 60,
                  offsetAbs % 60);
    return text;
}

}  // namespace burnix::store
