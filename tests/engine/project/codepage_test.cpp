// The file code page: chosen by BURNIX_CODEPAGE or the locale, without touching the process locale.
#include "common/codepage.h"
#include "project_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>

namespace burnix {
namespace {

using testing_support::ScopedEnv;

TEST(Codepage, FollowsTheLocaleUnlessChosenAndLeavesTheProcessLocaleAlone)
{
    // BURNIX_CODEPAGE is taken out of play here, so LC_ALL alone decides the code page below.
    ScopedEnv none("BURNIX_CODEPAGE", std::nullopt);
    // setlocale with nullptr only reads the current name; it is copied so it can be compared at
    // the end.
    const std::string processLocale = std::setlocale(LC_CTYPE, nullptr);
    {
        ScopedEnv c("LC_ALL", "C");
        // Under the C locale the code page is ASCII, named ANSI_X3.4-1968, so é has no conversion
        // and the name is refused.
        EXPECT_EQ(fileCodepage(), "ANSI_X3.4-1968");
        EXPECT_EQ(toFileCodepage("plain.hex"), "plain.hex");
        EXPECT_EQ(toFileCodepage("é.hex"), std::nullopt);
    }
    {
        ScopedEnv utf8("LC_ALL", "C.UTF-8");
        EXPECT_EQ(fileCodepage(), "UTF-8");
        ScopedEnv chosen("BURNIX_CODEPAGE", "GBK");
        // The chosen code page wins over the UTF-8 locale.
        EXPECT_EQ(fileCodepage(), "GBK");
    }
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), processLocale);
}

TEST(Codepage, UnknownCodepageAndBrokenInputNeverPassAsText)
{
    {
        ScopedEnv unknown("BURNIX_CODEPAGE", "NO-SUCH-CHARSET");
        EXPECT_EQ(toFileCodepage("name"), std::nullopt);
        // With an unknown code page, converting to it fails, while converting from it replaces
        // each undecodable byte with U+FFFD.
        EXPECT_EQ(fromFileCodepage("ab\xB9"), "ab\uFFFD");
    }
    ScopedEnv utf8("BURNIX_CODEPAGE", "UTF-8");
    EXPECT_EQ(toFileCodepage("bad \xC3"), std::nullopt) << "a cut UTF-8 sequence";
    EXPECT_EQ(fromFileCodepage("x\xC3(y"), "x\uFFFD(y");
    // With a 3-byte field, "ab" takes 2 bytes and é takes 2 more in UTF-8, so "abé" would need 4
    // and the cut stops at "ab".
    EXPECT_EQ(toFileCodepage("ab\u00e9cd", 3), "ab") << "a character is kept whole or not at all";
}

// A stateful code page cut to a field: for every field size the bytes fit, are the complete
// conversion of a whole-character prefix (shift-back or closing sequence included) and that prefix
// is the longest that fits.
TEST(Codepage, StatefulCodepagesCutToTheFieldCloseTheirShiftState)
{
    // Whether the bytes end in the code page's initial state, judged from the bytes alone.
    using Closed = std::function<bool(const std::string&)>;
    const Closed iso2022jp = [](const std::string& b) {
        const size_t last = b.rfind('\x1B');
        return last == std::string::npos || b.compare(last, 3, "\x1B(B") == 0;  // the last switch is back to ASCII
    };
    // The cut counts as closed when SO and SI occur equally often, the last SI comes after the
    // last SO, and the designation sequence appears only at position 0.
    const Closed iso2022kr = [](const std::string& b) {
        const auto shifts = std::count(b.begin(), b.end(), '\x0E');
        const bool shiftedBack =
            b.find_last_of('\x0E') == std::string::npos || b.find_last_of('\x0F') > b.find_last_of('\x0E');
        return std::count(b.begin(), b.end(), '\x0F') == shifts && shiftedBack &&
               b.find("\x1B$)C", 1) == std::string::npos;  // the announcement once, at the start
    };
    // The cut counts as closed when there is no '+', or when a byte outside the base64 alphabet
    // follows the last '+' and ends that shifted run.
    const Closed utf7 = [](const std::string& b) {
        const size_t open = b.find_last_of('+');
        return open == std::string::npos ||
               b.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", open + 1) !=
                   std::string::npos;
    };
    struct Case {
        const char* codepage;
        const char* name;
        Closed closed;
    };
    const Case cases[] = {
        {"ISO-2022-JP", "量産用ファームウェア_v2.hex", iso2022jp},
        {"ISO-2022-JP", "ab日本語x", iso2022jp},
        {"ISO-2022-KR", "a한국어 펌웨어.hex", iso2022kr},
        {"UTF-7", "a\u00e9日本+x", utf7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codepage + std::string(" ") + c.name);
        ScopedEnv chosen("BURNIX_CODEPAGE", c.codepage);
        const std::string name = c.name;
        const std::optional<std::string> whole = toFileCodepage(name);
        ASSERT_TRUE(whole.has_value()) << "iconv has no " << c.codepage;
        // Every field size is tried, from 0 up to the full converted length.
        for (size_t field = 0; field <= whole->size(); ++field) {
            SCOPED_TRACE(field);
            const std::optional<std::string> cut = toFileCodepage(name, field);
            ASSERT_TRUE(cut.has_value());
            EXPECT_LE(cut->size(), field);
            EXPECT_TRUE(c.closed(*cut)) << "the shift state is left open";
            const std::string prefix = fromFileCodepage(*cut);
            ASSERT_TRUE(name.starts_with(prefix)) << "not a prefix of the name";
            // A UTF-8 continuation byte has its top bits set to 10; the byte right after the
            // prefix must not be one.
            EXPECT_TRUE(prefix.size() == name.size() ||
                        (static_cast<unsigned char>(name[prefix.size()]) & 0xC0) != 0x80)
                << "a character cut in half";
            EXPECT_EQ(toFileCodepage(prefix), cut) << "not the prefix's complete conversion";
            if (prefix.size() < name.size()) {
                // next moves past the continuation bytes to the end of the following whole
                // character. That longer prefix must not fit in the field, which proves the cut is
                // the longest prefix that fits.
                size_t next = prefix.size() + 1;
                while (next < name.size() && (static_cast<unsigned char>(name[next]) & 0xC0) == 0x80) ++next;
                EXPECT_GT(toFileCodepage(name.substr(0, next))->size(), field) << "a longer prefix fits too";
            }
        }
    }
}

}  // namespace
}  // namespace burnix
