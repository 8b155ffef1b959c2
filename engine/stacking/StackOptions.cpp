/*
 * Turns progress and frame outcomes into one-line texts, counts the frames a stack used and finds
 * the box of the stack that enough of them cover. The box search takes its required count from
 * UsedFrames, then scans inward from each edge and stops at the first row or column that passes a
 * sampled test. Rows are judged over the full width and columns over the full height, so the two
 * searches do not affect each other.
 */
#include "engine/stacking/StackOptions.h"

#include <algorithm>
#include <cmath>

#include "core/Invariant.h"

namespace halvora::engine::stacking {

std::string StackProgress::Describe() const {
    return Phase + " " + std::to_string(Done) + "/" + std::to_string(Total) + " (skipped " + std::to_string(Skipped) +
           ")";
}

std::string StackFrameInfo::Describe() const {
    std::string text = Path + (Used ? ": used" : ": refused");
    if (Reason) text += " (" + *Reason + ")";
    if (Used) {
        text += ", weight " + core::FormatFixed(Weight, 3) + ", scale " + core::FormatFixed(Scale, 3) + ", noise " +
                core::FormatFixed(Noise, 2) + ", rejected " + std::to_string(RejectedPixels);
    }
    return text;
}

int32_t StackResult::UsedFrames() const {
    return int32_t(std::count_if(Frames.begin(), Frames.end(), [](const StackFrameInfo& f) { return f.Used; }));
}

CoveredBox StackResult::WellCoveredRegion(double fraction) const {
    const int32_t w = Width, h = Height;
    if (w <= 0 || h <= 0) return {};
    const size_t n = size_t(w) * size_t(h);
    const bool wide = CoverageCounts.size() >= n;
    if (!wide && Coverage.size() < n) return {0, std::max(h - 1, 0), 1, 1};
    const double needed = std::ceil(double(UsedFrames()) * fraction);
    // The cap comes before the cast, because converting a double beyond the integer's range is
    // undefined. With 10 used frames and a fraction of 0.75, ceil(7.5) asks for 8 frames.
    const int64_t need = needed > 4e9 ? int64_t(4e9) : int64_t(needed);
    auto shortAt = [&](int64_t x, int64_t y) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        const int64_t count = wide ? int64_t(CoverageCounts[i]) : int64_t(Coverage[i]);
        return count < need;
    };
    // Every fourth pixel is sampled and 2 % of the samples may fall short: a width of 4000 allows
    // 20 of 1000. Below 200 pixels the allowance is under 1, so one short sample fails the line.
    const double rowAllowance = double(w / 4) * 0.02, colAllowance = double(h / 4) * 0.02;
    auto rowGood = [&](int32_t y) {
        int64_t shortCount = 0;
        for (int32_t x = 0; x < w; x += 4) shortCount += shortAt(x, y);
        return double(shortCount) <= rowAllowance;
    };
    auto colGood = [&](int32_t x) {
        int64_t shortCount = 0;
        for (int32_t y = 0; y < h; y += 4) shortCount += shortAt(x, y);
        return double(shortCount) <= colAllowance;
    };
    // The last row is the fallback, so the loop leaves it out. If no earlier row passes, bottom
    // equals top and the box is one row high; columns work the same way.
    int32_t top = h - 1;
    for (int32_t y = 0; y < h - 1; ++y)
        if (rowGood(y)) {
            top = y;
            break;
        }
    int32_t bottom = top;
    for (int32_t y = h - 1; y > top; --y)
        if (rowGood(y)) {
            bottom = y;
            break;
        }
    int32_t left = w - 1;
    for (int32_t x = 0; x < w - 1; ++x)
        if (colGood(x)) {
            left = x;
            break;
        }
    int32_t right = left;
    for (int32_t x = w - 1; x > left; --x)
        if (colGood(x)) {
            right = x;
            break;
        }
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace halvora::engine::stacking
