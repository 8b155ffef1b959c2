// Stack files of one filter each, written as FITS with a known star field and known channel gains,
// combined into one colour picture: star detection and registration between the stacks,
// resampling onto the anchor, the notes, and the refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/SimilarityTransform.h"
#include "engine/stacking/StackFiles.h"

namespace fs = std::filesystem;
using namespace halvora::engine;
using namespace halvora::engine::stacking;

namespace {

constexpr int kW = 320, kH = 320;
constexpr double kStarSigma = 1.6;

struct FieldStar {
    double X, Y, Amplitude;  // position on the anchor's pixel grid
};

std::vector<FieldStar> Field(unsigned seed, int count = 70) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(18, kW - 18), amp(0, 1);
    std::vector<FieldStar> stars;
    while (int(stars.size()) < count) {
        const FieldStar s{pos(rng), pos(rng), 1500 + 7000 * amp(rng) * amp(rng)};
        bool crowded = false;
        for (const FieldStar& o : stars) crowded = crowded || std::hypot(o.X - s.X, o.Y - s.Y) < 14;
        if (!crowded) stars.push_back(s);
    }
    return stars;
}

SimilarityTransform Rigid(double degrees, double tx, double ty) {
    const double a = degrees * std::numbers::pi / 180;
    return SimilarityTransform::FromMatrix(std::cos(a), -std::sin(a), std::sin(a), std::cos(a), tx, ty);
}

// One stack of the field seen through a filter: `toAnchor` carries the stack's pixels onto the
// anchor's; the stars are drawn directly at their own positions, so no resampling is involved.
struct StackSpec {
    int Width = kW, Height = kH;
    SimilarityTransform ToAnchor;
    double Gain = 1, Sky = 1000, Noise = 5;
    unsigned Seed = 1;
};

