// Session rules on the stacked star of each frame: its shape signature against the session's
// typical shape, the share of light in its wings, and the glow around the brightest stars.
#include <algorithm>
#include <cmath>
#include <iterator>

#include <tbb/parallel_for.h>

#include "measure/RuleMath.h"
#include "measure/SessionRules.h"

namespace halvora::engine {

using namespace rules;

namespace {

constexpr size_t kSignatureLength = 12;

// Indices of the first and third harmonics (remainder 0, 1, 4 or 5 by 6): these change sign when
// the star turns by 180°, the second harmonic does not.
bool IsOdd(size_t i) {
    const size_t r = i % 6;
    return r == 0 || r == 1 || r == 4 || r == 5;
}

bool IsMountProblem(const std::string& entry) {
    return StartsWith(entry, "trailed stars") || StartsWith(entry, "double stars") ||
           StartsWith(entry, "smeared stars") || StartsWith(entry, "tailed stars");
}

bool AnyOf(const std::vector<std::string>& entries, bool (*test)(const std::string&)) {
    return std::any_of(entries.begin(), entries.end(), test);
}

bool IsHaloEntry(const std::string& entry) { return StartsWith(entry, "halo around bright stars"); }

}  // namespace

std::vector<double> SessionRules::Turned(std::span<const double> signature) {
    std::vector<double> out(signature.begin(), signature.end());
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsOdd(i)) out[i] = -out[i];
    }
    return out;
}

double SessionRules::Dist(std::span<const double> p, std::span<const double> q) {
    const size_t n = std::min(p.size(), q.size());
    double sum = 0;
    if (n == kSignatureLength) {
        // The usual case, without the remainder test per index: the medoid search calls this
        // for every pair of a session's frames.
        static constexpr size_t kOdd[] = {0, 1, 4, 5, 6, 7, 10, 11};
        for (size_t i : kOdd) sum += (p[i] - q[i]) * (p[i] - q[i]);
        return std::sqrt(sum);
    }
    for (size_t i = 0; i < n; ++i) {
        if (IsOdd(i)) sum += (p[i] - q[i]) * (p[i] - q[i]);
    }
    return std::sqrt(sum);
}

std::vector<double> SessionRules::Align(std::span<const double> p, std::span<const double> q) {
    std::vector<double> turned = Turned(p);
    if (Dist(turned, q) < Dist(p, q)) return turned;
    return std::vector<double>(p.begin(), p.end());
}

void SessionRules::ApplyShapeDeviation(std::span<const FramePtr> frames, const RuleSettings& settings) {
    std::vector<FramePtr> S;
    for (const FramePtr& f : frames) {
        if (f->ShapeSignature && f->ShapeSignature->size() == kSignatureLength) S.push_back(f);
    }
    if (static_cast<int64_t>(S.size()) < settings.MinSessionFrames || settings.MaxShapeDeviation <= 0) return;

    // Medoid, allowing each signature its better orientation. Quadratic in the session's size,
    // so the sums run in parallel over the candidates.
    // Only the odd-harmonic terms count, packed side by side. Turning a signature negates exactly
    // those terms, so its distance uses (p + q)² where the plain one uses (p − q)², summed in the
    // same order; the smaller root is the root of the smaller sum.
    constexpr size_t kOdd[] = {0, 1, 4, 5, 6, 7, 10, 11};
    constexpr size_t kTerms = std::size(kOdd);
    std::vector<double> odd(S.size() * kTerms);
    for (size_t i = 0; i < S.size(); ++i)
        for (size_t t = 0; t < kTerms; ++t) odd[i * kTerms + t] = (*S[i]->ShapeSignature)[kOdd[t]];
    std::vector<double> sums(S.size());
    tbb::parallel_for(size_t{0}, S.size(), [&](size_t i) {
        const double* s = odd.data() + i * kTerms;
        double sum = 0;
        for (size_t o = 0; o < S.size(); ++o) {
            const double* q = odd.data() + o * kTerms;
            double plain = 0, turned = 0;
            for (size_t t = 0; t < kTerms; ++t) {
                const double d = s[t] - q[t], e = -q[t] - s[t];
                plain += d * d;
                turned += e * e;
            }
            sum += std::sqrt(std::min(plain, turned));
        }
        sums[i] = sum;
    });
    size_t medoid = 0;
    for (size_t i = 1; i < S.size(); ++i) {
        if (sums[i] < sums[medoid]) medoid = i;
    }
    const std::vector<double>& center = *S[medoid]->ShapeSignature;
    std::vector<std::vector<double>> aligned;
    for (const FramePtr& f : S) aligned.push_back(Align(*f->ShapeSignature, center));
    std::vector<double> reference(kSignatureLength);
    std::vector<double> column(S.size());
    for (size_t k = 0; k < kSignatureLength; ++k) {
        for (size_t i = 0; i < S.size(); ++i) column[i] = aligned[i][k];
        reference[k] = Median(column);
    }

    for (const FramePtr& fp : S) {
        FrameResult& f = *fp;
        std::vector<double> d = *f.ShapeSignature;
        if (std::vector<double> t = Turned(d); Dist(t, reference) < Dist(d, reference)) d = std::move(t);
        f.ShapeDeviation = Round(Dist(d, reference), 3);
        const double deviation = *f.ShapeDeviation;
        if (!(deviation >= settings.MaxShapeDeviation)) continue;
        if (f.ShapeNoise && deviation < 2 * *f.ShapeNoise) continue;
        if (AnyOf(f.Reasons, IsMountProblem) || AnyOf(f.Warnings, IsMountProblem)) continue;
        Report(f, settings, IssueClass::Roundness,
               "misshapen stars - faint light around each star unlike the rest of this session (" +
                   Num(deviation / settings.MaxShapeDeviation, "0.0") + "× the limit) - a ghost from a mount jump, or wind?",
               false);
    }
}

