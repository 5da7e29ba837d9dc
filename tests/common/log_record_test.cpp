/*
 * Checks the text pieces of log records. Step numbers are padded to at least three digits, the
 * auto-chain pieces line up in the same columns, and times print with three decimals inside
 * brackets.
 */
#include "common/log_record.h"

#include <gtest/gtest.h>

namespace burnix::logrecord {
namespace {

TEST(LogRecord, PiecesOfARecordAndOfAnAutoChain)
{
    const struct {
        std::string made;
        const char* expected;
    } cases[] = {
        {head(0, "Program"), "000 - Program =>"},
        {head(1000, "Erase"), "1000 - Erase =>"},
        {head(7, "\xE7\xBC\x96\xE7\xA8\x8B"), "007 - \xE7\xBC\x96\xE7\xA8\x8B =>"},  // UTF-8 passes as it is
        {autoStepHead("Verify"), "       Verify =>"},
        {timeSuffix(0.7344), "   [0.734\"]"},
        {timeSuffix(65.5), "   [65.500\"]"},
        {autoStart(4, "Auto"), "004 - Auto ======>Start"},
        {autoEnd("Auto"), "         Auto ======>End"},
        {reasonLine("chip ID read 00000000"), "       chip ID read 00000000"},
    };
    // Each case compares the built text with its exact expected string, leading spaces included.
    for (const auto& c : cases) EXPECT_EQ(c.made, c.expected);
}

}  // namespace
}  // namespace burnix::logrecord
