// The eight-lane loops of the stacking run give the same bits as the baseline ones: resampling
// under turns and shifts (beside blanks, bright stars and edges), the first pass's clamped running
// mean, the rejection pass's leave-one-out test and the isolated-defect scan. On a processor
// without eight-lane vectors both runs take the baseline loops and agree trivially.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/stacking/FrameStacker.h"
#include "engine/stacking/Resampler.h"
#include "engine/stacking/WideLanes.h"
#include "engine/stacking/colour/NarrowbandBlend.h"

using namespace halvora::engine::stacking;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sky noise rounded to whole ADU (as 16-bit frames give), a few bright stars, a NaN and a hot pixel.
std::vector<float> Frame(int w, int h, unsigned seed, float sky = 500) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(sky, 20);
    std::vector<float> plane(size_t(w) * size_t(h));
    for (float& v : plane) v = std::round(noise(rng));
    std::uniform_int_distribution<int> ax(3, w - 4), ay(3, h - 4);
    for (int s = 0; s < 12; ++s) {
        const int cx = ax(rng), cy = ay(rng);
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 3; x <= cx + 3; ++x)
                plane[size_t(y) * w + x] += 20000.0f * std::exp(-float((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 3.0f);
    }
    plane[size_t(h / 3) * w + w / 4] = kNaN;
    plane[size_t(h / 2) * w + w / 2] = 60000.0f;
    return plane;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs `make` with the eight-lane loops off, then on, and returns both results.
template <typename Make>
auto BothWays(Make make) {
    WideLanes::SwitchOff(true);
    auto narrow = make();
    WideLanes::SwitchOff(false);
    auto wide = make();
    return std::make_pair(std::move(narrow), std::move(wide));
}

}  // namespace

TEST(WideLanes, ResamplingGivesTheSameBits) {
    const int w = 203, h = 61;
    const std::vector<float> plane = Frame(w, h, 3);
    for (double angle : {0.0, 0.3, -0.3, 4.0})
        for (double scale : {1.0, 1.003}) {
            const double a = angle * std::numbers::pi / 180;
            const SimilarityTransform turn = SimilarityTransform::FromMatrix(
                scale * std::cos(a), -scale * std::sin(a), scale * std::sin(a), scale * std::cos(a), 2.37, -1.61);
            for (float margin : {60.0f, std::numeric_limits<float>::infinity()}) {
                const auto [narrow, wide] = BothWays([&] {
                    std::vector<float> out(plane.size());
                    Resampler::ResampleRows(plane, w, h, Resampler::SourceOf(turn, 0.5, 0), out, 0, 0, w, h, margin);
                    return out;
                });
                EXPECT_TRUE(SameBits(narrow, wide)) << angle << " " << scale << " " << margin;
            }
        }
}

TEST(WideLanes, RunningMeanAndRejectionGiveTheSameBits) {
    const int w = 97, h = 9;  // runs that do not fill the vectors
    const size_t n = size_t(w) * h;
    std::vector<std::vector<float>> frames;
    for (unsigned f = 0; f < 8; ++f) {
        std::vector<float> frame = Frame(w, h, 10 + f, 0);
        frame[f * 7] = kNaN;  // a gap of one frame
        frames.push_back(std::move(frame));
    }
    frames[3][40] = 9000.0f;  // an outlier, clamped in the first pass and rejected in the second
    auto firstPass = [&] {
        FrameStacker::RunningSums sums;
        sums.Allocate(w, h, 2);
        for (size_t f = 0; f < frames.size(); ++f) {
            std::vector<float> second = frames[(f + 1) % frames.size()];
            FrameStacker::Buffers views{std::span<float>(frames[f]), std::span<float>(second)};
            FrameStacker::Accumulate(views, 0, int64_t(n), sums, 0.8f + 0.05f * float(f), 10.0f);
        }
        return sums;
    };
    const auto [narrow, wide] = BothWays(firstPass);
    EXPECT_TRUE(SameBits(narrow.W, wide.W));
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_TRUE(SameBits(narrow.S[p], wide.S[p])) << p;
        EXPECT_TRUE(SameBits(narrow.M[p], wide.M[p])) << p;
    }
    EXPECT_EQ(narrow.N, wide.N);

    auto secondPass = [&, &sums = narrow] {
        FrameStacker::KeptSums kept;
        kept.Allocate(n, 1);
        int64_t rejected = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            FrameStacker::Buffers views{std::span<float>(frames[f])};
            rejected += FrameStacker::AccumulateLeaveOneOut(views, 0, int64_t(n), sums, kept, 0.8f + 0.05f * float(f),
                                                            2.5f, 2.2f, 10.0f, nullptr);
        }
        return std::make_pair(rejected, std::move(kept));
    };
    const auto [keptNarrow, keptWide] = BothWays(secondPass);
    EXPECT_GT(keptNarrow.first, 0);
    EXPECT_EQ(keptNarrow.first, keptWide.first);
    EXPECT_TRUE(SameBits(keptNarrow.second.W[0], keptWide.second.W[0]));
    EXPECT_TRUE(SameBits(keptNarrow.second.S[0], keptWide.second.S[0]));
}