std::vector<float> Render(const std::vector<FieldStar>& field, const StackSpec& spec) {
    std::vector<double> signal(size_t(spec.Width) * spec.Height, 0.0);
    const SimilarityTransform inverse = spec.ToAnchor.Inverse();
    for (const FieldStar& s : field) {
        const auto [cx, cy] = inverse.Apply(s.X, s.Y);
        for (int y = int(cy) - 9; y <= int(cy) + 9; ++y)
            for (int x = int(cx) - 9; x <= int(cx) + 9; ++x) {
                if (x < 0 || y < 0 || x >= spec.Width || y >= spec.Height) continue;
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                signal[size_t(y) * spec.Width + x] += s.Amplitude * std::exp(-r2 / (2 * kStarSigma * kStarSigma));
            }
    }
    std::mt19937 rng(spec.Seed);
    std::normal_distribution<double> noise(0, spec.Noise);
    std::vector<float> out(signal.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = float(spec.Gain * (spec.Sky + signal[i]) + noise(rng));
    return out;
}

fs::path Folder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("orvella-stackfiles-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

fs::path Write(const fs::path& path, const std::vector<float>& plane, int w, int h,
               std::vector<FitsWriter::CardValue> cards = {}) {
    const std::vector<std::vector<float>> planes{plane};
    FitsWriter::WritePlanes(path, planes, w, h, cards);
    return path;
}

// The WCS cards of a small TAN solution centred on the picture.
std::vector<FitsWriter::CardValue> WcsCards(int w, int h) {
    return {{"CTYPE1", "RA---TAN"},
            {"CTYPE2", "DEC--TAN"},
            {"CRVAL1", "83.82"},
            {"CRVAL2", "-5.39"},
            {"CRPIX1", std::to_string((w + 1) / 2.0)},
            {"CRPIX2", std::to_string((h + 1) / 2.0)},
            {"CD1_1", "-0.000555"},
            {"CD1_2", "0"},
            {"CD2_1", "0"},
            {"CD2_2", "0.000555"}};
}

// Flux above the annulus median within 5 px, and the background-subtracted centroid.
struct Measured {
    double Flux = 0, X = 0, Y = 0;
};

Measured Measure(const std::vector<float>& plane, double cx, double cy) {
    std::vector<double> ring;
    for (int y = int(cy) - 13; y <= int(cy) + 13; ++y)
        for (int x = int(cx) - 13; x <= int(cx) + 13; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d >= 8 && d <= 12) ring.push_back(plane[size_t(y) * kW + x]);
        }
    std::sort(ring.begin(), ring.end());
    const double sky = ring[ring.size() / 2];
    Measured m;
    double sx = 0, sy = 0;
    for (int y = int(cy) - 6; y <= int(cy) + 6; ++y)
        for (int x = int(cx) - 6; x <= int(cx) + 6; ++x) {
            if (std::hypot(x - cx, y - cy) > 5) continue;
            const double v = plane[size_t(y) * kW + x] - sky;
            m.Flux += v;
            sx += v * x;
            sy += v * y;
        }
    m.X = sx / m.Flux;
    m.Y = sy / m.Flux;
    return m;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename Call>
std::string MessageOf(Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(StackFiles, RoleNamesAndRolesFromFiltersOrFileNames) {
    const std::map<char, std::string> names{{'B', "blue"}, {'G', "green"}, {'H', "Ha"},  {'L', "luminance"},
                                            {'O', "OIII"}, {'R', "red"},   {'S', "SII"}, {'X', "X"}};
    for (const auto& [letter, name] : names) EXPECT_EQ(StackFiles::RoleName(letter), name) << letter;

    struct Case {
        const char* Filter;
        const char* Path;
        std::optional<char> Role;
    };
    const Case cases[] = {
        {"Lum", "/stacks/M31_L.fits", 'L'},
        {"UV/IR cut", "/stacks/NGC7000_Ha.fit", 'H'},
        {"", "M42_2024-01-05_Ha.fits", 'H'},
        {"", "IC1805 [OIII] (stack).fits", 'O'},
        {"", "Rosette_Ha_then_R.fits", 'R'},  // the last piece with a role decides
        {"Red", "stack_B.fits", 'R'},          // the filter wins over the name
        {"", "M101_stack.fits", std::nullopt},
        {"UV/IR cut", "night.fits", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(StackFiles::RoleOf(c.Filter, c.Path), c.Role) << c.Filter << " " << c.Path;
}

TEST(StackFiles, DescribeReadsTheHeaderOnly) {
    const fs::path dir = Folder("describe");
    const std::vector<float> small(40 * 30, 100.0f);
    Write(dir / "M31_L.fits", small, 40, 30, {{"FILTER", "  Lum "}, {"OBJECT", " M 31  "}});
    Write(dir / "NGC7000_Ha.fit", small, 40, 30, {{"FILTER", "UV/IR cut"}});
    Write(dir / "second.fits", small, 40, 30, {{"FILTER1", "OIII"}});
    const std::vector<std::vector<float>> three{small, small, small};
    FitsWriter::WritePlanes(dir / "colour.fits", three, 40, 30, std::vector<FitsWriter::CardValue>{{"FILT-1", "Blue"}});

    EXPECT_EQ(StackFiles::Describe(dir / "M31_L.fits"), (StackFile{dir / "M31_L.fits", 'L', "Lum", "M 31", 40, 30, false}));
    EXPECT_EQ(StackFiles::Describe(dir / "NGC7000_Ha.fit"),
              (StackFile{dir / "NGC7000_Ha.fit", 'H', "UV/IR cut", "", 40, 30, false}));
    EXPECT_EQ(StackFiles::Describe(dir / "second.fits"), (StackFile{dir / "second.fits", 'O', "OIII", "", 40, 30, false}));
    EXPECT_EQ(StackFiles::Describe(dir / "colour.fits"), (StackFile{dir / "colour.fits", 'B', "Blue", "", 40, 30, true}));
    fs::remove_all(dir);
}

// Red, green and blue stacks of one grey star field with planted gains 1.25, 1 and 0.8: the red
// stack is larger, shifted and turned and has a blank patch; the blue one sits exactly on the green
// anchor.
TEST(StackFiles, CombinesRgbStacksLinedUpOnTheGreenAnchor) {
    const fs::path dir = Folder("rgb");
    const std::vector<FieldStar> field = Field(21);
    const SimilarityTransform redToAnchor = Rigid(0.3, -3.1, 2.0);

    StackSpec red{328, 328, redToAnchor, 1.25, 800, 2.5, 1};
    std::vector<float> redPlane = Render(field, red);
    for (int y = 40; y < 70; ++y)
        for (int x = 200; x < 230; ++x) redPlane[size_t(y) * red.Width + x] = 0;  // no frame covered these
    const StackSpec green{kW, kH, {}, 1.0, 1000, 2.5, 2};
    const StackSpec blue{kW, kH, {}, 0.8, 700, 2.5, 3};

    std::map<char, fs::path> files{
        {'R', Write(dir / "M42_R.fits", redPlane, red.Width, red.Height, {{"OBJECT", "  M 42 "}, {"FILTER", "Red"}})},
        {'G', Write(dir / "M42_G.fits", Render(field, green), kW, kH, WcsCards(kW, kH))},
        {'B', Write(dir / "M42_B.fits", Render(field, blue), kW, kH, {{"OBJECT", "ignored"}})},
    };

    std::vector<std::string> status;
    std::string headerSeen;
    const StackFilesResult result = StackFiles::Combine(
        ColourPalette::Rgb, files, [&](const std::string& line) { status.push_back(line); }, std::stop_token(),
        [&](const HeaderMap& header) -> std::unique_ptr<CatalogueColour> {
            headerSeen = header.ValueOr("CRVAL1");
            return nullptr;  // no catalogue: the star balance decides
        });

    EXPECT_EQ(status, (std::vector<std::string>{"Reading the green stack…", "Finding the stars of the green stack…",
                                                "Lining up the red stack…", "Lining up the blue stack…",
                                                "Combining RGB…"}));
    EXPECT_EQ(result.Width, kW);
    EXPECT_EQ(result.Height, kH);
    EXPECT_EQ(result.Target, "M 42");  // the anchor has none; the first other stack with one gives it
    EXPECT_EQ(headerSeen, "83.82");
    ASSERT_TRUE(result.Plate);
    EXPECT_NEAR(result.Plate->RaDeg, 83.82, 1e-9);
    EXPECT_NEAR(result.Plate->PixelScaleArcsec, 0.000555 * 3600, 1e-6);

    // The colour note first, then one note for the red stack only: the blue one was used unchanged.
    const std::regex pattern(
        "star balance R ×([0-9.]+) G ×([0-9.]+) B ×([0-9.]+) · R moved ([0-9]+(\\.[0-9])?) px, "
        "turned (-?[0-9]+(\\.[0-9]{1,2})?)° \\(328×328 onto 320×320\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(result.Note, m, pattern)) << result.Note;
    // The note's gains act on noise-matched planes (resampling lowers the red noise), so the
    // stars' colours below are the check on them.
    EXPECT_NEAR(std::stod(m[4]), std::hypot(redToAnchor.Br, redToAnchor.Bi), 0.06);
    EXPECT_NEAR(std::stod(m[6]), 0.3, 0.011);

    // On the anchor grid the red stars sit where the green ones do, and the stars come out grey.
    const auto& linear = result.Combined.Linear;
    std::vector<double> offset, redToGreen, blueToGreen;
    for (const FieldStar& s : field) {
        if (s.X > 190 && s.X < 240 && s.Y > 30 && s.Y < 80) continue;  // around the blank patch
        const Measured r = Measure(linear[0], s.X, s.Y), g = Measure(linear[1], s.X, s.Y),
                       b = Measure(linear[2], s.X, s.Y);
        if (s.Amplitude > 2500) offset.push_back(std::hypot(r.X - g.X, r.Y - g.Y));
        redToGreen.push_back(r.Flux / g.Flux);
        blueToGreen.push_back(b.Flux / g.Flux);
    }
    ASSERT_GT(offset.size(), 20u);
    EXPECT_LT(Median(offset), 0.05);
    EXPECT_NEAR(Median(redToGreen), 1.0, 0.025);
    EXPECT_NEAR(Median(blueToGreen), 1.0, 0.025);

    // The blank patch stays out of the picture: it sits on the pedestal in every channel and does not
    // smear dark values into its neighbours.
    const auto [px, py] = redToAnchor.Apply(215, 55);
    const size_t inside = size_t(std::lround(py)) * kW + size_t(std::lround(px));
    EXPECT_EQ(linear[0][inside], linear[1][inside]);
    EXPECT_EQ(linear[2][inside], linear[1][inside]);
    const float pedestal = linear[0][inside];
    EXPECT_NEAR(pedestal, 1000, 5);  // the middle sky level
    int darkened = 0;
    for (size_t i = 0; i < linear[0].size(); ++i)
        if (linear[0][i] != 0 && linear[0][i] < pedestal - 30) ++darkened;
    EXPECT_EQ(darkened, 0);
    EXPECT_EQ(result.Combined.Image.Width, kW);
    EXPECT_EQ(result.Combined.Image.Channels, 3);
    fs::remove_all(dir);
}

TEST(StackFiles, HooLinesUpOnlyTheOiiiStackOnTheHaAnchor) {
    const fs::path dir = Folder("hoo");
    const std::vector<FieldStar> field = Field(33);
    std::map<char, fs::path> files{
        {'H', Write(dir / "NGC7000_Ha.fits", Render(field, {kW, kH, {}, 1, 400, 4, 5}), kW, kH,
                    {{"OBJECT", "NGC 7000"}})},
        {'O', Write(dir / "NGC7000_OIII.fits", Render(field, {kW, kH, Rigid(-0.5, 1.5, 4.25), 0.6, 300, 4, 6}), kW,
                    kH, {{"OBJECT", "other"}})},
        {'S', dir / "not-there.fits"},  // extra files are not read
    };
    std::vector<std::string> status;
    const StackFilesResult result = StackFiles::Combine(
        ColourPalette::Hoo, files, [&](const std::string& line) { status.push_back(line); }, std::stop_token());
    EXPECT_EQ(status, (std::vector<std::string>{"Reading the Ha stack…", "Finding the stars of the Ha stack…",
                                                "Lining up the OIII stack…", "Combining HOO (Ha + OIII)…"}));
    EXPECT_EQ(result.Target, "NGC 7000");
    EXPECT_FALSE(result.Plate);
    const std::regex pattern("O moved ([0-9.]+) px, turned (-?[0-9.]+)°");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(result.Note, m, pattern)) << result.Note;
    EXPECT_NEAR(std::stod(m[1]), std::hypot(1.5, 4.25), 0.06);
    EXPECT_NEAR(std::stod(m[2]), -0.5, 0.011);
    EXPECT_EQ(result.Combined.Linear[1], result.Combined.Linear[2]);
    fs::remove_all(dir);
}

TEST(StackFiles, Refusals) {
    const fs::path dir = Folder("refusals");
    const std::vector<FieldStar> field = Field(44);
    const fs::path g = Write(dir / "G.fits", Render(field, {kW, kH, {}, 1, 1000, 5, 1}), kW, kH);
    const fs::path b = Write(dir / "B.fits", Render(field, {kW, kH, Rigid(0, 2, 1), 1, 900, 5, 2}), kW, kH);
    const fs::path stranger = Write(dir / "M42_R.fits", Render(Field(45), {kW, kH, {}, 1, 800, 5, 3}), kW, kH);
    const fs::path empty = Write(dir / "empty_R.fits", std::vector<float>(size_t(kW) * kH, 0.0f), kW, kH);
    const fs::path truncated = dir / "cut_R.fits";
    {
        std::ifstream in(g, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const auto combine = [&](ColourPalette palette, std::map<char, fs::path> files, std::stop_token stop = {}) {
        return MessageOf([&] { StackFiles::Combine(palette, files, {}, stop); });
    };

    EXPECT_EQ(combine(ColourPalette::Lrgb, {{'R', g}, {'G', g}, {'B', g}}), "LRGB needs a luminance stack.");
    EXPECT_EQ(combine(ColourPalette::Sho, {{'H', g}, {'O', g}}), "SHO (SII + Ha + OIII) needs a SII stack.");
    EXPECT_THROW(StackFiles::Combine(ColourPalette::Rgb, {{'R', g}, {'G', g}}, {}, {}), InvalidOperationError);

    const std::string unmatched = "The red stack (M42_R.fits) could not be lined up with the green stack: too few stars match.";
    EXPECT_EQ(combine(ColourPalette::Rgb, {{'R', stranger}, {'G', g}, {'B', b}}), unmatched);
    EXPECT_THROW(StackFiles::Combine(ColourPalette::Rgb, {{'R', stranger}, {'G', g}, {'B', b}}, {}, {}),
                 InvalidOperationError);
    EXPECT_EQ(combine(ColourPalette::Rgb, {{'R', empty}, {'G', g}, {'B', b}}),
              "The red stack (empty_R.fits) could not be lined up with the green stack: too few stars match.");

    // Unreadable files fail with the reader's own error, never a crash.
    EXPECT_NE(combine(ColourPalette::Rgb, {{'R', truncated}, {'G', g}, {'B', b}}), "no error");
    EXPECT_NE(combine(ColourPalette::Rgb, {{'R', g}, {'G', dir / "missing.fits"}, {'B', b}}), "no error");

    // Cancellation before the first stack is lined up, and after the last one before combining.
    std::stop_source early;
    early.request_stop();
    EXPECT_THROW(StackFiles::Combine(ColourPalette::Rgb, {{'R', b}, {'G', g}, {'B', b}}, {}, early.get_token()),
                 CancelledError);
    std::stop_source late;
    std::vector<std::string> status;
    EXPECT_THROW(StackFiles::Combine(
                     ColourPalette::Rgb, {{'R', b}, {'G', g}, {'B', b}},
                     [&](const std::string& line) {
                         status.push_back(line);
                         if (line == "Lining up the blue stack…") late.request_stop();
                     },
                     late.get_token()),
                 CancelledError);
    EXPECT_EQ(status.back(), "Lining up the blue stack…");
    fs::remove_all(dir);
}
