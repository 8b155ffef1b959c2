// The catalogue path of the colour balance, with a stand-in for the plate solver and the catalogue
// fit: which stars it measures and hands over, what the cone looks like, and when it falls back to
// the stars' own colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frames/HeaderMap.h"
#include "engine/stacking/colour/ColourCombine.h"

using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

// The planted factors are ratios to green, so a correct balance has to give red 1 / 1.25 = 0.8 and
// blue 1 / 0.8 = 1.25 times the green gain.
constexpr int kW = 384, kH = 384;
constexpr double kRed = 1.25, kBlue = 0.8;  // planted star colour against green

// Signal is the noise-free light of a channel at gain 1, row by row. Stars and TrueFlux are filled
// together, so entry i of one belongs to entry i of the other; the first test relies on this when
// it turns a position in Stars into an index into TrueFlux.
struct Scene {
    std::vector<float> Signal;
    std::vector<Star> Stars;
    std::vector<double> TrueFlux;
};

// Plants 11 × 11 = 121 Gaussian stars, with gx and gy running from 30 to 330. The fixed seed makes
// positions and amplitudes repeat from run to run.
Scene GreyGrid() {
    Scene scene;
    scene.Signal.assign(size_t(kW) * kH, 0.0f);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> jitter(-0.4, 0.4), amp(800, 4000);
    const double s = 1.5;
    for (int gy = 30; gy < kH - 30; gy += 30)
        for (int gx = 30; gx < kW - 30; gx += 30) {
            const double cx = gx + jitter(rng), cy = gy + jitter(rng), a = amp(rng);
            // The stamps are 17 px wide and 30 px apart, so they neither overlap nor leave the
            // picture (the outermost indices are 22 and 338). That is why the index needs no
            // bounds check and no star's light mixes with a neighbour's.
            for (int y = gy - 8; y <= gy + 8; ++y)
                for (int x = gx - 8; x <= gx + 8; ++x)
                    scene.Signal[size_t(y) * kW + x] +=
                        float(a * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s)));
            Star star;
            star.X = cx;
            star.Y = cy;
            star.Flux = a * 2 * M_PI * s * s;
            star.Fwhm = 3;
            scene.Stars.push_back(star);
            scene.TrueFlux.push_back(star.Flux);
        }
    return scene;
}

// The gain multiplies the star light but not the sky, so sky is the background of the finished
// plane whatever the gain. Planes built with the same seed would carry identical noise.
std::vector<float> Plane(const Scene& scene, double gain, double sky, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1.0);
    std::vector<float> out(scene.Signal.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(gain * scene.Signal[i] + sky + noise(rng));
    return out;
}

// The reference point is the middle of the picture: FITS counts pixels from 1, so it lies at (1 +
// 384) / 2 = 192.5. At 0.0005° per pixel the field is 0.192° on a side; the cone checks rest on
// both figures.
solve::PlateSolution Solution() {
    HeaderMap header;
    for (const auto& [k, v] : std::map<std::string, std::string>{{"CRVAL1", "210.8"},
                                                                 {"CRVAL2", "54.35"},
                                                                 {"CRPIX1", "192.5"},
                                                                 {"CRPIX2", "192.5"},
                                                                 {"CD1_1", "-0.0005"},
                                                                 {"CD1_2", "0"},
                                                                 {"CD2_1", "0"},
                                                                 {"CD2_2", "0.0005"}})
        header.Set(k, v);
    const auto solution = solve::PlateSolution::FromFitsHeader(header, kW, kH);
    // Throwing keeps a header that fails to parse from passing for the case without a solution,
    // which the balance answers with a quiet fallback to the stars.
    if (!solution) throw std::runtime_error("test solution did not parse");
    return *solution;
}

// Returns what the test put into Solved and Answer and records the arguments. Both start out
// empty, so an untouched instance acts as a solver that fails and a fit without an answer. The
// counters are never reset and add up over the calls on one instance.
class FakeCatalogue : public CatalogueColour {
public:
    std::optional<solve::PlateSolution> Solved;
    std::optional<Fit> Answer;
    int SolveCalls = 0, FitCalls = 0;
    std::vector<float> GreenSeen;
    std::vector<StarSample> Samples;
    double Ra = 0, Dec = 0, Radius = 0;
    int32_t Width = 0, Height = 0;

    std::optional<solve::PlateSolution> SolvePicture(std::span<const float> green, int32_t, int32_t) override {
        ++SolveCalls;
        GreenSeen.assign(green.begin(), green.end());
        return Solved;
    }
    std::optional<Fit> FitCone(const std::vector<StarSample>& stars, const solve::PlateSolution&, double raDeg,
                               double decDeg, double radiusDeg, int32_t width, int32_t height) override {
        ++FitCalls;
        Samples = stars;
        Ra = raDeg;
        Dec = decDeg;
        Radius = radiusDeg;
        Width = width;
        Height = height;
        return Answer;
    }
};

