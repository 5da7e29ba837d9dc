// Motorola S-record text to a flat binary image whose byte offsets are target addresses.
//
// The rules:
//  - lines are split at runs of CR/LF; before the first record a line not starting with 'S' is skipped
//    (comments, other text); once a record has been read, every line up to the end must be one (blank
//    lines aside);
//  - a record is 'S', a type digit, then a count byte and that many bytes (address, data, checksum) as hex
//    digits of either case. The count must match the line exactly and every character after the type must be
//    a hex digit: no trailing blanks, nothing left to guess;
//  - the checksum is the ones' complement of the low byte of the sum of count, address and data bytes;
//  - S0 (header) is checked and ignored; S1, S2 and S3 carry data at 16-, 24- and 32-bit addresses; S5 and
//    S6 state how many S1/S2/S3 records came before them and must be right; S7, S8 and S9 (start address)
//    end the reading, and after them only lines that are no records may follow; S4 and any other type are
//    damage. A file without an end record ends at EndOfText, which a caller that must have the whole file
//    takes as cut short;
//  - with `foldFlashBase`, an address whose top byte is 0x08 (the flash base 0x0800_0000) is taken with a
//    top byte of 0x00, as the Intel HEX reader's FoldFlashBase does;
//  - the image is 0xFF wherever no record wrote; its length is the highest end of any data record, so a
//    file without data records gives an empty image. Records may come in any order; two of them may write
//    the same byte (after folding) only with the same value.
//
// Like the Intel HEX reader, it reads in one pass without allocating per line, never fails and reports
// where and why it stopped; damage yields the image built up to it. Addresses are computed in 64 bits and the
// image may not exceed kMaxHexImageSize (a record beyond it stops the reading with SrecStop::TooLarge). Memory
// is only taken for bytes below the end mark.
#pragma once

#include "common/intel_hex.h"
#include "common/named_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace burnix {

// Why the reading ended. Everything after EndRecord is damage.
enum class SrecStop {
    EndOfText,      // every line was read
    EndRecord,      // S7, S8 or S9
    BadChecksum,    // the checksum byte does not match
    NotHex,         // a character after the type that is not a hex digit
    OddDigits,      // an odd number of hex digits after the type
    NoCount,        // a record that ends before its count byte
    CountMismatch,  // the count byte disagrees with the bytes on the line
    CountTooSmall,  // the count leaves no room for the type's address and the checksum
    UnknownType,    // S4, a type that is not a digit, or a lone 'S'
    RecordCount,    // an S5 or S6 record whose count differs from the data records read
    TooLarge,       // a data record would need an image beyond kMaxHexImageSize
    NotRecord,      // a line amid the records that is not one (stray text, a record that lost its 'S')
    Overlap,        // a data record gives a byte already written another value
    AfterEnd,       // a record after S7, S8 or S9 (two files joined)
};

struct SrecStopInfo {
    SrecStop reason = SrecStop::EndOfText;
    // Position of the record's 'S' in the text (NotHex: of the offending character; NotRecord: of the line);
    // where the text ended at EndOfText.
    std::size_t offset = 0;
    // CountMismatch: the count byte, and the bytes the line holds after it. CountTooSmall: the count.
    // RecordCount: the count the record states, and the data records read. TooLarge: `actual` is where the
    // record's data would end. Overlap: `actual` is the image offset of the first byte that differs.
    std::uint64_t stated = 0;
    std::uint64_t actual = 0;
};

// `named`, when given, gets the bytes the data records wrote.
std::vector<std::uint8_t> parseSRecord(std::string_view text, bool foldFlashBase, SrecStopInfo* stop = nullptr,
                                       NamedBytes* named = nullptr);

}  // namespace burnix
