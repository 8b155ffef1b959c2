/*
 * Compares stacks in two ways: by numbers and by pixels. Measure gathers one stack's figures,
 * which Metrics turns into rows with an optional judged change, and Compare into an aligned text
 * table closed by Verdict. StackDiff works on the planes themselves: it bins both stacks, matches
 * their sky level and gain, estimates the noise of the difference and paints it in two colours
 * scaled to that noise.
 */
#include "engine/stacking/StackMeasure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/Limits.h"
#include "core/NumberFormat.h"

namespace halvora::engine::stacking {

namespace {

using core::NumberFormat;

// Width is counted in characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped.
// "12°" has four bytes but three characters, so a width of 5 adds two spaces. Longer text is not
// cut and pushes later columns to the right.
std::string PadRight(std::string text, size_t width) {
    size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    if (chars < width) text.append(width - chars, ' ');
    return text;
}

// Text is empty when there is nothing to compare with; Better is also empty when the change is too
// small to call good or bad.
struct Change {
    std::optional<std::string> Text;
    std::optional<bool> Better;
};

// reference is NaN when there is none.
Change RelativeChange(double x, double reference, bool higherIsBetter) {
    Change change;
    // Written as !(x > 0) so that NaN fails too; x <= 0 would let it through. This is how a
    // missing reference yields an empty change.
    if (!(reference > 0) || !(x > 0)) return change;
    const double rel = (x - reference) / reference;
    // Below 0.5% the change reads as 0%, from 0.5% it is shown, and only from 1% is it judged. An
    // FWHM going from 3.00 to 2.85 gives rel = −0.05; lower is better there, so Better is true.
    change.Text = std::fabs(rel) < 0.005 ? std::string("0%") : NumberFormat::Format(rel * 100, "+0.#;-0.#") + "%";
    if (std::fabs(rel) >= 0.01) change.Better = (rel > 0) == higherIsBetter;
    return change;
}

StackMetric Row(std::string name, std::string value, Change change = {}) {
    return StackMetric{std::move(name), std::move(value), std::move(change.Text), change.Better};
}

// The change is relative to a: 4 to 5 gives +25%. A zero, negative or NaN base gives "n/a" instead
// of a division.
std::string Pct(double a, double b) {
    if (!(a > 0)) return "n/a";
    return NumberFormat::Format((b - a) / a * 100, "+0.#;-0.#;0") + "%";
}

}  // namespace

StackMeasurement StackMeasure::Measure(const FrameResult& r, const std::string& label, int32_t frames) {
    // The values are passed by position, so a swap of two numbers of the same type would still
    // compile and mislabel both.
    return StackMeasurement{label,
                            frames,
                            r.NStars,
                            r.StarFwhm(),
                            r.FwhmArcsec(),
                            r.MoffatEccentricity,
                            r.BackgroundNoise,
                            r.StarSnr(),
                            r.SkyLevel};
}

std::vector<StackMetric> StackMeasure::Metrics(const StackMeasurement& s, const std::optional<StackMeasurement>& ref) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    // Takes a pointer to a member, so integer and floating fields share one path; without a
    // reference it yields NaN, which RelativeChange turns into no change.
    auto refOf = [&](auto member) -> double { return ref ? double((*ref).*member) : kNone; };
    std::vector<StackMetric> rows;
    rows.push_back(Row("frames", NumberFormat::Format(s.Frames, "0")));
    rows.push_back(Row("stars found", NumberFormat::Format(s.Stars, "0"),
                       RelativeChange(s.Stars, refOf(&StackMeasurement::Stars), true)));
    rows.push_back(Row("FWHM (px)", NumberFormat::Format(s.Fwhm, "0.00"),
                       RelativeChange(s.Fwhm, refOf(&StackMeasurement::Fwhm), false)));
    // The row depends on s alone. If only the reference lacks the value, the row still appears,
    // just without a change.
    if (s.FwhmArcsec) {
        const double p = ref && ref->FwhmArcsec ? *ref->FwhmArcsec : kNone;
        rows.push_back(Row("FWHM (arcsec)", NumberFormat::Format(*s.FwhmArcsec, "0.00"),
                           RelativeChange(*s.FwhmArcsec, p, false)));
    }
    if (s.Eccentricity) {
        const double p = ref && ref->Eccentricity ? *ref->Eccentricity : kNone;
        rows.push_back(Row("eccentricity", NumberFormat::Format(*s.Eccentricity, "0.000"),
                           RelativeChange(*s.Eccentricity, p, false)));
    }
    rows.push_back(Row("noise (ADU)", NumberFormat::Format(s.Noise, "0.0"),
                       RelativeChange(s.Noise, refOf(&StackMeasurement::Noise), false)));
    rows.push_back(Row("star SNR", NumberFormat::Format(s.StarSnr, "0.0"),
                       RelativeChange(s.StarSnr, refOf(&StackMeasurement::StarSnr), true)));
    return rows;
}