CatalogueColour::Fit Fitted(bool success, int matched, double red, double blue) {
    CatalogueColour::Fit fit;
    fit.Success = success;
    fit.Matched = matched;
    fit.RedGain = red;
    fit.BlueGain = blue;
    return fit;
}

// Works on a copy, so the caller's order survives. An even count gives the upper middle value, 3
// for {1, 2, 3, 4}; the list must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// S has to stay the first member: initialisers run in declaration order, and R, G and B are
// computed from it.
struct Planes {
    Scene S = GreyGrid();
    std::vector<float> R = Plane(S, kRed, 0, 1), G = Plane(S, 1, 0, 2), B = Plane(S, kBlue, 0, 3);
};

// Built once at first use and handed out as const, so no test can change what another one
// measures.
const Planes& Shared() {
    static const Planes planes;
    return planes;
}

}  // namespace

TEST(ColourCatalogue, FitGainsAreNormalisedAndTheStarsHandedOverAreMeasured) {
    const Planes& p = Shared();
    FakeCatalogue catalogue;
    catalogue.Answer = Fitted(true, 57, 1.1, 0.9);
    const solve::PlateSolution solution = Solution();
    const ColourCombine::Balance balance =
        ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, p.S.Stars, solution, &catalogue);

    // 1.1, 1, 0.9 over their Rec. 709 luminance 1.01404.
    EXPECT_EQ(balance.Note, "SPCC (57 Gaia stars) R ×1.08 G ×0.99 B ×0.89");
    ASSERT_TRUE(balance.Gains);
    const double norm = 0.2126 * 1.1 + 0.7152 + 0.0722 * 0.9;
    EXPECT_NEAR((*balance.Gains)[0], 1.1 / norm, 1e-12);
    EXPECT_NEAR((*balance.Gains)[1], 1.0 / norm, 1e-12);
    EXPECT_NEAR((*balance.Gains)[2], 0.9 / norm, 1e-12);

    // The cone is centred on the solution and reaches just past the corners of the field.
    EXPECT_EQ(catalogue.FitCalls, 1);
    EXPECT_EQ(catalogue.SolveCalls, 0);
    EXPECT_DOUBLE_EQ(catalogue.Ra, 210.8);
    EXPECT_DOUBLE_EQ(catalogue.Dec, 54.35);
    // Half the diagonal of the field is 0.5 · hypot(0.192, 0.192) ≈ 0.1358°; the factor 0.55 adds
    // a tenth to that, about 0.1493°.
    EXPECT_NEAR(catalogue.Radius, 0.55 * std::hypot(kW * 0.0005, kH * 0.0005), 1e-6);
    EXPECT_EQ(catalogue.Width, kW);
    EXPECT_EQ(catalogue.Height, kH);

    // Every star is handed over, brightest first, with its measured colour.
    ASSERT_EQ(catalogue.Samples.size(), p.S.Stars.size());
    std::vector<double> red, blue, green;
    for (size_t i = 0; i < catalogue.Samples.size(); ++i) {
        const auto& s = catalogue.Samples[i];
        const auto it = std::find_if(p.S.Stars.begin(), p.S.Stars.end(),
                                     [&](const Star& star) { return star.X == s.X && star.Y == s.Y; });
        ASSERT_NE(it, p.S.Stars.end());
        if (i > 0) {
            const auto prev = std::find_if(p.S.Stars.begin(), p.S.Stars.end(), [&](const Star& star) {
                return star.X == catalogue.Samples[i - 1].X && star.Y == catalogue.Samples[i - 1].Y;
            });
            EXPECT_GE(prev->Flux, it->Flux);
        }
        red.push_back(s.Rg);
        blue.push_back(s.Bg);
        green.push_back(s.GreenFlux / p.S.TrueFlux[size_t(it - p.S.Stars.begin())]);
    }
    // Medians let a few poorly measured stars pass while the typical ratio is held within 2 % of
    // the planted one. GreenFlux is compared with the integral of the Gaussian, so it has to be a
    // total and not a peak value.
    EXPECT_NEAR(Median(red), kRed, 0.02 * kRed);
    EXPECT_NEAR(Median(blue), kBlue, 0.02 * kBlue);
    EXPECT_NEAR(Median(green), 1.0, 0.03);
}

