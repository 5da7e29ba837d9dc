/*
 * Unit tests for the Intel HEX reader ParseIntelHex, with every input built by hand from small
 * text helpers. rec writes one record line with a valid checksum or a deliberately wrong count or
 * checksum; dataAt, linear and segment wrap it for data and extended-address records. join lays
 * the lines out with a chosen line break, and seq and filled make and check byte runs. Each test
 * reads the text under the Exact or FoldFlashBase variant and checks the returned image and, where
 * a HexStopInfo is passed, the reason, text offset and value reported where reading stopped. The
 * last test writes random sparse images and predicts each whole result from a byte model.
 */
#include "common/intel_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace burnix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One record as text; `extra` bytes follow the data without being counted, `sumFix` spoils the checksum.
std::string rec(std::uint8_t type, unsigned offset, const Bytes& data, int countFix = 0, int sumFix = 0)
{
    // The count is the data length plus countFix, cut to one byte, so it can disagree with the
    // bytes actually written; 16 bytes with countFix -2 give 0x0E.
    const unsigned count = static_cast<unsigned>(static_cast<int>(data.size()) + countFix) & 0xFF;
    // The sum takes the count, both offset bytes and the type, then each data byte below.
    unsigned sum = count + (offset >> 8) + (offset & 0xFF) + type;
    char buf[8];
    std::snprintf(buf, sizeof buf, ":%02X", count);
    std::string s = buf;
    std::snprintf(buf, sizeof buf, "%04X%02X", offset & 0xFFFF, type);
    s += buf;
    for (std::uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum += b;
    }
    // Two's complement of the sum's low byte, so all bytes of the line add to zero modulo 256: for
    // kEof the sum is 1 and the checksum 0xFF. sumFix is added afterwards, so 1 leaves it off by
    // one.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF) + sumFix) & 0xFF);
    return s + buf;
}

std::string dataAt(unsigned offset, const Bytes& data) { return rec(0, offset, data); }
// Type 4 carries the upper 16 bits of a linear address, high byte first: linear(0x0800) sets the
// base to 0x0800_0000.
std::string linear(unsigned upper) { return rec(4, 0, {std::uint8_t(upper >> 8), std::uint8_t(upper)}); }
// Type 2 carries a segment whose value times 16 is the base: segment(0x1000) sets 0x10000.
std::string segment(unsigned seg) { return rec(2, 0, {std::uint8_t(seg >> 8), std::uint8_t(seg)}); }
const std::string kEof = ":00000001FF";

std::string join(const std::vector<std::string>& lines, const char* eol = "\r\n")
{
    std::string s;
    // Every line, the last included, gets the break, so the text always ends with one.
    for (const auto& l : lines) s += l + eol;
    return s;
}

