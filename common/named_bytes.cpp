/*
 * Keeps the named runs sorted and merged as each add arrives, so the queries binary-search and
 * fillUnnamed copies run by run. fromEngine takes lists in any order, and forEngine turns runs
 * back into offset and length.
 */
#include "common/named_bytes.h"

#include <algorithm>
#include <cstdint>

namespace burnix {

NamedBytes NamedBytes::whole(uint64_t length)
{
    NamedBytes named;
    named.add(0, length);
    return named;
}

void NamedBytes::add(uint64_t begin, uint64_t end)
{
    // A ByteRun holds 32-bit bounds, so the run is clipped there; one that then starts at or above
    // its end is dropped.
    end = std::min<uint64_t>(end, UINT32_MAX);
    if (begin >= end) return;
    // Files come in address order: most runs only extend or follow the last one.
    if (runs_.empty() || begin > runs_.back().end) {
        runs_.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
        return;
    }
    // The first run that ends at or after `begin` and the first that starts after `end` bound the runs
    // the new one joins.
    auto first = std::lower_bound(runs_.begin(), runs_.end(), begin,
                                  [](const ByteRun& run, uint64_t at) { return run.end < at; });
    auto last =
        std::upper_bound(first, runs_.end(), end, [](uint64_t at, const ByteRun& run) { return at < run.begin; });
    if (first == last) {
        runs_.insert(first, {static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
        return;
    }
    // Joins every run from first up to last. With runs [0,10) and [20,30), add(10,20) finds first
    // [0,10) and last past the end, giving the single run [0,30).
    first->begin = static_cast<uint32_t>(std::min<uint64_t>(first->begin, begin));
    first->end = static_cast<uint32_t>(std::max<uint64_t>(std::prev(last)->end, end));
    runs_.erase(std::next(first), last);
}

void NamedBytes::add(const NamedBytes& other, uint64_t shift)
{
    for (const ByteRun& run : other.runs_) add(run.begin + shift, run.end + shift);
}

bool NamedBytes::overlaps(uint64_t begin, uint64_t end) const
{
    if (begin >= end) return false;
    // The first run ending after begin is the only one that can hold a byte of the range, if it
    // starts before end.
    const auto run =
        std::upper_bound(runs_.begin(), runs_.end(), begin, [](uint64_t at, const ByteRun& r) { return at < r.end; });
    return run != runs_.end() && run->begin < end;
}

bool NamedBytes::covers(uint64_t length) const
{
    // Runs neither overlap nor touch, so any two leave a gap: [0, length) is covered only by one
    // run from 0.
    return length == 0 || (runs_.size() == 1 && runs_.front().begin == 0 && runs_.front().end >= length);
}

uint64_t NamedBytes::count() const
{
    uint64_t total = 0;
    for (const ByteRun& run : runs_) total += run.end - run.begin;
    return total;
}

std::vector<uint8_t> NamedBytes::fillUnnamed(std::span<const uint8_t> image, uint8_t erased) const
{
    // Nothing named means every byte counts, and full cover needs no fill: both give a plain copy.
    if (empty() || covers(image.size())) return {image.begin(), image.end()};
    std::vector<uint8_t> sent(image.size(), erased);
    for (const ByteRun& run : runs_) {
        // Runs past the image are clipped; one starting at or past its end copies nothing.
        const uint64_t end = std::min<uint64_t>(run.end, image.size());
        if (run.begin < end)
            std::copy(image.begin() + static_cast<std::ptrdiff_t>(run.begin),
                      image.begin() + static_cast<std::ptrdiff_t>(end),
                      sent.begin() + static_cast<std::ptrdiff_t>(run.begin));
    }
    return sent;
}

std::vector<BurnixByteRange> NamedBytes::forEngine() const
{
    std::vector<BurnixByteRange> ranges;
    ranges.reserve(runs_.size());
    for (const ByteRun& run : runs_)
        ranges.push_back({static_cast<uint32_t>(run.begin), static_cast<uint32_t>(run.end - run.begin)});
    return ranges;
}

NamedBytes NamedBytes::fromEngine(const BurnixByteRange* ranges, uint32_t count, uint64_t length)
{
    // A list in address order (what this side's programs send) is taken without a sorted copy.
    const bool ordered = std::is_sorted(
        ranges, ranges + count, [](const BurnixByteRange& a, const BurnixByteRange& b) { return a.offset < b.offset; });
    if (ordered) {
        NamedBytes named;
        for (uint32_t i = 0; i < count; ++i)
            named.add(ranges[i].offset, std::min<uint64_t>(uint64_t{ranges[i].offset} + ranges[i].length, length));
        return named;
    }
    std::vector<ByteRun> runs;
    runs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t begin = ranges[i].offset;
        const uint64_t end = std::min<uint64_t>(begin + ranges[i].length, length);
        if (begin < end) runs.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(end)});
    }
    // Sorted by begin, most runs take add's append-or-extend path.
    std::sort(runs.begin(), runs.end(), [](const ByteRun& a, const ByteRun& b) { return a.begin < b.begin; });
    NamedBytes named;
    for (const ByteRun& run : runs) named.add(run.begin, run.end);
    return named;
}

}  // namespace burnix
