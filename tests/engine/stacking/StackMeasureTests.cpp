/*
 * Checks how two stacks are compared: in numbers and words from their measurements, and as a
 * picture from their pixels. Hand-filled measurements go through Metrics, Verdict and Compare,
 * whose text carries the verdict sentence as well as the table. StackDiff works on the planes
 * themselves, here noise from fixed seeds. The tests share no state, but those that match text set
 * the English culture first because the strings are compared exactly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/NumberFormat.h"
#include "engine/stacking/StackMeasure.h"

namespace stk = halvora::engine::stacking;

namespace {

// --- measurement and comparison ---

stk::StackMeasurement Measurement(std::string label, double snr, double fwhm, double noise = 10) {
    // Frames, Stars and Sky are the same for each measurement, so differences come from the
    // arguments. Eccentricity keeps its default, which the comparison test relies on.
    stk::StackMeasurement m;
    m.Label = std::move(label);
    m.Frames = 20;
    m.Stars = 400;
    m.Fwhm = fwhm;
    m.Noise = noise;
    m.StarSnr = snr;
    m.Sky = 500;
    return m;
}

TEST(StackMeasure, VerdictSentences) {
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    // The first argument is the baseline: 41.6 / 38.0 is 1.095, hence 9% deeper, and 3.30 / 3.00
    // gives 10% blurrier.
    EXPECT_EQ(stk::StackMeasure::Verdict(Measurement("good", 38.0, 3.00), Measurement("all", 41.6, 3.30)),
              "all against good: 9% deeper, 10% blurrier. They add depth but blur the stars: a trade-off.");
    // Stars is still 400 here; the zero signal-to-noise ratio alone rules out a comparison.
    EXPECT_EQ(stk::StackMeasure::Verdict(Measurement("good", 38.0, 3.00), Measurement("all", 0, 3.30)),
              "Too few stars in one of the stacks to compare them.");
    EXPECT_EQ(stk::StackMeasure::Verdict(Measurement("a", 30, 3), Measurement("b", 33, 3)),
              "b against a: 10% deeper, equally sharp. The extra frames pay off.");
}

TEST(StackMeasure, MetricRowsAgainstAReference) {
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    const stk::StackMeasurement ref = Measurement("good", 40, 3.0, 10);
    stk::StackMeasurement s = Measurement("all", 40.28, 3.0, 5);
    // Unlike Verdict, Metrics takes the reference second.
    const auto rows = stk::StackMeasure::Metrics(s, ref);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].Name, "noise (ADU)");
    EXPECT_EQ(rows[3].Change, std::optional<std::string>("-50%"));
    // Noise falls from 10 to 5, and a drop counts as an improvement for this row.
    EXPECT_EQ(rows[3].Better, std::optional<bool>(true));
    EXPECT_EQ(rows[4].Change, std::optional<std::string>("+0.7%"));
    // 40.28 against 40 is shown as +0.7% but is too small to be called better or worse.
    EXPECT_EQ(rows[4].Better, std::nullopt);
    stk::StackMeasurement noStars = ref;
    noStars.Stars = 0;
    EXPECT_EQ(stk::StackMeasure::Metrics(s, noStars)[1].Change, std::nullopt);
    for (const auto& row : stk::StackMeasure::Metrics(s, std::nullopt)) EXPECT_EQ(row.Change, std::nullopt);
}

TEST(StackMeasure, ComparingIdenticalStacksReportsNoDifference) {
    halvora::engine::core::ScopedCulture english(halvora::engine::core::FormatCulture::English());
    stk::StackMeasurement a = Measurement("good", 38, 3);
    a.Eccentricity = 0.4;
    const std::string text = stk::StackMeasure::Compare(a, a);
    EXPECT_NE(text.find("star eccentricity"), std::string::npos);
    EXPECT_EQ(text.find("+"), std::string::npos);
    EXPECT_NE(text.find("good against good: about the same depth, equally sharp. They make little difference."),
              std::string::npos);
    // The label column is 24 characters wide and the two value columns 18 each, so "good" is
    // followed by 14 spaces.
    EXPECT_EQ(text.substr(0, 24 + 18 + 18 + 6), std::string(24, ' ') + "good" + std::string(14, ' ') + "good" +
                                                   std::string(14, ' ') + "change");
    for (const auto& row : stk::StackMeasure::Metrics(a, a)) {
        if (row.Change) {
            EXPECT_EQ(*row.Change, "0%") << row.Name;
        }
    }
    stk::StackMeasurement b = Measurement("all", 40, 3);
    // Only one of these two has an eccentricity, so the row is left out.
    EXPECT_EQ(stk::StackMeasure::Compare(b, a).find("star eccentricity"), std::string::npos);

    std::vector<float> plane(100 * 80);
    std::mt19937 rng(1);
    std::normal_distribution<double> n(100, 5);
    for (float& v : plane) v = float(n(rng));
    EXPECT_FALSE(stk::StackDiff::Difference({plane}, {plane}, 100, 80, 1000).has_value());
}

TEST(StackDiff, BinsDifferencesAndChecksSizes) {
    const int w = 800, h = 600;
    std::mt19937 rng(2);
    std::normal_distribution<double> n(100, 5);
    std::vector<float> a(size_t(w) * h), b(size_t(w) * h);
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(n(rng)), b[i] = float(n(rng));
    a[0] = 0;  // a blank in the first stack: its block shows as no difference
    const auto diff = stk::StackDiff::Difference({a}, {b}, w, h, 300);
    ASSERT_TRUE(diff.has_value());
    // Halving 800 still exceeds the limit of 300, so blocks are 3 pixels wide: 800 / 3 rounds down
    // to 266, and 600 / 3 is 200.
    EXPECT_EQ(diff->Preview.Width, 266);
    EXPECT_EQ(diff->Preview.Height, 200);
    const size_t bottomLeft = size_t(199) * 266 * 4;  // the first stored row is the picture's last
    EXPECT_EQ(diff->Preview.Bgra[bottomLeft + 0], 32);
    EXPECT_EQ(diff->Preview.Bgra[bottomLeft + 1], 24);
    EXPECT_EQ(diff->Preview.Bgra[bottomLeft + 2], 20);
    EXPECT_EQ(stk::StackDiff::Difference({a}, {b}, w, h, 1000)->Preview.Width, 800);

    const std::vector<float> smaller(size_t(w) * (h - 10), 100.0f);
    EXPECT_THROW(stk::StackDiff::Difference({a}, {smaller}, w, h, 300), halvora::engine::ArgumentError);
    // A different number of planes gives no result, whereas a plane of the wrong size throws.
    EXPECT_FALSE(stk::StackDiff::Difference({a}, {b, b}, w, h, 300).has_value());
    EXPECT_FALSE(stk::StackDiff::Difference({a}, {b}, w, h, 101).has_value() &&
                 stk::StackDiff::Difference({a}, {b}, w, h, 101)->Preview.Width < 8);
}

}  // namespace