TEST(WideLanes, DefectScanMakesTheSameReplacements) {
    const int w = 1100, h = 24;  // rows longer than one run of columns
    const std::vector<float> plane = Frame(w, h, 5);
    for (int step : {1, 2}) {
        const auto [narrow, wide] = BothWays([&] {
            std::vector<float> copy = plane;
            FrameStacker::CleanIsolatedDefectsCpu(copy, w, h, step, 6.0);
            return copy;
        });
        EXPECT_TRUE(SameBits(narrow, wide)) << step;
        EXPECT_FALSE(SameBits(narrow, plane)) << step;  // the hot pixel went
    }
}

// The narrowband plan's box smoothing (its rows four at a time, its columns in blocks of eight-lane
// vectors) gives the bits of the plain running sums: along each row, then down each column, a NaN
// or infinite sample counting as 0, the edges repeated. Widths of one block, several and a part
// block, heights the four rows do not divide.
TEST(WideLanes, BoxSmoothingGivesThePlainRunningSumsBits) {
    const auto plain = [](const std::vector<float>& plane, int w, int h, int r) {
        const double scale = 1.0 / double(2 * r + 1);
        std::vector<float> across(plane.size()), out(plane.size());
        for (int y = 0; y < h; ++y) {
            const auto in = [&](int x) {
                const float v = plane[size_t(y) * w + size_t(std::clamp(x, 0, w - 1))];
                return std::isfinite(v) ? v : 0.0f;
            };
            double sum = 0;
            for (int k = -r; k <= r; ++k) sum += in(k);
            for (int x = 0; x < w; ++x) {
                across[size_t(y) * w + x] = float(sum * scale);
                sum += double(in(x + r + 1) - in(x - r));
            }
        }
        for (int x = 0; x < w; ++x) {
            const auto at = [&](int y) { return across[size_t(std::clamp(y, 0, h - 1)) * w + x]; };
            double sum = 0;
            for (int k = -r; k <= r; ++k) sum += at(k);
            for (int y = 0; y < h; ++y) {
                out[size_t(y) * w + x] = float(sum * scale);
                sum += double(at(y + r + 1) - at(y - r));
            }
        }
        return out;
    };
    struct Case {
        int W, H, R;
    };
    for (const Case c : {Case{512, 9, 3}, Case{1100, 23, 10}, Case{37, 10, 24}, Case{1030, 11, 1}, Case{700, 13, 0}}) {
        std::vector<float> plane = Frame(c.W, c.H, unsigned(c.W + c.R));
        plane[size_t(c.H / 2) * c.W + 3] = std::numeric_limits<float>::infinity();
        const auto [narrow, wide] =
            BothWays([&] { return NarrowbandBlend::SmoothBox(plane, c.W, c.H, c.R); });
        const std::vector<float> expected = plain(plane, c.W, c.H, c.R);
        EXPECT_TRUE(SameBits(narrow, expected)) << c.W << "x" << c.H << " radius " << c.R << ", plain lanes";
        EXPECT_TRUE(SameBits(wide, expected)) << c.W << "x" << c.H << " radius " << c.R << ", eight lanes";
    }
}