Bytes seq(std::size_t n, std::uint8_t first)
{
    Bytes b(n);
    // Values count up from `first` and wrap past 0xFF.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

// Image bytes [from, to) all equal to v (an empty range passes).
::testing::AssertionResult filled(const Bytes& img, std::size_t from, std::size_t to, std::uint8_t v)
{
    // Only a non-empty range must fit, so an empty range passes even on a short image.
    if (from < to && to > img.size())
        return ::testing::AssertionFailure() << "image has only " << img.size() << " bytes";
    for (std::size_t i = from; i < to; ++i)
        if (img[i] != v) return ::testing::AssertionFailure() << "byte 0x" << std::hex << i << " is 0x" << int(img[i]);
    return ::testing::AssertionSuccess();
}

// Both runs of 16 differ from each other and from 0xFF, so a misplaced or missing byte shows.
const Bytes kA = seq(16, 0x10);
const Bytes kB = seq(16, 0xA0);

TEST(IntelHex, FlashBaseFoldsToZeroOnlyInTheDesktopVariant)
{
    const std::string text = join({linear(0x0800), dataAt(0, kA), kEof});
    HexStopInfo stop;
    // Folded, linear 0x0800 sets the base to 0, so kA is the whole image.
    EXPECT_EQ(ParseIntelHex(text, HexVariant::FoldFlashBase, &stop), kA);
    EXPECT_EQ(stop.reason, HexStop::EndRecord);
    // Unfolded, 0x0800_0000 lies far beyond the largest image the reader builds.
    EXPECT_TRUE(ParseIntelHex(text, HexVariant::Exact, &stop).empty());
    EXPECT_EQ(stop.reason, HexStop::TooLarge);
}

TEST(IntelHex, GapInsideTheFirstWindowStaysFF)
{
    // Each variant's window start: folded 0x0800 and unfolded 0x0000 both place the records from
    // address 0.
    for (auto [variant, upper] : {std::pair{HexVariant::FoldFlashBase, 0x0800u}, {HexVariant::Exact, 0x0000u}}) {
        const Bytes lo = seq(0x100, 1), hi = seq(0x100, 7);
        std::vector<std::string> lines{linear(upper)};
        for (unsigned at = 0; at < 0x100; at += 16) {
            lines.push_back(dataAt(at, Bytes(lo.begin() + at, lo.begin() + at + 16)));
            lines.push_back(dataAt(0x1000 + at, Bytes(hi.begin() + at, hi.begin() + at + 16)));
        }
        lines.push_back(kEof);
        const Bytes img = ParseIntelHex(join(lines), variant);
        // The high run starts at 0x1000 and holds 0x100 bytes, so the image ends at 0x1100.
        ASSERT_EQ(img.size(), 0x1100u);
        EXPECT_TRUE(std::equal(lo.begin(), lo.end(), img.begin()));
        EXPECT_TRUE(filled(img, 0x100, 0x1000, 0xFF));
        EXPECT_TRUE(std::equal(hi.begin(), hi.end(), img.begin() + 0x1000));
    }
}

// Both kinds of extended address move the base; unwritten bytes above the first window are 0x00.
TEST(IntelHex, ExtendedAddressGrowsWithZeros)
{
    struct Case {
        HexVariant variant;
        std::string ext;
        std::size_t base;
    };
    // kB lands at 0x20 before any extended record; kA at the new base plus 0x10. The folded
    // segment 0x0810 is expected at base 0x100, where unfolded it would mean 0x8100.
    const Case cases[] = {
        {HexVariant::FoldFlashBase, linear(0x0801), 0x10000},
        {HexVariant::Exact, linear(0x0001), 0x10000},
        {HexVariant::Exact, segment(0x1000), 0x10000},
        {HexVariant::FoldFlashBase, segment(0x0810), 0x100},  // the fold applies to segments too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        const std::size_t at = c.base + 0x10;
        const Bytes img = ParseIntelHex(join({dataAt(0x20, kB), c.ext, dataAt(0x10, kA), kEof}), c.variant);
        ASSERT_EQ(img.size(), at + 16);
        EXPECT_TRUE(filled(img, 0, 0x20, 0xFF));
        EXPECT_TRUE(std::equal(kB.begin(), kB.end(), img.begin() + 0x20));
        // min and max leave one range empty for a low base: base 0x100 gives at 0x110, so 0xFF is
        // checked over 0x30..0x110 and the zero range is empty; base 0x10000 gives at 0x10010,
        // 0xFF up to 0x10000 and zeros over 0x10000..0x10010.
        EXPECT_TRUE(filled(img, 0x30, std::min<std::size_t>(at, 0x10000), 0xFF));
        EXPECT_TRUE(filled(img, 0x10000, std::max<std::size_t>(at, 0x10000), 0x00));
        EXPECT_TRUE(std::equal(kA.begin(), kA.end(), img.begin() + static_cast<std::ptrdiff_t>(at)));
    }
}

// An address record of the wrong shape would put the records after it elsewhere: the reading stops there.
TEST(IntelHex, AddressRecordWithWrongShapeStopsTheReading)
{
    // Type 4 with one or three data bytes or a nonzero offset, type 2 with one byte or offset 4,
    // type 3 with two bytes and type 5 with five: each is followed by kB at 0x10, which must not
    // be read.
    for (const std::string& bad :
         {rec(4, 0, {0x00}), rec(4, 0, {0x00, 0x02, 0x00}), rec(4, 0x10, {0x00, 0x02}), rec(2, 0, {0x20}),
          rec(2, 4, {0x20, 0x00}), rec(3, 0, {0, 0}), rec(5, 0, {0x08, 0, 0, 0, 0})}) {
        SCOPED_TRACE(bad);
        HexStopInfo stop;
        const std::string text = join({dataAt(0, kA), bad, dataAt(0x10, kB), kEof});
        EXPECT_EQ(ParseIntelHex(text, HexVariant::Exact, &stop), kA);
        EXPECT_EQ(stop.reason, HexStop::BadExtended);
        // The offset is where the refused line starts in the text.
        EXPECT_EQ(stop.offset, text.find(bad));
    }
}

TEST(IntelHex, RecordsInAnyOrderMayRepeatBytesButNotChangeThem)
{
    // Two records repeat bytes with equal values: bytes 4 and 5 get kB's own values again, and the
    // last record ends at 0x20 on kA[0]. No end record is given.
    const Bytes img = ParseIntelHex(join({dataAt(0x20, kA), dataAt(0x00, kB), dataAt(0x18, {1, 2, 3, 4}),
                                          dataAt(0x04, {kB[4], kB[5]}), dataAt(0x1C, {5, 6, 7, 8, kA[0]})}),
                                    HexVariant::Exact);
    // 0x30 bytes; only 0x18..0x1F come from the small records, as 1 to 8.
    Bytes want(0x30, 0xFF);
    std::copy(kB.begin(), kB.end(), want.begin());
    std::copy(kA.begin(), kA.end(), want.begin() + 0x20);
    for (std::uint8_t i = 0; i < 8; ++i) want[0x18 + i] = i + 1;
    EXPECT_EQ(img, want);

    // A byte given another value stops the reading at that record, whichever came first; with the flash
    // base folded, 0x0800_0010 is the byte at 0x10.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        HexVariant variant;
        std::uint64_t clash;
    };
    // Traced clashes: kA[0] (0x10) against kB[8] (0xA8) at 0x10; 0x00 against kA[5] (0x15) at 5;
    // in the spanning case byte 0 agrees but 0x20 holds 2, not 1; folding makes the second kB land
    // on kA at 0x10.
    const Case cases[] = {
        {"later record lower", {dataAt(0x10, kA), dataAt(0x08, kB)}, HexVariant::Exact, 0x10},
        {"later record inside", {dataAt(0x00, kA), dataAt(0x04, {kA[4], 0})}, HexVariant::Exact, 0x05},
        {"spanning two earlier runs",
         {dataAt(0x00, {1}), dataAt(0x20, {2}), dataAt(0x00, Bytes(0x21, 1))},
         HexVariant::Exact,
         0x20},
        {"through the flash base",
         {dataAt(0x10, kA), linear(0x0800), dataAt(0x10, kB)},
         HexVariant::FoldFlashBase,
         0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexStopInfo stop;
        const std::string text = join(c.lines);
        ParseIntelHex(text, c.variant, &stop);
        EXPECT_EQ(stop.reason, HexStop::Overlap);
        EXPECT_EQ(stop.value, c.clash);
        // The clashing record is the last line in every case, so its offset is that of the last
        // colon.
        EXPECT_EQ(stop.offset, text.rfind(':'));
    }
}

TEST(IntelHex, BaseMovingDownKeepsWhatLiesAbove)
{
    // linear 2 puts kA at 0x20000; linear 1 then lowers the base to 0x10000 for the four 7s.
    const Bytes img = ParseIntelHex(join({linear(0x0002), dataAt(0, kA), linear(0x0001), dataAt(0, {7, 7, 7, 7})}),
                                    HexVariant::Exact);
    ASSERT_EQ(img.size(), 0x20010u);
    EXPECT_TRUE(filled(img, 0x10000, 0x10004, 7));
    // The unwritten gap between them lies above the first window, so it is 0x00.
    EXPECT_TRUE(filled(img, 0x10004, 0x20000, 0x00));
    EXPECT_TRUE(std::equal(kA.begin(), kA.end(), img.begin() + 0x20000));
}

TEST(IntelHex, RecordReachingPastTheImageGrowsIt)
{
    // 0xFFF8 + 16 = 0x10008 runs past the first 64 KiB with no extended record, and the image
    // grows to hold it.
    const Bytes img = ParseIntelHex(join({dataAt(0xFFF8, kA)}), HexVariant::Exact);
    ASSERT_EQ(img.size(), 0x10008u);
    EXPECT_TRUE(std::equal(kA.begin(), kA.end(), img.begin() + 0xFFF8));
}

TEST(IntelHex, LineSyntax)
{
    const Bytes want = [] {
        Bytes b(0x20, 0xFF);
        std::copy(kA.begin(), kA.end(), b.begin());
        std::copy(kB.begin(), kB.end(), b.begin() + 0x10);
        return b;
    }();
    const std::string a = dataAt(0, kA), b = dataAt(0x10, kB);
    std::string lower = b;
    // Only b is lowered; a stays upper case, so both cases are read in one text.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    struct Case {
        const char* name;
        std::string text;
    };
    // Text before the first record is skipped, so the two 0x40 records behind a blank or BOM must
    // leave no bytes, and nothing after a NUL is read. In the last case the count says 14 while 16
    // data bytes and a checksum over them follow; "0000" adds nothing to the sum, so only 14 bytes
    // are stored and the third record supplies kB[14] and kB[15] at 0x1E.
    const Case cases[] = {
        {"LF", join({a, b, kEof}, "\n")},
        {"CR", join({a, b, kEof}, "\r")},
        {"runs of breaks", join({"", a, "\r\r", b}, "\r\n\n")},
        {"no final break", a + "\n" + b},
        {"lower case", join({a, lower})},
        {"comments and text before the records", join({"; made by hand", "garbage:10", a, b})},
        {"blank or BOM before a colon: a comment before the records",
         join({std::string(" ") + dataAt(0x40, kB), std::string("\xEF\xBB\xBF") + dataAt(0x40, kB), a, b})},
        {"blank lines amid the records", join({a, " \t", b})},
        {"lone colons before the records", join({":", ":", a, b})},
        {"notes after the end record", join({a, b, kEof, "; end", "  :"})},
        {"text ends at NUL", join({a, b}) + std::string(1, '\0') + "\n" + dataAt(0x40, kB)},
        {"bytes beyond count are summed but not stored",
         join({a, rec(0, 0x10, kB, -2) + "0000", dataAt(0x1E, {kB[14], kB[15]})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case holds an extended record, so the fold changes nothing here.
        EXPECT_EQ(ParseIntelHex(c.text, HexVariant::FoldFlashBase), want);
    }
}

TEST(IntelHex, NoDataRecordGivesEmptyImage)
{
    EXPECT_TRUE(ParseIntelHex(std::string_view(), HexVariant::Exact).empty());
    for (const std::string& text :
         {std::string(), join({kEof}), join({linear(0x0801), kEof}), join({"no hex here"}), std::string("\r\n:\r\n")}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ParseIntelHex(text, HexVariant::FoldFlashBase).empty());
    }
}

// Reading stops at the named line; what came before is kept and the line's position is reported.
TEST(IntelHex, ReadingStopsAndKeepsWhatCameBefore)
{
    const std::string a = dataAt(0, kA), b = dataAt(0x10, kB);
    Bytes over(256, 0x5A);
    struct Case {
        const char* name;
        std::string stopLine;
        HexStop reason;
    };
    // Worked sizes: ":00000000" is four bytes; count 255 with 256 data bytes makes 1 + 2 + 1 + 256
    // + 1 = 261; count 17 meets 16 bytes; linear 0x0400 sets the base at the image limit, so even
    // one byte there is refused.
    const Case cases[] = {
        {"undefined type", rec(7, 0, {}), HexStop::UnknownType},
        {"highest undefined type", rec(0xFF, 0, {1, 2}), HexStop::UnknownType},
        {"checksum", rec(0, 0x10, kB, 0, 1), HexStop::BadChecksum},
        {"odd digit count", dataAt(0x10, kB) + "0", HexStop::OddDigits},
        {"shorter than five bytes", ":00000000", HexStop::ShortRecord},
        {"longer than 260 bytes", rec(0, 0x10, over, -1), HexStop::LongRecord},
        {"count beyond the line", rec(0, 0x10, kB, 1), HexStop::CountBeyondLine},
        {"extended record short of its data", rec(4, 0, {}, 2), HexStop::CountBeyondLine},
        {"beyond the image limit", linear(0x0400) + "\n" + dataAt(0, {1}), HexStop::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // a is always kept and b never read.
        const std::string text = join({a, c.stopLine, b});
        HexStopInfo stop;
        EXPECT_EQ(ParseIntelHex(text, HexVariant::Exact, &stop), kA);
        EXPECT_EQ(stop.reason, c.reason);
        // In the two-line limit case the last colon before b is the data record's, not the address
        // record's.
        EXPECT_EQ(stop.offset, text.rfind(':', text.rfind(b) - 1)) << "offset of the last record read";
    }
    // Lines that are no records amid the records, and records after the end (two files joined): the offset is
    // that of the line.
    const Case lines[] = {
        {"a record that lost its colon", b.substr(1), HexStop::NotRecord},
        {"stray text", "garbage:10", HexStop::NotRecord},
        {"a blank before the colon", " " + b, HexStop::NotRecord},
        {"a byte-order mark before the colon", "\xEF\xBB\xBF" + b, HexStop::NotRecord},
        {"a lone colon", ":", HexStop::ShortRecord},
        {"a record after the end", kEof + "\r\n; next file\r\n\xEF\xBB\xBF", HexStop::AfterEnd},
    };
    // Before the first record these lines would be skipped (see LineSyntax); after it they stop
    // the reading. For the after-end case the expected offset is b's, the first record past the
    // end, with the note and BOM skipped.
    for (const auto& c : lines) {
        SCOPED_TRACE(c.name);
        const std::string text = join({a, c.stopLine, b, kEof});
        HexStopInfo stop;
        EXPECT_EQ(ParseIntelHex(text, HexVariant::Exact, &stop), kA);
        EXPECT_EQ(stop.reason, c.reason);
        const std::size_t line = c.reason == HexStop::AfterEnd ? text.rfind(b) : text.find(c.stopLine, a.size());
        EXPECT_EQ(stop.offset, line);
    }
    HexStopInfo stop;
    ParseIntelHex(join({rec(0x42, 0, {})}), HexVariant::Exact, &stop);
    EXPECT_EQ(stop.value, 0x42u) << "the unknown type is named";
    ParseIntelHex(join({linear(0x0400), dataAt(0x10, kA)}), HexVariant::Exact, &stop);
    // 0x04000000 + 0x10 + 16 bytes = 0x04000020.
    EXPECT_EQ(stop.value, 0x04000020u) << "where the refused record would end";
}

// Start addresses name where the program starts, wherever the tool put them: the data after them count.
TEST(IntelHex, StartAddressRecordsAreSkipped)
{
    // kA and kB cover all 0x20 bytes, so no 0xFF fill is expected.
    const Bytes want = [] {
        Bytes b(0x20);
        std::copy(kA.begin(), kA.end(), b.begin());
        std::copy(kB.begin(), kB.end(), b.begin() + 0x10);
        return b;
    }();
    // Type 3 and type 5 each with the four data bytes they need; reading runs on to the end
    // record.
    for (const std::string& start : {rec(3, 0, {0, 0, 0, 0}), rec(5, 0, {0x08, 0, 0x01, 0x01})}) {
        SCOPED_TRACE(start);
        HexStopInfo stop;
        EXPECT_EQ(ParseIntelHex(join({dataAt(0, kA), start, dataAt(0x10, kB), kEof}), HexVariant::Exact, &stop), want);
        EXPECT_EQ(stop.reason, HexStop::EndRecord);
    }
}

TEST(IntelHex, MissingEndRecordReadsToTheLastLine)
{
    const std::string text = join({dataAt(0, kA), dataAt(0x10, kB)});
    HexStopInfo stop;
    EXPECT_EQ(ParseIntelHex(text, HexVariant::Exact, &stop).size(), 0x20u);
    EXPECT_EQ(stop.reason, HexStop::EndOfText);
    // With no end record the offset is the text's length.
    EXPECT_EQ(stop.offset, text.size());
}

TEST(IntelHex, ImageLimitAndAddressesNearFourGiB)
{
    HexStopInfo stop;
    // Ending exactly at the limit is accepted, one byte more is not.
    const Bytes img = ParseIntelHex(join({linear(0x03FF), dataAt(0xFFF0, kA)}), HexVariant::Exact, &stop);
    EXPECT_EQ(stop.reason, HexStop::EndOfText);
    // 0x03FF0000 + 0xFFF0 + 16 = 0x0400_0000, which the assertion takes as kMaxHexImageSize.
    ASSERT_EQ(img.size(), kMaxHexImageSize);
    EXPECT_TRUE(std::equal(kA.begin(), kA.end(), img.end() - 16));
    // Offset 0xFFF1 ends one byte past the limit; kA, read before, is kept.
    EXPECT_EQ(ParseIntelHex(join({dataAt(0, kA), linear(0x03FF), dataAt(0xFFF1, kA)}), HexVariant::Exact, &stop), kA);
    EXPECT_EQ(stop.reason, HexStop::TooLarge);
    // base + offset + count = 2^32 must not wrap to a small address.
    EXPECT_EQ(ParseIntelHex(join({dataAt(0, kA), linear(0xFFFF), dataAt(0xFFF0, kA)}), HexVariant::Exact, &stop), kA);
    // 0xFFFF0000 + 0xFFF0 + 16 = 0x1_0000_0000.
    EXPECT_EQ(stop.reason, HexStop::TooLarge);
    // A count of 0 still moves the end mark, so it is limited as well.
    ParseIntelHex(join({linear(0xFFFF), dataAt(0xFFFF, {})}), HexVariant::Exact, &stop);
    // The end mark would be 0xFFFF0000 + 0xFFFF, far past the limit.
    EXPECT_EQ(stop.reason, HexStop::TooLarge);
    // A high base alone takes no memory and gives nothing.
    EXPECT_TRUE(ParseIntelHex(join({linear(0xFFFF), kEof}), HexVariant::Exact).empty());
}

// Random sparse images written as HEX (records in random order, sizes, case, line breaks,
// linear or segment addressing) read back as the image they describe.
TEST(IntelHex, WrittenImagesReadBack)
{
    // Fixed seeds make every run repeat the same 300 images.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
        const HexVariant variant = pick(0, 1) ? HexVariant::FoldFlashBase : HexVariant::Exact;

        std::vector<int> model;  // -1 = never written
        std::vector<std::string> lines;
        // The span is one to four windows of 64 KiB.
        const unsigned span = pick(1, 4) << 16;
        for (unsigned r = pick(0, 40); r-- > 0;) {
            const unsigned at = pick(0, span - 1);
            // Three records in four get 1 to 32 bytes, the rest 0 to 255; the min keeps a record
            // inside its window because the offset field is 16 bits: at 0x1FFF0 at most 16 bytes
            // fit.
            const unsigned count = std::min(pick(0, 3) ? pick(1, 32) : pick(0, 255), 0x10000 - (at & 0xFFFF));
            Bytes data = seq(count, std::uint8_t(pick(0, 255)));
            // Earlier bytes are copied in so overlaps repeat values and never clash, which the
            // reader would refuse.
            for (std::size_t i = 0; i < count && at + i < model.size(); ++i)  // bytes written before stay
                if (model[at + i] >= 0) data[i] = std::uint8_t(model[at + i]);
            const unsigned window = at >> 16;
            // Each record gets its own extended record of a random kind; linear adds 0x0800 under
            // the fold so folding returns the window, and segment window << 12 is window * 0x10000
            // / 16.
            if (pick(0, 1))
                lines.push_back(linear(window | (variant == HexVariant::FoldFlashBase ? 0x0800 : 0)));
            else
                lines.push_back(segment(window << 12));
            lines.push_back(dataAt(at & 0xFFFF, data));
            // A zero-count record still grows the model to its address, as the reader's end mark
            // does.
            if (model.size() < at + count) model.resize(at + count, -1);
            std::copy(data.begin(), data.end(), model.begin() + at);
        }
        static const char* const breaks[] = {"\r\n", "\n", "\r", "\n\n", "\r\n\r\n"};
        std::string text;
        for (std::string& l : lines) {
            if (pick(0, 3) == 0)
                std::transform(l.begin(), l.end(), l.begin(), [](char c) { return char(std::tolower(c)); });
            text += l + breaks[pick(0, 4)];
        }
        if (pick(0, 1)) text += kEof;

        Bytes want(model.size());
        for (std::size_t i = 0; i < model.size(); ++i)
            want[i] = model[i] >= 0 ? std::uint8_t(model[i]) : i < 0x10000 ? 0xFF : 0x00;
        ASSERT_EQ(ParseIntelHex(text, variant), want);
    }
}

}  // namespace
}  // namespace burnix
