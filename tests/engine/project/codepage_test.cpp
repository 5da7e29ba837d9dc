// The file code page: chosen by BURNIX_CODEPAGE or the locale, without touching the process locale.
#include "common/codepage.h"
#include "project_support.h"

#include <gtest/gtest.h>

#include <clocale>

namespace burnix {
namespace {

using testing_support::ScopedEnv;

TEST(Codepage, FollowsTheLocaleUnlessChosenAndLeavesTheProcessLocaleAlone)
{
    ScopedEnv none("BURNIX_CODEPAGE", std::nullopt);
    const std::string processLocale = std::setlocale(LC_CTYPE, nullptr);
    {
        ScopedEnv c("LC_ALL", "C");
        EXPECT_EQ(fileCodepage(), "ANSI_X3.4-1968");
        EXPECT_EQ(toFileCodepage("plain.hex"), "plain.hex");
        EXPECT_EQ(toFileCodepage("é.hex"), std::nullopt);
    }
    {
        ScopedEnv utf8("LC_ALL", "C.UTF-8");
        EXPECT_EQ(fileCodepage(), "UTF-8");
        ScopedEnv chosen("BURNIX_CODEPAGE", "GBK");
        EXPECT_EQ(fileCodepage(), "GBK");
    }
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), processLocale);
}

TEST(Codepage, UnknownCodepageAndBrokenInputNeverPassAsText)
{
    {
        ScopedEnv unknown("BURNIX_CODEPAGE", "NO-SUCH-CHARSET");
        EXPECT_EQ(toFileCodepage("name"), std::nullopt);
        EXPECT_EQ(fromFileCodepage("ab\xB9"), "ab\uFFFD");
    }
    ScopedEnv utf8("BURNIX_CODEPAGE", "UTF-8");
    EXPECT_EQ(toFileCodepage("bad \xC3"), std::nullopt) << "a cut UTF-8 sequence";
    EXPECT_EQ(fromFileCodepage("x\xC3(y"), "x\uFFFD(y");
    EXPECT_EQ(toFileCodepage("ab\u00e9cd", 3), "ab") << "a character is kept whole or not at all";
}

}  // namespace
}  // namespace burnix