std::string StackMeasure::Compare(const StackMeasurement& a, const StackMeasurement& b) {
    std::vector<std::string> lines;
    auto line = [&](const std::string& label, const std::string& va, const std::string& vb,
                    const std::optional<std::string>& change) {
        std::string text = PadRight(label, 24) + PadRight(va, 18);
        // The columns start at characters 0, 24, 42 and 60. The third is padded only when a change
        // follows, which avoids trailing spaces.
        text += change ? PadRight(vb, 18) + *change : vb;
        lines.push_back(std::move(text));
    };
    auto numeric = [&](const std::string& label, double va, double vb, const char* pattern) {
        line(label, NumberFormat::Format(va, pattern), NumberFormat::Format(vb, pattern), Pct(va, vb));
    };
    line("", a.Label, b.Label, std::string("change"));
    line("frames", NumberFormat::Format(a.Frames, "0"), NumberFormat::Format(b.Frames, "0"), std::nullopt);
    line("stars found", NumberFormat::Format(a.Stars, "0"), NumberFormat::Format(b.Stars, "0"), Pct(a.Stars, b.Stars));
    numeric("star FWHM (px)", a.Fwhm, b.Fwhm, "0.00");
    // Both stacks need the value here, unlike in Metrics, because both are dereferenced.
    if (a.FwhmArcsec && b.FwhmArcsec) numeric("star FWHM (arcsec)", *a.FwhmArcsec, *b.FwhmArcsec, "0.00");
    if (a.Eccentricity && b.Eccentricity) numeric("star eccentricity", *a.Eccentricity, *b.Eccentricity, "0.000");
    numeric("background noise (ADU)", a.Noise, b.Noise, "0.0");
    numeric("star SNR (bright 200)", a.StarSnr, b.StarSnr, "0.0");
    // An empty entry becomes the blank line between the table and the verdict.
    lines.emplace_back();
    lines.push_back(Verdict(a, b));
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

std::string StackMeasure::Verdict(const StackMeasurement& a, const StackMeasurement& b) {
    // Both ratios below divide by a's values, and the inverted tests also catch NaN.
    if (!(a.StarSnr > 0) || !(b.StarSnr > 0) || !(a.Fwhm > 0) || !(b.Fwhm > 0))
        return "Too few stars in one of the stacks to compare them.";
    // Stack a is the baseline and b is judged against it. SNR 50 to 56 gives depth 0.12, "12%
    // deeper"; FWHM 3.0 to 3.15 gives blur 0.05, "5% blurrier". Together they reach the trade-off
    // advice.
    const double depth = b.StarSnr / a.StarSnr - 1;
    std::string depthText;
    if (std::fabs(depth) < 0.02) depthText = "about the same depth";
    else if (depth > 0) depthText = NumberFormat::Format(depth * 100, "0") + "% deeper";
    else depthText = NumberFormat::Format(-depth * 100, "0") + "% shallower";
    const double blur = b.Fwhm / a.Fwhm - 1;
    std::string sharpText;
    if (std::fabs(blur) < 0.02) sharpText = "equally sharp";
    else if (blur > 0) sharpText = NumberFormat::Format(blur * 100, "0") + "% blurrier";
    else sharpText = NumberFormat::Format(-blur * 100, "0") + "% sharper";
    std::string advice;
    // The order of the tests carries meaning: the third is reached only with a depth of at least
    // 0.05, since the second has already taken the smaller gains that come with blur.
    if (depth > 0.02 && blur <= 0.03) advice = "The extra frames pay off.";
    else if (blur > 0.03 && depth < 0.05) advice = "They cost sharpness and add little depth: leave them out.";
    else if (blur > 0.03) advice = "They add depth but blur the stars: a trade-off.";
    else advice = "They make little difference.";
    return b.Label + " against " + a.Label + ": " + depthText + ", " + sharpText + ". " + advice;
}

namespace {

// Binned luminance, rows as stored; NaN where any sample of the block in any plane is blank.
std::vector<float> BinnedLuminance(const std::vector<std::span<const float>>& planes, int32_t width, int32_t bin,
                                   int32_t bw, int32_t bh) {
    std::vector<float> out(size_t(bw) * size_t(bh));
    // The result is a plain mean over all planes and the whole block: three planes with bin 2
    // average 12 samples. Columns and rows that do not fill a block are left out, so width 1001
    // with bin 4 uses 1000 columns.
    const double scale = 1.0 / (double(planes.size()) * double(bin) * double(bin));
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, bh), [&](const tbb::blocked_range<int32_t>& rows) {
        for (int32_t y = rows.begin(); y != rows.end(); ++y) {
            for (int32_t x = 0; x < bw; ++x) {
                double sum = 0;
                bool blank = false;
                for (const auto& plane : planes) {
                    for (int32_t i = 0; i < bin && !blank; ++i) {
                        const size_t row = size_t(y * bin + i) * size_t(width);
                        for (int32_t t = 0; t < bin; ++t) {
                            const float v = plane[row + size_t(x * bin + t)];
                            if (std::isnan(v) || v == 0) {
                                // One blank is enough to drop the block. The break leaves only the
                                // innermost loop; the !blank condition and the check after the
                                // rows end the other two.
                                blank = true;
                                break;
                            }
                            sum += v;
                        }
                    }
                    if (blank) break;
                }
                out[size_t(y) * size_t(bw) + size_t(x)] =
                    blank ? std::numeric_limits<float>::quiet_NaN() : float(sum * scale);
            }
        }
    });
    return out;
}

