/*
 * Feeds plate solutions of known geometry into SkyAnnotations::Build and compares the marks,
 * stars, grid, compass and constellation figures that come back with values worked out by hand or
 * by astropy. M31Field supplies the base field, and a wider one is made from it by enlarging the
 * pixel scale, the field size and the CD matrix together. The astropy comparisons write a Python
 * program, run it as a separate process and read its printed numbers back in a fixed order, so
 * they fail when that interpreter, numpy or astropy cannot run. DsoVisibility and
 * ConstellationCatalog are also called directly, with small previews and figures whose results can
 * be traced on paper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "catalog/ConstellationCatalog.h"
#include "catalog/SkyAnnotations.h"
#include "catalog/SkyCatalog.h"
#include "core/Error.h"
#include "core/Invariant.h"

using namespace halvora::engine;
using namespace halvora::engine::catalog;

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// A 3000 × 2000 picture at 2.4″ per pixel centred on M31, turned by 20°.
solve::PlateSolution M31Field() {
    solve::PlateSolution s;
    s.RaDeg = 10.6848;
    s.DecDeg = 41.2691;
    s.SensorWidth = 3000;
    s.SensorHeight = 2000;
    s.PixelScaleArcsec = 2.4;
    // The field size has to agree with the pixel scale: 3000 × 2.4 / 3600 is 2° wide and 2000 ×
    // 2.4 / 3600 is 1.333° high, which gives the diagonal of 2.4° that the limits and grid steps
    // below are worked from.
    s.FovWidthDeg = 3000 * 2.4 / 3600;
    s.FovHeightDeg = 2000 * 2.4 / 3600;
    // The CD matrix is held in radians per pixel, while PixelScaleArcsec is in arc seconds, hence
    // the division by 3600 and the factor kDeg. WcsPrelude turns the entries back into degrees for
    // astropy.
    const double scale = 2.4 / 3600 * kDeg, t = 20 * kDeg;
    // The minus sign makes the determinant negative (-scale²), so right ascension grows to the
    // left when declination grows upwards, as on the sky.
    s.CdXX = -scale * std::cos(t);
    s.CdXY = scale * std::sin(t);
    s.CdYX = scale * std::sin(t);
    s.CdYY = scale * std::cos(t);
    return s;
}

// Writes the program to a temporary file, runs it and returns what it printed. A file or pipe that
// cannot be opened gives an empty string, and error output is thrown away, so callers must judge
// success from the text itself. The process id in the file name keeps test processes running side
// by side from overwriting each other's script.
std::string RunPython(const std::string& program) {
    const std::string path = ::testing::TempDir() + "wcs_oracle_" + std::to_string(::getpid()) + ".py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return {};
    std::fputs(program.c_str(), f);
    std::fclose(f);
    FILE* p = popen(("PYENV_VERSION=system " + std::string(ORVELLA_PYTHON) + " " + path + " 2>/dev/null").c_str(), "r");
    if (!p) return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // pclose waits for the interpreter to finish, so the script is removed only after nothing
    // needs it any more.
    pclose(p);
    std::remove(path.c_str());
    return out;
}

// Splits on white space and keeps the fields that read as numbers. Words such as the closing "end"
// of an oracle program drop out, so the result holds just the printed values in their printed
// order.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    std::string field;
    while (in >> field)
        if (const auto v = core::ParseDouble(field)) out.push_back(*v);
    return out;
}

std::string WcsPrelude(const solve::PlateSolution& s) {
    auto f = [](double v) { return core::FormatShortest(v); };
    const double k = 180 / std::numbers::pi;
    return "import numpy as np\nfrom astropy.wcs import WCS\nw = WCS(naxis=2)\nw.wcs.ctype = ['RA---TAN', 'DEC--TAN']\n"
           "w.wcs.crval = [" + f(s.RaDeg) + ", " + f(s.DecDeg) + "]\nw.wcs.crpix = [" + f((s.SensorWidth - 1) * 0.5 + 1) +
           ", " + f((s.SensorHeight - 1) * 0.5 + 1) + "]\nw.wcs.cd = [[" + f(s.CdXX * k) + ", " + f(s.CdXY * k) + "], [" +
           f(s.CdYX * k) + ", " + f(s.CdYY * k) + "]]\n";
}

}  // namespace

TEST(SkyAnnotations, MarksAroundM31) {
    const auto s = M31Field();
    const auto a = SkyAnnotations::Build(s);
    ASSERT_TRUE(a.Projection.has_value());
    ASSERT_FALSE(a.Objects.empty());
    EXPECT_LE(a.Objects.size(), 40u);
    EXPECT_EQ(a.Objects.front().Label, "M31 Andromeda Galaxy");
    EXPECT_EQ(a.Objects.front().Family(), ObjectFamily::Galaxy);
    // Pixel centres lie on whole numbers, so the middle of 3000 × 2000 pixels is (1499.5, 999.5).
    // The tolerance of one pixel, 2.4″, leaves room for a catalogue position that differs slightly
    // from the solution's centre.
    EXPECT_NEAR(a.Objects.front().X, 1499.5, 1.0);
    EXPECT_NEAR(a.Objects.front().Y, 999.5, 1.0);
    // The marks come highest rank first; equal ranks may follow each other.
    for (size_t i = 1; i < a.Objects.size(); ++i) EXPECT_GE(a.Objects[i - 1].Rank, a.Objects[i].Rank);
    bool m32 = false, m110 = false;
    for (const auto& m : a.Objects) {
        // rfind with start 0 matches only at the beginning of the label, so a designation
        // mentioned further on in a name does not count.
        m32 |= m.Label.rfind("M32", 0) == 0;
        m110 |= m.Label.rfind("M110", 0) == 0;
        EXPECT_GE(m.SizePx, 3);
        // The outline is the object's ellipse: every point lies half a major axis or less away.
        for (const auto& p : m.Outline) EXPECT_LE(std::hypot(p[0] - m.X, p[1] - m.Y), m.SizePx / 2 * 1.002);
        // A mark may come without an outline, so the number of points is tested only where there
        // is one.
        if (!m.Outline.empty()) {
            EXPECT_GE(m.Outline.size(), 33u);
        }
    }
    EXPECT_TRUE(m32);
    EXPECT_TRUE(m110);
    // M31's rank: Messier (3) + common name (1.5) + size term + magnitude term.
    const auto* m31 = SkyCatalog::Shared().Find("M31");
    // In arc minutes, to match MajorArcmin: the shorter side is 1.333° or 80′.
    const double shortSide = std::min(s.FovWidthDeg, s.FovHeightDeg) * 60;
    // With a major axis of 178′ the size term is log10(178 / 80) + 2 = 2.35, which the clamp cuts
    // to 2. The magnitude term reaches its ceiling of 1.5 at magnitude 5 and stays there for
    // brighter objects.
    const double rank = 3 + 1.5 + std::clamp(std::log10(m31->MajorArcmin / shortSide) + 2, 0.0, 2.0) +
                        std::clamp((15 - *m31->Magnitude) * 0.15, 0.0, 1.5);
    EXPECT_DOUBLE_EQ(a.Objects.front().Rank, rank);
    // M31's own outline: a 178′ × 70′ ellipse is about 4446 px long at 2.4″, so it reaches out of the frame.
    EXPECT_NEAR(a.Objects.front().SizePx, m31->MajorArcmin * 60 / 2.4, 1e-9);
    EXPECT_DOUBLE_EQ(a.GridStepDeg, 0.5);  // diagonal 2.4°: 2.4 / 0.5 = 4.8 ≤ 8 but 2.4 / (15′) = 9.6
    // A 20° field around M31 crosses the figure of Andromeda.
    auto wide = s;
    wide.PixelScaleArcsec = 24;
    wide.FovWidthDeg = 20;
    wide.FovHeightDeg = 13.33;
    // All four entries grow by the same factor, so the 20° turn is kept and only the scale
    // changes. They must change along with the pixel scale and field size above, or the solution
    // would contradict itself.
    wide.CdXX *= 10, wide.CdXY *= 10, wide.CdYX *= 10, wide.CdYY *= 10;
    bool andromeda = false;
    for (const auto& c : SkyAnnotations::Build(wide).Constellations) {
        andromeda |= c.Abbreviation == "And" && c.Name == "Andromeda" && c.Visible > 0;
        // Pieces are already clipped to the frame. Its border runs along the outer pixel edges,
        // half a pixel beyond the first and last pixel centres, hence -0.5 to 2999.5 and -0.5 to
        // 1999.5.
        for (const auto& piece : c.Lines)
            for (const auto& p : piece) EXPECT_TRUE(p[0] >= -0.5 && p[0] <= 2999.5 && p[1] >= -0.5 && p[1] <= 1999.5);
    }
    EXPECT_TRUE(andromeda);
}

TEST(SkyAnnotations, NamedStarsAreTheBrightEnoughOnesInsideTheFrameAsAstropyProjectsThem) {
    // The catalogue's named stars, projected by astropy: those inside the frame and not fainter than
    // the limiting magnitude less 6 (L = 13.86 for the 2.4° field, 12 for the 24° one), brightest first.
    auto wide = M31Field();
    wide.PixelScaleArcsec = 24;
    wide.FovWidthDeg = 20;
    wide.FovHeightDeg = 13.33;
    wide.CdXX *= 10, wide.CdXY *= 10, wide.CdYX *= 10, wide.CdYY *= 10;
    // starLimit is worked out here independently of LimitingMagnitude. The small field has a
    // diagonal of 2.404°, so 15 - 3 × log10(2.404) - 6 = 7.86. At 24° the same formula would fall
    // below 12, where the limiting magnitude stops, so the limit is 12 - 6 = 6.
    const struct {
        const char* name;
        solve::PlateSolution field;
        double starLimit;
    } cases[] = {{"2.4° field", M31Field(), 15 - 3 * std::log10(std::hypot(2.0, 4.0 / 3)) - 6},
                 {"24° field", wide, 12 - 6}};
    for (const auto& c : cases) {
        const auto a = SkyAnnotations::Build(c.field);
        std::string stars;
        // The stars are written in catalogue order, so the index the program prints leads straight
        // back to the entry. A NaN magnitude is written as None, which the program lets through
        // the brightness test.
        for (const auto& st : SkyCatalog::Shared().Stars())
            stars += "(" + core::FormatShortest(st.RaDeg) + ", " + core::FormatShortest(st.DecDeg) + ", " +
                     (std::isnan(st.Magnitude) ? std::string("None") : core::FormatShortest(st.Magnitude)) + "),";
        // The program first drops stars 90° or more from the centre, because a tangent plane
        // covers only the half of the sky around its centre. It then applies the magnitude limit
        // and the frame test, and prints three numbers for each star left: index, x and y.
        std::string program = WcsPrelude(c.field) + "stars = [" + stars + "]\nlimit = " +
                              core::FormatShortest(c.starLimit) + "\ncentre = np.radians([" +
                              core::FormatShortest(c.field.RaDeg) + ", " + core::FormatShortest(c.field.DecDeg) +
                              "])\n" + R"(
for i, (ra, dec, mag) in enumerate(stars):
    r, d = np.radians([ra, dec])
    if np.sin(d) * np.sin(centre[1]) + np.cos(d) * np.cos(centre[1]) * np.cos(r - centre[0]) <= 0: continue
    if mag is not None and mag > limit: continue
    x, y = w.wcs_world2pix([[ra, dec]], 0)[0]
    if 0 <= x < )" + std::to_string(c.field.SensorWidth) + " and 0 <= y < " +
                              std::to_string(c.field.SensorHeight) + R"(: print(i, x, y)
print("end")
)";
        const std::string out = RunPython(program);
        // "end" is printed last, so finding it tells a finished run that kept no stars from one
        // that never started or broke off.
        ASSERT_NE(out.find("end"), std::string::npos) << "astropy oracle did not run";
        const auto v = Numbers(out);
        // This has to stop the test on a mismatch, since the loop below reads v at 3k to 3k + 2
        // for each star.
        ASSERT_EQ(a.Stars.size() * 3, v.size()) << c.name;
        for (size_t k = 0; k < a.Stars.size(); ++k) {
            // Comparing by position also checks the order: the engine must list its stars in the
            // same sequence as the catalogue.
            const auto& truth = SkyCatalog::Shared().Stars()[size_t(v[3 * k])];
            EXPECT_EQ(a.Stars[k].Name, truth.Name) << c.name;
            EXPECT_NEAR(a.Stars[k].X, v[3 * k + 1], 1e-6) << c.name;
            EXPECT_NEAR(a.Stars[k].Y, v[3 * k + 2], 1e-6) << c.name;
        }
        // Picks out the wide field; 12 - 6 is exact in floating point, so comparing with == is
        // sound. Without this check, two empty lists would agree and the comparison would prove
        // nothing.
        if (c.starLimit == 6) {
            EXPECT_GE(a.Stars.size(), 2u) << "the wide field holds bright named stars";
        }
    }
}

TEST(SkyAnnotations, ObjectAndStarSelectionRules) {
    // A catalogue of its own around the M31 field (diagonal 2.4°: L = 13.86, short side S = 80′,
    // 0.03 S = 2.4′, 2.4″ per pixel so P = 25 a px for a major axis of a arc minutes).
    const auto s = M31Field();
    const solve::Wcs wcs = s.ToWcs();
    // Turns a pixel position into right ascension and declination in degrees. PixelToSky answers
    // in radians, while the catalogue takes degrees. This lets each case below be placed by pixel,
    // on or just past a frame edge.
    auto at = [&](double x, double y) {
        const auto [ra, dec] = wcs.PixelToSky(x, y);
        return std::pair{ra / kDeg, dec / kDeg};
    };
    // One synthetic object: x and y are frame pixels, major is in arc minutes, and a magnitude of
    // NAN stands for none. The rows come in pairs on either side of a limit, so a limit that moves
    // slightly flips a row.
    struct Case {
        const char* designation;
        const char* common;
        double x, y, major, magnitude;
        bool kept;
    };
    const Case cases[] = {
        {"NGC 1", nullptr, 500, 500, 2.41, NAN, true},       // no name or magnitude: a of at least 0.03 S
        {"NGC 2", nullptr, 600, 500, 2.39, NAN, false},      // just under 0.03 S
        {"NGC 3", nullptr, 700, 500, 1, 13.85, true},        // a magnitude within L
        {"NGC 4", nullptr, 800, 500, 1, 13.87, false},       // fainter than L
        {"NGC 5", "Small", 900, 500, 0.121, NAN, true},      // P = 3.025: not below 3
        {"NGC 6", "Tiny", 1000, 500, 0.119, NAN, false},     // P < 3
        {"M 7", nullptr, 1100, 500, 0.5, 20, true},          // a Messier designation needs no name
        {"NGC 8", "Big", -10, 1000, 60.1, NAN, false},       // centre off the frame and P = 1502.5 > 0.75 x 2000
        {"NGC 9", "Large", -10, 1200, 59.9, NAN, true},      // P = 1497.5, within 0.75 x 2000
        {"NGC 10", "Edge", -31, 1400, 2.4, NAN, false},      // off the frame by more than P / 2 = 30
        {"NGC 11", "Near", -29, 1600, 2.4, NAN, true},       // within P / 2 of the frame
    };
    std::vector<DeepSkyObject> objects;
    for (const Case& c : cases) {
        const auto [ra, dec] = at(c.x, c.y);
        objects.push_back(SkyCatalog::Make(c.designation, c.common ? std::optional<std::string>(c.common) : std::nullopt,
                                           {}, "G", ra, dec, c.major, NAN, NAN, c.magnitude));
    }
    // Named stars: kept when not fainter than L - 6 = 7.86 (or without a magnitude) and inside the frame.
    std::string csv = "Common name,alpha,delta,magnitude\n";
    // Adds one row to the star table in the form the catalogue reads. An empty magnitude text
    // makes a star without a magnitude.
    auto star = [&](const char* name, double x, double y, const char* magnitude) {
        const auto [ra, dec] = at(x, y);
        csv += std::string(name) + "," + core::FormatShortest(ra) + "," + core::FormatShortest(dec) + "," + magnitude +
               "\n";
    };
    // Faint at 7.87 and Limit at 7.85 straddle the limit of 7.86. Outside has magnitude 2, so only
    // its position, one pixel left of the frame, can rule it out.
    star("Faint", 100, 100, "7.87");
    star("Limit", 200, 100, "7.85");
    star("Unknown", 300, 100, "");
    star("Outside", -1, 100, "2");
    star("Bright", 400, 100, "3");
    // The finder answers for the star table alone and reports any other name as absent. The view
    // it returns points into csv, which must therefore stay alive and unchanged while the
    // catalogue reads it.
    const SkyCatalog catalogue(objects, [&](std::string_view name) -> std::optional<std::string_view> {
        if (name == "Catalog.NamedStars.csv") return std::string_view(csv);
        return std::nullopt;
    });
    const auto a = SkyAnnotations::Build(s, &catalogue);
    for (const Case& c : cases) {
        bool found = false;
        // The label must equal the designation or go on with a space. A plain prefix test would
        // take "NGC 10" or "NGC 11" for "NGC 1" and report a dropped object as found.
        for (const auto& m : a.Objects) found |= m.Label.rfind(c.designation, 0) == 0 &&
                                                 (m.Label.size() == std::string(c.designation).size() ||
                                                  m.Label[std::string(c.designation).size()] == ' ');
        EXPECT_EQ(found, c.kept) << c.designation;
    }
    std::vector<std::string> names;
    for (const auto& st : a.Stars) names.push_back(st.Name);
    // Brightest first, with the star that has no magnitude after those that have one.
    EXPECT_EQ(names, (std::vector<std::string>{"Bright", "Limit", "Unknown"}));
    // WithObjects keeps everything but the objects.
    const auto some = a.WithObjects({a.Objects.front()});
    ASSERT_EQ(some.Objects.size(), 1u);
    EXPECT_EQ(some.Objects.front().Label, a.Objects.front().Label);
    EXPECT_EQ(some.Stars.size(), a.Stars.size());
    EXPECT_EQ(some.Grid.size(), a.Grid.size());
    EXPECT_EQ(some.GridStepDeg, a.GridStepDeg);
    EXPECT_EQ(some.SensorWidth, a.SensorWidth);
    // Six rows above are marked as kept, so nothing else may have slipped in.
    EXPECT_EQ(a.Objects.size(), 6u);
}

TEST(SkyAnnotations, CompassAndGridAgreeWithAstropy) {
    const auto s = M31Field();
    const auto a = SkyAnnotations::Build(s);
    std::string program = WcsPrelude(s);
    // North and east are found by stepping 30″ from the frame centre and normalising the pixel
    // shift to length 1. The step in right ascension is divided by cos(dec) to stay 30″ on the
    // sky, about 40″ of right ascension at 41°. The small limits keep the step below the pole and
    // the divisor above zero.
    program += R"(
cx, cy = 1499.5, 999.5
ra, dec = w.wcs_pix2world([[cx, cy]], 0)[0]
n = w.wcs_world2pix([[ra, min(dec + 30 / 3600.0, 90 - 1e-6)]], 0)[0]
e = w.wcs_world2pix([[ra + 30 / 3600.0 / max(np.cos(np.radians(dec)), 1e-6), dec]], 0)[0]
nv = (n - [cx, cy]) / np.hypot(*(n - [cx, cy]))
ev = (e - [cx, cy]) / np.hypot(*(e - [cx, cy]))
print(nv[0], nv[1], ev[0], ev[1])
import sys
pts = np.array([float(v) for v in sys.stdin.read().split()]).reshape(-1, 2) if False else None
)";
    // The points of all grid lines go into one array, so a single Python run answers for them all.
    // The answers come back as pairs in the same order.
    std::string points;
    for (const auto& line : a.Grid)
        for (const auto& p : line.Points) points += "[" + core::FormatShortest(p[0]) + "," + core::FormatShortest(p[1]) + "],";
    program += "world = w.wcs_pix2world(np.array([" + points + "]), 0)\nfor r, d in world: print(r, d)\n";
    const auto v = Numbers(RunPython(program));
    ASSERT_GE(v.size(), 4u) << "astropy oracle did not run";
    EXPECT_NEAR(a.Compass.NorthX, v[0], 1e-6);
    EXPECT_NEAR(a.Compass.NorthY, v[1], 1e-6);
    EXPECT_NEAR(a.Compass.EastX, v[2], 1e-6);
    EXPECT_NEAR(a.Compass.EastY, v[3], 1e-6);
    ASSERT_FALSE(a.Grid.empty());
    // The first four numbers are the compass vectors, so the grid answers start at index 4. k is
    // not reset between lines, because the answers form one run across the whole grid.
    size_t k = 4, decLines = 0, raLines = 0;
    bool raSeen = false;
    for (const auto& line : a.Grid) {
        if (line.IsRightAscension) raSeen = true;
        else EXPECT_FALSE(raSeen) << "declination lines come first";
        (line.IsRightAscension ? raLines : decLines)++;
        ASSERT_GE(line.Points.size(), 2u);
        double value = NAN;
        for (size_t i = 0; i < line.Points.size(); ++i, k += 2) {
            ASSERT_LT(k + 1, v.size());
            // The coordinate that must stay constant along the line: right ascension comes first
            // in each pair, declination second. The first point sets the value, and the rest may
            // differ from it by 1e-7°.
            const double coordinate = line.IsRightAscension ? v[k] : v[k + 1];
            if (i == 0) value = coordinate;
            EXPECT_NEAR(coordinate, value, 1e-7);
            // Lines may run slightly past the left and right edges, so a few pixels of slack are
            // allowed.
            EXPECT_GE(line.Points[i][0], -2);
            EXPECT_LE(line.Points[i][0], 3001);
        }
        // Lines sit on whole multiples of the step and carry its label.
        const double steps = value / a.GridStepDeg;
        EXPECT_NEAR(steps, std::round(steps), 1e-7);
        const std::string label = line.IsRightAscension ? SkyAnnotations::RaGridLabel(value, a.GridStepDeg)
                                                        : SkyAnnotations::DecLabel(value);
        EXPECT_EQ(line.Label, label);
        // The label belongs to the end further left; when both ends have the same x, the first
        // point is taken.
        const auto& end = line.Points.back()[0] < line.Points.front()[0] ? line.Points.back() : line.Points.front();
        EXPECT_EQ(line.LabelX, end[0]);
    }
    EXPECT_GE(decLines, 2u);
    EXPECT_GE(raLines, 2u);
}

TEST(SkyAnnotations, LabelsLimitsAndEmptyValue) {
    EXPECT_EQ(SkyAnnotations::DecLabel(-12.5), "-12°30′");
    // Labels are rounded to whole minutes and carry over: 59.996° is 3599.76′, which becomes 3600′
    // and reads +60°, not 59°60′.
    EXPECT_EQ(SkyAnnotations::DecLabel(59.996), "+60°");
    EXPECT_EQ(SkyAnnotations::DecLabel(5), "+05°");
    // 359.9° is 1439.6 minutes of time, which rounds to 1440, a full day, and wraps round to 0h.
    EXPECT_EQ(SkyAnnotations::RaLabel(359.9), "0h");
    EXPECT_EQ(SkyAnnotations::RaLabel(75), "5h");
    EXPECT_EQ(SkyAnnotations::RaLabel(352.5), "23h30m");
    // Grid lines 5′ apart (20 s of time) at 6h39m: each says its seconds, so no two read alike;
    // on whole minutes, and for steps of 15′ and more, the label is RaLabel's.
    struct GridCase {
        double Ra, Step;
        const char* Label;
    };
    for (const GridCase& c : {GridCase{99.75, 5.0 / 60, "6h39m"}, GridCase{99.75 + 5.0 / 60, 5.0 / 60, "6h39m20s"},
                              GridCase{99.75 + 10.0 / 60, 5.0 / 60, "6h39m40s"}, GridCase{359.9, 1.0 / 60, "23h59m36s"},
                              GridCase{359.99, 0.25, "0h"}, GridCase{352.5, 0.5, "23h30m"}})
        EXPECT_EQ(SkyAnnotations::RaGridLabel(c.Ra, c.Step), c.Label) << c.Ra << " " << c.Step;
    // The limit follows 15 - 3 × log10(diagonal), held between 12 and 15. For 0.6° that gives
    // 15.67, cut to 15, and for 10° exactly 12.
    EXPECT_DOUBLE_EQ(SkyAnnotations::LimitingMagnitude(0.6), 15);
    EXPECT_DOUBLE_EQ(SkyAnnotations::LimitingMagnitude(10), 12);
    EXPECT_DOUBLE_EQ(SkyAnnotations::LimitingMagnitude(0.005), 15);
    // At most 8 steps may span the diagonal: 0.6° / 5′ is 7.2. For 10° a step of 2° gives 5, where
    // 1° would give 10.
    EXPECT_DOUBLE_EQ(SkyAnnotations::GridStep(0.6), 5.0 / 60);
    EXPECT_DOUBLE_EQ(SkyAnnotations::GridStep(10), 2);
    // A default solution has no usable geometry. It gives an empty result without a projection
    // instead of an error.
    const auto empty = SkyAnnotations::Build(solve::PlateSolution{});
    EXPECT_FALSE(empty.Projection.has_value());
    EXPECT_TRUE(empty.Objects.empty() && empty.Grid.empty());
    EXPECT_EQ(empty.GridStepDeg, 0);
    // Near the pole only declination lines are drawn.
    auto polar = M31Field();
    // The pole is now 1.5° from the centre, beyond the half diagonal of 1.2°. Right ascension
    // lines are therefore dropped close to the pole even when the pole itself is outside the
    // frame.
    polar.DecDeg = 88.5;
    const auto a = SkyAnnotations::Build(polar);
    ASSERT_FALSE(a.Grid.empty());
    for (const auto& line : a.Grid) EXPECT_FALSE(line.IsRightAscension);
}

TEST(DsoVisibility, TinyPreviewsStayInsideThePicture) {
    // 3 × 2 pixels with a cell limit of 1: one cell of side 3 covers more rows than exist.
    PreviewImage preview;
    preview.Width = 3;
    preview.Height = 2;
    // Blue, green and red are equal in each pixel, so its luminance is that value, and the mean
    // over the six pixels is 150 / 6 = 25.
    for (int i = 0; i < 6; ++i) preview.Bgra.insert(preview.Bgra.end(), {uint8_t(10 * i), uint8_t(10 * i), uint8_t(10 * i), 255});
    const auto lum = DsoVisibility::Luminance(preview, 1);
    EXPECT_EQ(lum.Reduction, 3);
    ASSERT_EQ(lum.Width, 1);
    ASSERT_EQ(lum.Height, 1);
    EXPECT_EQ(lum.Pixels[0], (0 + 10 + 20 + 30 + 40 + 50) / 6);
    // A preview whose pixel buffer is shorter than its size says is not read at all.
    preview.Bgra.resize(8);
    // Eight bytes hold two pixels where 3 × 2 pixels need 24. The result is an empty luminance of
    // width 0.
    const auto bad = DsoVisibility::Luminance(preview, 1);
    EXPECT_EQ(bad.Width, 0);
    DsoMark mark;
    mark.X = 1;
    mark.Y = 1;
    mark.SizePx = 10;
    // With no luminance to judge by, the mark counts as visible: an object is hidden only on
    // evidence.
    EXPECT_EQ(DsoVisibility::Visible(bad, {mark}, 2, 1.0), std::vector<bool>{true});
}

TEST(DsoVisibility, BrightAndDarkBlobsStandOut) {
    PreviewImage preview;
    preview.Width = 200;
    preview.Height = 200;
    preview.Bgra.assign(200 * 200 * 4, 40);
    // Fills a square of 13 × 13 pixels around the centre, given as preview column and row, and
    // leaves the fourth byte of each pixel alone.
    auto paint = [&](int cx, int cy, uint8_t v) {
        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - 6; x <= cx + 6; ++x)
                for (int c = 0; c < 3; ++c) preview.Bgra[(size_t(y) * 200 + x) * 4 + c] = v;
    };
    // One blob is brighter and one darker than the background of 40, since an object such as a
    // dark nebula shows by being darker than its surroundings.
    paint(50, 50, 120);
    paint(150, 150, 5);
    const auto lum = DsoVisibility::Luminance(preview, 2048);
    auto mark = [](double x, double y) {
        DsoMark m;
        m.X = x;
        m.Y = y;
        m.SizePx = 12;
        return m;
    };
    // Frame rows run bottom-up in the preview: frame y = 199 − preview row.
    const auto visible = DsoVisibility::Visible(lum, {mark(50, 149), mark(150, 49), mark(100, 100), mark(500, 500)}, 200, 1.0);
    // The first two marks fall on preview rows 199 - 149 = 50 and 199 - 49 = 150, right on the
    // blobs. The third lies on plain background and is hidden. The fourth is outside the picture,
    // cannot be judged and so stays visible.
    EXPECT_EQ(visible, (std::vector<bool>{true, true, false, true}));
}

TEST(ConstellationCatalog, ParsingClippingAndGreatCircles) {
    // The header is skipped. The second piece of And has one readable point left, too few for a
    // line, so the figure keeps one piece. Bad lacks its third field and One has a single point,
    // so both figures are dropped.
    const auto figures = ConstellationCatalog::Parse(
        "abbr;name;lines\nAnd;Andromeda;354.3929,46.4551 355.1029,44.3338|1,2 x,3\nBad;Bad\nOne;One;1,2\n");
    ASSERT_EQ(figures.size(), 1u);
    ASSERT_EQ(figures[0].Lines.size(), 1u);
    EXPECT_EQ(figures[0].Lines[0].size(), 2u);
    EXPECT_EQ(ConstellationCatalog::Figures().size(), 88u);
    // The segment runs from x = -5 to 20 through a frame of 10 × 10, whose border lies at -0.5 and
    // 9.5. Both ends are moved onto the border, and EndCut reports that the far end was shortened.
    auto c = ConstellationCatalog::Clip(10, 10, -5, 5, 20, 5);
    ASSERT_TRUE(c.Any);
    EXPECT_DOUBLE_EQ(c.Start[0], -0.5);
    EXPECT_DOUBLE_EQ(c.End[0], 9.5);
    EXPECT_TRUE(c.EndCut);
    c = ConstellationCatalog::Clip(10, 10, 2, 2, 9.5, 2);  // ends exactly on the border: inside
    EXPECT_TRUE(c.Any);
    EXPECT_FALSE(c.EndCut);
    EXPECT_FALSE(ConstellationCatalog::Clip(10, 10, -5, -5, -1, -3).Any);
    // A segment from 354.5° to 4.6° runs through 0°, the short way round.
    const solve::V3 a = solve::V3::FromRaDec(354.5 * kDeg, 0), b = solve::V3::FromRaDec(4.6 * kDeg, 0);
    // The two directions are 10.1° apart across 0°, so the middle is 354.5 + 5.05 = 359.55°.
    // Averaging the two right ascensions as plain numbers would give 179.55°, on the far side of
    // the sky.
    const auto [ra, dec] = ConstellationCatalog::Slerp(a, b, solve::V3::Angle(a, b), 0.5).ToRaDec();
    EXPECT_NEAR(ra / kDeg, 359.55, 1e-6);
    EXPECT_NEAR(dec, 0, 1e-12);
    // A figure half inside the frame.
    const solve::Wcs wcs({{{-1e-4, 0}, {0, 1e-4}}}, 0, 0, 499.5, 499.5);
    const double halfWidth = 500 * 1e-4 / kDeg;
    // The line starts at the frame centre and ends at twice the distance to the edge. About half
    // of it is visible, and only its first vertex lies inside to become a star. The tolerance of
    // 0.02 covers the curvature of the projection and the sampling.
    ConstellationFigure half{"Hlf", "Half", {{{0, 0}, {2 * halfWidth, 0}}}};
    // On the opposite side of the sky, so it must yield no mark at all.
    ConstellationFigure far{"Far", "Far", {{{180, 0}, {181, 0}}}};
    const auto marks = ConstellationCatalog::InFrame({half, far}, wcs, 1000, 1000, solve::V3::FromRaDec(0, 0),
                                                     0.1, 1e-4 / kDeg);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].Abbreviation, "Hlf");
    EXPECT_NEAR(marks[0].Visible, 0.5, 0.02);
    EXPECT_EQ(marks[0].Stars.size(), 1u);
}

TEST(ConstellationCatalog, MissingFiguresFailWithTheirSentence) {
    try {
        ConstellationCatalog::Load([](std::string_view) -> std::optional<std::string_view> { return std::nullopt; });
        // Reached only when Load returns without throwing, which the catch block alone would not
        // notice.
        ADD_FAILURE() << "no failure";
    } catch (const MissingKeyError& e) {
        EXPECT_STREQ(e.what(), "Missing embedded constellations.csv");
    }
}

TEST(ConstellationCatalog, PiecesStarsLabelsAndSubSteps) {
    // A 2000 x 2000 frame at 1″ per pixel centred on (0°, 0°): right ascension grows to the left,
    // declination upwards; 1° is 3600 px.
    const double s = 1.0 / 3600;
    const solve::Wcs wcs({{{-s * kDeg, 0}, {0, s * kDeg}}}, 0, 0, 999.5, 999.5);
    // Runs one figure through InFrame. A figure that leaves no mark comes back as an empty one, so
    // a test sees zero lines and does not read past the end of the list.
    auto inFrame = [&](const std::vector<std::vector<SkyPoint>>& lines) {
        const auto marks = ConstellationCatalog::InFrame({ConstellationFigure{"Tst", "Test", lines}}, wcs, 2000, 2000,
                                                         solve::V3::FromRaDec(0, 0), 1 * kDeg, s);
        return marks.empty() ? ConstellationMark{} : marks[0];
    };
    // 0.5° (1800 px) would need 90 steps of 20 px: the cap of 64 gives 65 points; 0.001° takes one step.
    // (A run that ends inside the frame takes its last sample once more as it closes.)
    auto distinct = [](const std::vector<PixelPoint>& line) {
        size_t n = line.empty() ? 0 : 1;
        // Counts a point only when it differs from the one before it, so the repeated closing
        // sample does not add to the total.
        for (size_t i = 1; i < line.size(); ++i) n += line[i] != line[i - 1];
        return n;
    };
    const auto capped = inFrame({{{0, -0.25}, {0, 0.25}}});
    ASSERT_EQ(capped.Lines.size(), 1u);
    EXPECT_EQ(distinct(capped.Lines[0]), 65u);
    EXPECT_EQ(capped.Visible, 1.0);
    EXPECT_EQ(capped.Stars.size(), 2u);
    const auto tiny = inFrame({{{0, 0}, {0, 0.001}}});
    ASSERT_EQ(tiny.Lines.size(), 1u);
    EXPECT_EQ(distinct(tiny.Lines[0]), 2u);
    // Out of the frame and back in: two pieces, each vertex inside a star.
    const auto twice = inFrame({{{0.1, 0}, {0.5, 0}, {0.1, 0.1}}});
    // 0.1° is 360 px and lies inside, while 0.5° is 1800 px and lies beyond the edge at 1000 px.
    // The line is cut where it leaves and where it returns, and the outer vertex gives no star.
    EXPECT_EQ(twice.Lines.size(), 2u);
    EXPECT_EQ(twice.Stars.size(), 2u);
    EXPECT_GT(twice.Visible, 0.0);
    EXPECT_LT(twice.Visible, 1.0);
    // A retraced figure and a vertex 0.3 px from another give each star once; the label is their mean.
    const double nudge = 0.3 * s;
    const auto retraced = inFrame({{{0, 0}, {0, 0.1}, {0, 0}}, {{0, 0.1 + nudge}, {0.1, 0.1}}});
    // The five vertices come down to three places: the centre, 360 px above it, and 360 px above
    // and to the left. The means are therefore taken over x = 999.5, 999.5, 639.5 and y = 999.5,
    // 1359.5, 1359.5.
    ASSERT_EQ(retraced.Stars.size(), 3u);
    // (the tangent plane bends 0.1° by under 0.001 px)
    EXPECT_NEAR(retraced.LabelAt[0], (999.5 + 999.5 + 639.5) / 3, 1e-3);
    EXPECT_NEAR(retraced.LabelAt[1], (999.5 + 1359.5 + 1359.5) / 3, 1e-3);
    // A line across the whole frame with no vertex in it: labelled at the middle of its piece's ends.
    const auto across = inFrame({{{0.5, 0}, {-0.5, 0}}});
    ASSERT_EQ(across.Lines.size(), 1u);
    EXPECT_TRUE(across.Stars.empty());
    // The line starts at +0.5°, which lies to the left, so its first point is on the left border
    // and its last on the right one. The middle of -0.5 and 1999.5 is 999.5.
    EXPECT_NEAR(across.Lines[0].front()[0], -0.5, 1e-6);
    EXPECT_NEAR(across.Lines[0].back()[0], 1999.5, 1e-6);
    EXPECT_NEAR(across.LabelAt[0], 999.5, 1e-6);
    EXPECT_NEAR(across.LabelAt[1], 999.5, 1e-6);
}

TEST(SkyAnnotations, RecordsHaveTheirTextForm) {
    // Lists are written as their count and an absent optional as empty text, which leaves two
    // spaces after "Projection =".
    EXPECT_EQ(SkyAnnotations::Build(solve::PlateSolution{}).Describe(),
              "SkyAnnotations { SensorWidth = 0, SensorHeight = 0, Objects = 0, Stars = 0, Grid = 0, GridStepDeg = 0, "
              "Constellations = 0, Detected = 0, Compass = CompassVectors { NorthX = 0, NorthY = 0, EastX = 0, "
              "EastY = 0 }, Projection =  }");
    DsoMark m;
    m.Label = "M 42 Orion Nebula";
    m.Detail = "HII";
    m.X = 10.5;
    m.Y = 20;
    m.SizePx = 300;
    m.Outline = {{1, 2}, {3, 4}};
    m.Rank = 6.25;
    m.MajorArcmin = 85;
    m.CommonName = "Orion Nebula";
    // Family and TypeName are not set above: they are derived from the type code in Detail, here
    // HII.
    EXPECT_EQ(m.Describe(),
              "DsoMark { Label = M 42 Orion Nebula, Detail = HII, X = 10.5, Y = 20, SizePx = 300, Outline = 2, "
              "Rank = 6.25, Magnitude = , MajorArcmin = 85, CommonName = Orion Nebula, Family = Nebula, "
              "TypeName = HII region }");
    EXPECT_EQ((StarMark{"Vega", 1.5, 2, 0.03}).Describe(), "StarMark { Name = Vega, X = 1.5, Y = 2, Magnitude = 0.03 }");
    EXPECT_EQ((GridLine{{{0, 0}, {1, 1}}, "+05°", false, 0, 0}).Describe(),
              "GridLine { Points = 2, Label = +05°, IsRightAscension = False, LabelX = 0, LabelY = 0 }");
    EXPECT_EQ((PreviewLuminance{{1, 2, 3}, 3, 1, 2}).Describe(),
              "PreviewLuminance { Pixels = 3, Width = 3, Height = 1, Reduction = 2 }");
}
