#pragma once
// Which bytes of a code buffer its file names. A buffer is flat from the first flash byte, and the
// gaps between what a file gives are filled; a programmer must know the fill from the data, so that
// it leaves the flash under a gap as it is and compares only what the file says.
#include <burnix/engine.h>

#include <cstdint>
#include <span>
#include <vector>

namespace burnix {

// [begin, end) of a buffer. Buffers stay far below 4 GiB (code files are read up to 64 MiB), and a
// file of millions of scattered records keeps its runs in half the memory.
struct ByteRun {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool operator==(const ByteRun&) const = default;
};

// Sorted runs that neither overlap nor touch.
class NamedBytes {
public:
    NamedBytes() = default;
    // Every byte of a buffer of `length` bytes: a dump, a project, a raw binary.
    static NamedBytes whole(uint64_t length);

    // Names [begin, end) as well; an empty run changes nothing.
    void add(uint64_t begin, uint64_t end);
    // Names what `other` names, moved up by `shift` bytes (a file loaded at an offset).
    void add(const NamedBytes& other, uint64_t shift = 0);

    bool empty() const { return runs_.empty(); }
    // True when some byte of [begin, end) is named.
    bool overlaps(uint64_t begin, uint64_t end) const;
    bool contains(uint64_t at) const { return overlaps(at, at + 1); }
    // True when every byte of [0, length) is named.
    bool covers(uint64_t length) const;
    // How many bytes are named.
    uint64_t count() const;
    // One past the last named byte; 0 when nothing is.
    uint64_t end() const { return runs_.empty() ? 0 : runs_.back().end; }
    const std::vector<ByteRun>& runs() const { return runs_; }

    // `image` with `erased` in place of every byte not named (every byte is named when nothing is): what
    // the writer is sent, so that the flash under the fill keeps what it holds.
    std::vector<uint8_t> fillUnnamed(std::span<const uint8_t> image, uint8_t erased) const;

    // The runs as the engine takes them (CallWithImageRanges).
    std::vector<BurnixByteRange> forEngine() const;
    // The runs of an engine caller's list, clipped to `length`: any order, overlaps allowed.
    static NamedBytes fromEngine(const BurnixByteRange* ranges, uint32_t count, uint64_t length);

    bool operator==(const NamedBytes&) const = default;

private:
    std::vector<ByteRun> runs_;
};

}  // namespace burnix
