#include "common/codepage.h"

#include <cerrno>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace burnix {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// An iconv descriptor closed on every way out.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter()
    {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t cd_;
};

// Converts all of `in` and closes the shift state of stateful code pages (the return to ASCII of
// ISO-2022-JP, the end of a UTF-7 run), so the bytes stand on their own. Empty text is empty bytes:
// no character, no shift or announcement sequence. Nothing on any error or substitution (a non-zero
// count of irreversible conversions means iconv put something else in the character's place).
std::optional<std::string> convertStrict(Converter& converter, std::string_view in)
{
    if (in.empty()) return std::string();
    converter.reset();
    std::string out(in.size() * 4 + 16, '\0');
    char* source = const_cast<char*>(in.data());
    size_t sourceLeft = in.size();
    size_t used = 0;
    size_t irreversible = 0;
    // The text first, then one call without input that writes the shift-back sequence. Either may
    // run out of room, which grows the buffer and goes on where it stopped.
    bool flushing = false;
    for (;;) {
        char* target = out.data() + used;
        size_t targetLeft = out.size() - used;
        const size_t done = flushing ? iconv(converter.get(), nullptr, nullptr, &target, &targetLeft)
                                     : iconv(converter.get(), &source, &sourceLeft, &target, &targetLeft);
        used = out.size() - targetLeft;
        if (done == static_cast<size_t>(-1)) {
            if (errno != E2BIG) return std::nullopt;
            out.resize(out.size() * 2);
            continue;
        }
        irreversible += done;
        if (flushing) break;
        flushing = sourceLeft == 0;
    }
    if (irreversible != 0) return std::nullopt;
    out.resize(used);
    return out;
}

// Offsets where UTF-8 characters start, and the end.
std::vector<size_t> characterStarts(std::string_view utf8)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(utf8.size());
    return starts;
}

}  // namespace

std::string fileCodepage()
{
    if (const char* chosen = std::getenv("BURNIX_CODEPAGE"); chosen && *chosen) return chosen;
    // A locale object of its own: the process locale stays as the host program set it.
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!user) user = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    if (!user) return "ANSI_X3.4-1968";
    std::string charset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return charset.empty() ? "ANSI_X3.4-1968" : charset;
}

std::optional<std::string> toFileCodepage(std::string_view utf8, size_t maxBytes)
{
    Converter converter(fileCodepage(), "UTF-8");
    if (!converter.ok()) return std::nullopt;
    std::optional<std::string> whole = convertStrict(converter, utf8);
    if (!whole || whole->size() <= maxBytes) return whole;

    // Too long: the longest run of whole characters whose complete conversion, shift-back sequence
    // included, fits (a binary search over the starts). Every candidate is converted on its own, so
    // what is returned is one that was measured.
    const std::vector<size_t> starts = characterStarts(utf8);
    size_t low = 0, high = starts.size() - 1;  // characters kept: low fits, high does not
    std::string kept;                          // the conversion of the first `low` characters
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        std::optional<std::string> part = convertStrict(converter, utf8.substr(0, starts[middle]));
        if (!part) return std::nullopt;
        if (part->size() <= maxBytes) {
            low = middle;
            kept = std::move(*part);
        } else {
            high = middle;
        }
    }
    return kept;
}

std::string fromFileCodepage(std::string_view bytes, Undecodable undecodable)
{
    std::string out;
    const auto mark = [&](unsigned char byte) {
        if (undecodable == Undecodable::Replace) {
            out += kReplacement;
            return;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        out += escape;
    };
    Converter converter("UTF-8", fileCodepage());
    if (!converter.ok()) {
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80)
                out.push_back(c);
            else
                mark(static_cast<unsigned char>(c));
        }
        return out;
    }
    char* source = const_cast<char*>(bytes.data());
    size_t sourceLeft = bytes.size();
    std::string buffer(bytes.size() * 4 + 16, '\0');
    while (sourceLeft > 0) {
        char* target = buffer.data();
        size_t targetLeft = buffer.size();
        const size_t done = iconv(converter.get(), &source, &sourceLeft, &target, &targetLeft);
        out.append(buffer.data(), buffer.size() - targetLeft);
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // Undefined or cut-off sequence: mark it and go on after its first byte.
            mark(static_cast<unsigned char>(*source));
            ++source;
            --sourceLeft;
            converter.reset();
        }
    }
    char* target = buffer.data();
    size_t targetLeft = buffer.size();
    iconv(converter.get(), nullptr, nullptr, &target, &targetLeft);
    out.append(buffer.data(), buffer.size() - targetLeft);
    return out;
}

}  // namespace burnix
