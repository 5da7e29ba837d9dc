// Intel HEX text to a flat binary image whose byte offsets are target addresses.
//
// Shared by the desktop program (Load File) and the engine (ISP code from a HEX file).
// The image is built by these rules, which existing files and projects rely on:
//  - the first 64 KiB start as 0xFF, every byte above them that no data record writes is 0x00;
//  - the image length is the end mark: the highest base + offset + count of all data records read,
//    so a file without data records gives an empty image;
//  - lines are split at runs of CR/LF; before the first record a line not starting with ':' (a comment)
//    and a line of only ':' are skipped; once a record has been read, every line up to the end record
//    must be one (blank lines aside);
//  - hex digits decode as (c & 0x0F) + (c & 0x40 ? 9 : 0), so lower case works and other characters
//    are not rejected as such (the checksum catches most of them);
//  - type 2 and 4 records set the base and must have count 2 and offset 0;
//  - type 3 and 5 records (start segment / start linear address) must have count 4 and carry neither
//    data nor an end: they are skipped, so data records after them are still read;
//  - two data records may write the same byte only with the same value (they may come in any order);
//  - reading ends after an end-of-file record (type 1); after it only lines that are no records may
//    follow (notes, blank lines). A file without one ends at EndOfText, which a caller that must have the
//    whole file takes as cut short.
//
// Behaviour on damaged or extreme input:
//  - The text ends at its first NUL byte, as a zero-terminated buffer would.
//  - A damaged record ends the reading, keeping what came before: a checksum mismatch, an odd number of
//    characters after ':', fewer than 5 or more than 260 decoded bytes, a count larger than the data
//    bytes on the line (for any type), an undefined record type (6..255), a line amid the records that
//    is no record, an extended or start address record of the wrong shape, or a data record that gives
//    a written byte another value (with FoldFlashBase also through the folded address). Extra bytes beyond count
//    are allowed and are covered by the checksum. The reader itself never fails; a caller that must not
//    take a shorter image looks at the stop reason.
//  - A data record that reaches past the image grows it (new bytes 0x00, as any growth); it is never
//    cut. A base that moves down never shrinks the image: everything above stays as it was.
//  - Addresses are computed in 64 bits, so nothing wraps at 4 GiB. The image may not exceed
//    kMaxHexImageSize: a data record that would need more ends the reading (HexStop::TooLarge) and
//    the image read so far is returned. Memory is only taken for bytes below the end mark, so an
//    extended address record alone never allocates. The desktop program should treat TooLarge as "file
//    too large" (its flash is at most 256 KiB); 64 MiB is far above any flash of these parts and
//    still cheap to hold for `burnix convert`.
#pragma once

#include "common/named_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace burnix {

enum class HexVariant {
    FoldFlashBase,  // desktop program: an extended address high byte of 0x08 is taken as 0x00
    Exact,          // engine: extended addresses applied as they stand
};

// Largest image the reader builds (64 MiB).
inline constexpr std::size_t kMaxHexImageSize = std::size_t{64} << 20;

// Why the reading ended. Everything after EndRecord is damage.
enum class HexStop {
    EndOfText,        // every line was read
    EndRecord,        // an end-of-file record (type 1)
    BadChecksum,      // the bytes of a line do not sum to 0
    OddDigits,        // an odd number of characters after ':'
    ShortRecord,      // fewer than 5 decoded bytes
    LongRecord,       // more than 260 decoded bytes
    CountBeyondLine,  // the count names more data bytes than the line holds
    UnknownType,      // a record type above 5
    TooLarge,         // a data record would need an image beyond kMaxHexImageSize
    NotRecord,        // a line amid the records that is not one (a lost colon, stray text)
    BadExtended,      // an address record (type 2..5) whose count or offset does not fit its type
    Overlap,          // a data record gives a byte already written another value
    AfterEnd,         // a record after the end record (two files joined)
};

struct HexStopInfo {
    HexStop reason = HexStop::EndOfText;
    // Position of that record's ':' in the text (NotRecord, AfterEnd: of the line); where the text ended at
    // EndOfText.
    std::size_t offset = 0;
    // UnknownType, BadExtended: the type; TooLarge: where the record's data would end; Overlap: the image
    // offset of the first byte that differs.
    std::uint64_t value = 0;
};

// Reads the whole text in one pass. Never fails: damage yields the image built up to it.
// `stop`, when given, tells where and why the reading ended; `named`, which bytes data records wrote.
std::vector<std::uint8_t> ParseIntelHex(std::string_view text, HexVariant variant, HexStopInfo* stop = nullptr,
                                        NamedBytes* named = nullptr);

}  // namespace burnix