TEST(ColourCatalogue, ShortfallsFallBackToTheStarBalance) {
    const Planes& p = Shared();
    const solve::PlateSolution solution = Solution();
    struct Case {
        const char* Name;
        std::optional<CatalogueColour::Fit> Answer;
    };
    // Three ways for the catalogue to be of no use: no answer, a fit that reports failure in spite
    // of 80 matches, and a successful fit one match short of the twelve accepted below.
    const Case cases[] = {
        {"fewer than 8 catalogue stars", std::nullopt},
        {"failed fit", Fitted(false, 80, 1.1, 0.9)},
        {"11 matches", Fitted(true, 11, 1.1, 0.9)},
    };
    for (const Case& c : cases) {
        FakeCatalogue catalogue;
        catalogue.Answer = c.Answer;
        const ColourCombine::Balance balance =
            ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, p.S.Stars, solution, &catalogue);
        EXPECT_EQ(catalogue.FitCalls, 1) << c.Name;
        // With position 0, rfind looks at the start of the text alone: 0 means that the prefix
        // matches, anything else that it does not.
        EXPECT_EQ(balance.Note.rfind("star balance R ×", 0), 0u) << c.Name << ": " << balance.Note;
        // The rejected gains must not leak through: 1.1 · 1.25 = 1.375 for red and 0.9 · 0.8 =
        // 0.72 for blue would both miss the 2 % band around 1.
        ASSERT_TRUE(balance.Gains) << c.Name;
        // The stars' own colours: red and blue brought back to green.
        EXPECT_NEAR((*balance.Gains)[0] / (*balance.Gains)[1] * kRed, 1.0, 0.02) << c.Name;
        EXPECT_NEAR((*balance.Gains)[2] / (*balance.Gains)[1] * kBlue, 1.0, 0.02) << c.Name;
    }

    // Twelve matches are enough.
    FakeCatalogue twelve;
    twelve.Answer = Fitted(true, 12, 1.0, 1.0);
    EXPECT_EQ(ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, p.S.Stars, solution, &twelve).Note,
              "SPCC (12 Gaia stars) R ×1.00 G ×1.00 B ×1.00");
}

TEST(ColourCatalogue, TheCatalogueIsNotAskedWithoutASolutionOrEnoughStars) {
    const Planes& p = Shared();
    const solve::PlateSolution solution = Solution();
    FakeCatalogue catalogue;
    // A usable answer is ready throughout this test, so a FitCalls of 0 means that the question
    // was not put, not that the reply was turned down.
    catalogue.Answer = Fitted(true, 57, 1.1, 0.9);

    EXPECT_EQ(ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, p.S.Stars, std::nullopt, &catalogue).Note.rfind(
                  "star balance", 0),
              0u);
    // A default-constructed solution fills the optional, yet it is treated like no solution at
    // all.
    EXPECT_EQ(ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, p.S.Stars, solve::PlateSolution(), &catalogue)
                  .Note.rfind("star balance", 0),
              0u);
    EXPECT_EQ(catalogue.FitCalls, 0);

    // Eleven measurable stars are too few for the catalogue and for the star balance.
    const std::vector<Star> eleven(p.S.Stars.begin(), p.S.Stars.begin() + 11);
    const ColourCombine::Balance few = ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, eleven, solution, &catalogue);
    EXPECT_EQ(catalogue.FitCalls, 0);
    EXPECT_EQ(few.Note, "no star balance (too few stars)");
    EXPECT_FALSE(few.Gains);

    // Stars near the edge, saturated or without flux are not measured, so twelve of them plus
    // eleven good ones still fall short.
    std::vector<Star> mixed = eleven;
    // Four of each kind are added. If just one kind slipped through, 11 + 4 = 15 stars would count
    // as measurable, so a single missing filter can be enough to set off a fit.
    for (int i = 0; i < 4; ++i) {
        Star edge = p.S.Stars[size_t(20 + i)];
        edge.X = 3;
        mixed.push_back(edge);
        Star saturated = p.S.Stars[size_t(30 + i)];
        saturated.Saturated = true;
        mixed.push_back(saturated);
        Star dark = p.S.Stars[size_t(40 + i)];
        dark.Flux = 0;
        mixed.push_back(dark);
    }
    ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, mixed, solution, &catalogue);
    EXPECT_EQ(catalogue.FitCalls, 0);

    EXPECT_EQ(ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, {}, solution, &catalogue).Note,
              "no star balance (no stars)");
    EXPECT_EQ(catalogue.FitCalls, 0);
}

