/*
 * Classifies and lower-cases code points by binary search in the Unicode tables, with ASCII
 * settled first by plain comparisons. The searches need each table sorted by First, with ranges
 * that do not overlap.
 */
#include <algorithm>

#include "core/UnicodeTables.h"

namespace halvora::engine::core {

namespace {

// upper_bound finds the first range starting after c, so only the one before it can hold c.
bool InRanges(const CodeRange* ranges, size_t count, char32_t c) {
    const CodeRange* end = ranges + count;
    const CodeRange* after = std::upper_bound(ranges, end, c, [](char32_t v, const CodeRange& r) { return v < r.First; });
    return after != ranges && c <= (after - 1)->Last;
}

}  // namespace

bool IsLetterOrDecimalDigit(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return InRanges(unicode_tables::kLetterOrDigit, unicode_tables::kLetterOrDigitCount, c);
}

bool IsDecimalDigit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return InRanges(unicode_tables::kDecimalDigit, unicode_tables::kDecimalDigitCount, c);
}

char32_t ToLowerSimple(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const LowerRun* begin = unicode_tables::kLower;
    const LowerRun* end = begin + unicode_tables::kLowerCount;
    const LowerRun* after = std::upper_bound(begin, end, c, [](char32_t v, const LowerRun& r) { return v < r.First; });
    if (after == begin) return c;
    const LowerRun& run = *(after - 1);
    // Stride skips the code points in between: in a run from 0x100 with Stride 2, 0x102 is mapped
    // and 0x101 comes back unchanged.
    if (c > run.Last || (c - run.First) % char32_t(run.Stride) != 0) return c;
    // Added as signed numbers, since Delta can be negative.
    return char32_t(int32_t(c) + run.Delta);
}

}  // namespace halvora::engine::core