void SessionRules::ApplyStarHalos(std::span<const FramePtr> frames, const RuleSettings& settings) {
    std::vector<FramePtr> W;
    for (const FramePtr& f : frames) {
        if (Above(f->WingShare, 0) && f->StarFwhm() > 0) W.push_back(f);
    }
    if (static_cast<int64_t>(W.size()) < settings.MinSessionFrames || settings.MaxWingRatio <= 0) return;
    const size_t n = W.size();
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = std::log(W[i]->StarFwhm());
        y[i] = std::log(*W[i]->WingShare);
    }
    // A wing share that grows with the star size is not accepted as the session's trend.
    const double b = std::min(PairSlopeMedian(x, y, 0.02, false).value_or(0.0), 0.0);
    std::vector<double> intercepts(n);
    for (size_t i = 0; i < n; ++i) intercepts[i] = y[i] - b * x[i];
    const double a = Median(intercepts);
    std::vector<double> r(n);
    for (size_t i = 0; i < n; ++i) r[i] = y[i] - (a + b * x[i]);
    const double m = Median(r);
    std::vector<double> deviations(n);
    for (size_t i = 0; i < n; ++i) deviations[i] = std::fabs(r[i] - m);
    const double sigma = std::max(1.4826 * Median(deviations), 0.05);

    for (size_t i = 0; i < n; ++i) {
        FrameResult& f = *W[i];
        f.WingRatio = Round(std::exp(r[i]), 2);
        if (!(*f.WingRatio >= settings.MaxWingRatio) || !(r[i] - m >= 4 * sigma)) continue;
        if (AnyOf(f.Reasons, IsMountProblem)) continue;
        Report(f, settings, IssueClass::Clouds,
               "star halos - each star a sharp core in a wide glow (" + Num(*f.WingRatio, "0.0") +
                   "× the light around it of this session's stars that size) - thin cloud, dew or haze?",
               false);
    }
}

void SessionRules::ApplyHaloGlow(std::span<const FramePtr> frames, const RuleSettings& settings) {
    if (settings.HaloRatioLimit <= 0) return;
    const auto noiseOf = [](const FrameResult& f) { return f.SkyNoise > 0 ? f.SkyNoise : f.BackgroundNoise; };
    std::vector<FramePtr> G;
    std::vector<double> v;
    for (const FramePtr& f : frames) {
        if (!f->HaloGlow || !(noiseOf(*f) > 0)) continue;
        const double t = Above(f->Transparency, 0) ? *f->Transparency : 1.0;
        G.push_back(f);
        v.push_back(*f->HaloGlow / t);
    }
    if (static_cast<int64_t>(G.size()) < settings.MinSessionFrames) return;
    const double q25 = Percentile(v, 25);
    const double q50 = Percentile(v, 50);
    std::vector<double> lower;
    for (double value : v) {
        if (value <= q50) lower.push_back(std::fabs(value - q25));
    }
    const double spread = std::max(1.4826 * Median(lower), 0.05 * std::fabs(q25));
    const double limit = HaloGlowLimit(settings.HaloRatioLimit);
    for (size_t i = 0; i < G.size(); ++i) {
        FrameResult& f = *G[i];
        const double noise = noiseOf(f);
        f.HaloGlowRatio = Round(v[i] / std::max(q25, noise), 2);
        if (!(*f.HaloGlowRatio > limit) || !(v[i] - q25 > 4 * spread) || !(v[i] - q25 >= 5 * noise)) continue;
        if (AnyOf(f.Reasons, IsHaloEntry) || AnyOf(f.Warnings, IsHaloEntry)) continue;
        Report(f, settings, IssueClass::Clouds,
               "halo around bright stars (" + Num(*f.HaloGlowRatio, "0.0") +
                   "× the glow of this session's clearest frames) - thin cloud or dew?",
               false);
    }
}

}  // namespace halvora::engine