TEST(ColourCatalogue, AtMost450BrightestUnsaturatedStarsAreHandedOver) {
    const Planes& p = Shared();
    ASSERT_GE(p.S.Stars.size(), 100u);
    // 500 entries over the first 100 stars, entry k with flux 1000 + k: the 50 faintest entries
    // (the first 50 stars once each) are left out.
    std::vector<Star> entries;
    for (int k = 0; k < 500; ++k) {
        // Entries k, k + 100 and so on share one position, so the limit counts list entries and
        // does not merge duplicates. Fluxes run from 1000 to 1499, and the cut keeps 1050 and
        // above.
        Star s = p.S.Stars[size_t(k % 100)];
        s.Flux = 1000 + k;
        entries.push_back(s);
    }
    Star saturated = p.S.Stars[0];
    // With this flux the entry would head the list if saturation were ignored, and star 0 would be
    // at the front instead of star 99.
    saturated.Flux = 1e9;
    saturated.Saturated = true;
    entries.push_back(saturated);
    FakeCatalogue catalogue;
    catalogue.Answer = Fitted(true, 40, 1, 1);
    ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, entries, Solution(), &catalogue);
    ASSERT_EQ(catalogue.Samples.size(), 450u);
    EXPECT_EQ(catalogue.Samples.front().X, p.S.Stars[99].X);  // entry 499 is the brightest
    std::map<int, int> seen;
    for (const auto& s : catalogue.Samples)
        for (int i = 0; i < 100; ++i)
            if (p.S.Stars[size_t(i)].X == s.X && p.S.Stars[size_t(i)].Y == s.Y) ++seen[i];
    // The lower half loses its first-round entries: 50 · 4 + 50 · 5 = 450. Indexing the map adds a
    // 0 for a star that was never seen, so an absent one shows up as a mismatch.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i < 50 ? 4 : 5) << i;
}

TEST(ColourCatalogue, TooDifferentCatalogueGainsAreRefused) {
    const Planes& p = Shared();
    FakeCatalogue catalogue;
    // A successful fit with thirty matches passes the other conditions, so the refusal comes from
    // the gains alone. In contrast to a failed fit it does not lead to the star balance: Gains
    // stays empty.
    catalogue.Answer = Fitted(true, 30, 10, 1);
    const ColourCombine::Balance balance =
        ColourCombine::BalanceGains(p.R, p.G, p.B, kW, kH, p.S.Stars, Solution(), &catalogue);
    // 10, 1, 1 over 2.9134.
    EXPECT_EQ(balance.Note, "no star balance (gains too large: R ×3.43, B ×0.34)");
    EXPECT_FALSE(balance.Gains);
}

TEST(ColourCatalogue, CombineSolvesTheGreenPlaneOnlyWhenNoSolutionIsGiven) {
    const Planes& p = Shared();
    const std::vector<float> r = Plane(p.S, kRed, 900, 4), g = Plane(p.S, 1, 1000, 5), b = Plane(p.S, kBlue, 700, 6);
    const ColourCombine::Planes planes{{'R', r}, {'G', g}, {'B', b}};

    FakeCatalogue solving;
    solving.Solved = Solution();
    solving.Answer = Fitted(true, 33, 1 / kRed, 1 / kBlue);
    const ColourCombineResult solved =
        ColourCombine::Combine(ColourPalette::Rgb, planes, kW, kH, p.S.Stars, nullptr, &solving);
    EXPECT_EQ(solving.SolveCalls, 1);
    EXPECT_EQ(solving.GreenSeen, g);  // the input green, before any sky subtraction
    EXPECT_EQ(solving.FitCalls, 1);
    EXPECT_EQ(solved.Note.rfind("SPCC (33 Gaia stars) R ×", 0), 0u) << solved.Note;

    FakeCatalogue failing;  // the picture cannot be solved: the stars decide
    const ColourCombineResult unsolved =
        ColourCombine::Combine(ColourPalette::Rgb, planes, kW, kH, p.S.Stars, nullptr, &failing);
    EXPECT_EQ(failing.SolveCalls, 1);
    EXPECT_EQ(failing.FitCalls, 0);
    EXPECT_EQ(unsolved.Note.rfind("star balance R ×", 0), 0u) << unsolved.Note;

    FakeCatalogue given;
    given.Answer = Fitted(true, 20, 1 / kRed, 1 / kBlue);
    const solve::PlateSolution solution = Solution();
    ColourCombine::Combine(ColourPalette::Lrgb, {{'R', r}, {'G', g}, {'B', b}, {'L', g}}, kW, kH, p.S.Stars,
                           &solution, &given);
    EXPECT_EQ(given.SolveCalls, 0);
    EXPECT_EQ(given.FitCalls, 1);

    FakeCatalogue narrowband;
    // Everything the catalogue path could use is supplied, so the zero calls come from the
    // narrowband palette itself.
    narrowband.Solved = Solution();
    narrowband.Answer = Fitted(true, 20, 1, 1);
    EXPECT_EQ(ColourCombine::Combine(ColourPalette::Sho, {{'S', r}, {'H', g}, {'O', b}}, kW, kH, p.S.Stars, &solution,
                                     &narrowband)
                  .Note,
              "");
    EXPECT_EQ(narrowband.SolveCalls + narrowband.FitCalls, 0);
}