double ThinnedMedian(const std::vector<float>& values, size_t every) {
    std::vector<float> sample;
    for (size_t i = 0; i < values.size(); i += every)
        if (!std::isnan(values[i])) sample.push_back(values[i]);
    if (sample.empty()) return 0;
    std::sort(sample.begin(), sample.end());
    return sample[sample.size() / 2];
}

}  // namespace

std::optional<StackDiffResult> StackDiff::Difference(const std::vector<std::span<const float>>& a,
                                                     const std::vector<std::span<const float>>& b, int32_t width,
                                                     int32_t height, int32_t largestSide) {
    // Stacks with different plane counts, such as mono against colour, simply have no difference
    // picture, whereas planes of the wrong size are an error.
    if (a.empty() || a.size() != b.size()) return std::nullopt;
    const auto area = core::CheckedProduct({width, height}, core::kMaxArrayElements);
    if (!area) throw ArgumentError("The stack size is not valid.");
    for (size_t p = 0; p < a.size(); ++p)
        if (int64_t(a[p].size()) != *area || int64_t(b[p].size()) != *area)
            throw ArgumentError("The two stacks are not the same size, so they cannot be compared pixel by pixel.");
    // The division rounds up, so a width of 6000 with largestSide 1600 gives bin 4 and 1500
    // columns. The sum is formed in 64 bits so that it cannot overflow. A largestSide of 0 or less
    // turns binning off.
    const int32_t bin =
        largestSide > 0 ? std::max<int32_t>(1, int32_t((int64_t(width) + largestSide - 1) / largestSide)) : 1;
    const int32_t bw = width / bin, bh = height / bin;
    // At least 8 by 8 binned pixels are required; this also stops a stack of zero width or height.
    if (bw <= 7 || bh <= 7) return std::nullopt;

    const std::vector<float> la = BinnedLuminance(a, width, bin, bw, bh);
    const std::vector<float> lb = BinnedLuminance(b, width, bin, bw, bh);
    const double mA = ThinnedMedian(la, 37), mB = ThinnedMedian(lb, 37);

    // Least-squares slope of b against a, each measured from its own median, over every seventh
    // pixel. If a stands 10 above its median wherever b stands 20 above its own, the slope is 2.
    double num = 0, den = 0;
    for (size_t i = 0; i < la.size(); i += 7) {
        if (std::isnan(la[i]) || std::isnan(lb[i])) continue;
        num += (double(lb[i]) - mB) * (double(la[i]) - mA);
        den += (double(la[i]) - mA) * (double(la[i]) - mA);
    }
    // Without a positive slope the gain falls back to 1, so the division below neither meets zero
    // nor flips the sign.
    const double k = den > 0 && num > 0 ? num / den : 1.0;

    std::vector<float> d(la.size());
    const float fk = float(k), fmA = float(mA), fmB = float(mB);
    // The difference is in a's units and positive where b is brighter. With medians 100 and 210
    // and gain 2, the pixels 110 and 240 give 30 / 2 − 10 = 5.
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = std::isnan(la[i]) || std::isnan(lb[i]) ? std::numeric_limits<float>::quiet_NaN()
                                                       : (lb[i] - fmB) / fk - (la[i] - fmA);

    std::vector<float> sample;
    for (size_t i = 0; i < d.size(); i += 11)
        if (!std::isnan(d[i])) sample.push_back(d[i]);
    // The noise is the median absolute deviation times 1.4826, which equals the standard deviation
    // for normal noise. Unlike a plain standard deviation, it is hardly moved by a few bright star
    // residuals. A median deviation of 2 gives about 2.97.
    double sigma = 0;
    if (!sample.empty()) {
        std::sort(sample.begin(), sample.end());
        const float m = sample[sample.size() / 2];
        for (float& v : sample) v = std::fabs(v - m);
        std::sort(sample.begin(), sample.end());
        sigma = 1.4826 * sample[sample.size() / 2];
    }
    // Identical stacks give a zero sigma and so no picture; the scaling below divides by it.
    if (!(sigma > 0)) return std::nullopt;

    StackDiffResult result;
    result.Gain = k;
    result.Sigma = sigma;
    result.Preview.Width = bw;
    result.Preview.Height = bh;
    result.Preview.Bgra.resize(size_t(bw) * size_t(bh) * 4);
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, bh), [&](const tbb::blocked_range<int32_t>& rows) {
        for (int32_t y = rows.begin(); y != rows.end(); ++y) {
            // Binned rows are still in stored order, so they are flipped here to put the last one
            // at the top.
            const size_t src = size_t(bh - 1 - y) * size_t(bw);
            for (int32_t x = 0; x < bw; ++x) {
                const float v = d[src + size_t(x)];
                // Colour saturates at four sigma: a difference of 2 sigma gives t = 0.5. Blank
                // pixels get 0 and look the same as no difference.
                const double t = std::isnan(v) ? 0.0 : std::clamp(double(v) / (4 * sigma), -1.0, 1.0);
                uint8_t* out = &result.Preview.Bgra[(size_t(y) * size_t(bw) + size_t(x)) * 4];
                // Bytes are blue, green, red, alpha. Zero gives a dark 32, 24, 20; b brighter runs
                // to orange (60, 154, 255), a brighter to blue (255, 150, 70). The largest sums
                // are exactly 255, so the casts cannot overflow.
                if (t >= 0) {
                    out[0] = uint8_t(32 + 28 * t);
                    out[1] = uint8_t(24 + 130 * t);
                    out[2] = uint8_t(20 + 235 * t);
                } else {
                    const double u = -t;
                    out[0] = uint8_t(32 + 223 * u);
                    out[1] = uint8_t(24 + 126 * u);
                    out[2] = uint8_t(20 + 50 * u);
                }
                out[3] = 255;
            }
        }
    });
    return result;
}

}  // namespace halvora::engine::stacking
