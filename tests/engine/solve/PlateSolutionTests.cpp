/*
 * Checks that a plate solution survives the trip to FITS header cards and back, and that the cards
 * mean the same to other software. MakeSolution builds a solution from scale, rotation and
 * mirroring, ToFitsWcsCards writes it, and FromFitsHeader reads it again. As an outside reference
 * the same cards go to a Python script that runs astropy, whose pixel and sky positions are
 * compared with those of Wcs. Angles are radians inside the matrix but degrees in the cards and
 * the script, so conversions happen at those borders. The other tests pin binning, refused headers
 * and the several ways a header can state its matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <sstream>

#include "core/Error.h"
#include "core/Invariant.h"
#include <functional>
#include "frames/FitsReader.h"
#include "solve/PlateSolution.h"
#include "solve/V3.h"
#include "support/GeneratedFixtures.h"

using namespace halvora::engine;
using namespace halvora::engine::solve;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kArcsec = kPi / 180 / 3600;

// Fills the matrix in radians per pixel. At angle 0 without mirroring it is (-k, 0; 0, k), so
// right ascension falls as x grows. Mirroring negates the first row, which turns the determinant
// from -k² to k². Scale, rotation and field size are not filled in here; CardsRoundTripBitForBit
// expects the header reader to derive them.
PlateSolution MakeSolution(double raDeg, double decDeg, double scaleArcsec, double thetaDeg, bool flipped, int width,
                           int height) {
    double t = thetaDeg * kPi / 180, c = std::cos(t), s = std::sin(t), k = scaleArcsec * kArcsec;
    PlateSolution p;
    p.RaDeg = raDeg;
    p.DecDeg = decDeg;
    p.SensorWidth = width;
    p.SensorHeight = height;
    p.CdXX = flipped ? k * c : -k * c;
    p.CdXY = flipped ? -k * s : k * s;
    p.CdYX = k * s;
    p.CdYY = k * c;
    // A non-zero marker: the cards do not carry the match count, so it must read back as 0.
    p.Matched = 42;
    return p;
}

HeaderMap ToHeader(const std::vector<std::pair<std::string, std::string>>& cards) {
    HeaderMap h;
    for (const auto& [k, v] : cards) h.Set(k, v);
    return h;
}

// FITS header text (80-column cards) with the two text values quoted, as a FITS writer puts them.
std::string FitsCards(const std::vector<std::pair<std::string, std::string>>& cards, const std::string& projection) {
    std::string text;
    // The pair is copied, so editing v leaves the caller's cards as they are.
    for (auto [k, v] : cards) {
        // Swapping the projection code lets the same matrix be tested as TAN and as STG. It must
        // come before the quoting below, which wraps the finished value.
        if (k == "CTYPE1" || k == "CTYPE2") v = (k == "CTYPE1" ? "RA---" : "DEC--") + projection;
        if (k == "CTYPE1" || k == "CTYPE2" || k == "RADESYS") v = "'" + v + "'";
        std::string card = k;
        card.resize(8, ' ');
        // The value is right-aligned to column 30: 8 for the keyword, 2 for the equals sign and
        // space, 20 for the value. "1036.5" gets 14 spaces. The min keeps the unsigned subtraction
        // from wrapping when a value is longer than 20 characters; such a value simply runs on.
        card += "= " + std::string(20 - std::min<size_t>(20, v.size()), ' ') + v;
        card.resize(80, ' ');
        text += card;
    }
    text += std::string("END").append(77, ' ');
    return text;
}

std::string Python() {
#ifdef ORVELLA_PYTHON
    return ORVELLA_PYTHON;
#else
    return "/usr/bin/python3";
#endif
}

// astropy.wcs as the independent oracle: pixel → world for each case's pixels (0-based) and
// world → pixel for its sky positions.
const char* kOracle = R"PY(
import json, sys, warnings
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
warnings.simplefilter("ignore")
cases = json.load(open(sys.argv[1]))
out = []
for c in cases:
    w = WCS(fits.Header.fromstring(c["header"]))
    pix = np.array(c["pix"], dtype=float)
    world = w.all_pix2world(pix, 0)
    sky = np.array(c["sky"], dtype=float)
    back = w.all_world2pix(sky, 0)
    out.append({"world": world.tolist(), "pix": back.tolist()})
json.dump(out, open(sys.argv[2], "w"))
)PY";

// Exchanges JSON files with the script in a directory named after the process id, so test
// processes running side by side do not share it. On a failed run the result stays null, whose
// size is 0; the caller must check the size before indexing.
nlohmann::json RunOracle(const nlohmann::json& cases) {
    auto dir = std::filesystem::temp_directory_path() / ("orvella-wcs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete on disk before the command starts.
    std::ofstream(dir / "oracle.py") << kOracle;
    std::ofstream(dir / "in.json") << cases.dump();
    std::string command = "PYENV_VERSION=system '" + Python() + "' '" + (dir / "oracle.py").string() + "' '" +
                          (dir / "in.json").string() + "' '" + (dir / "out.json").string() + "'";
    int rc = std::system(command.c_str());
    nlohmann::json result;
    if (rc == 0) std::ifstream(dir / "out.json") >> result;
    std::filesystem::remove_all(dir);
    return result;
}

// Angles are in degrees and the scale in arcseconds per pixel.
struct Case {
    double ra, dec, scale, theta;
    bool flipped;
    int width, height;
};
// The rows cover both sides of the wrap at right ascension 0, fields near both poles, an odd
// sensor size and both mirror states. At declination -89.2 the field is 3000 * 20 / 3600, about
// 16.7° wide, so the pole itself lies inside it.
const Case kCases[] = {
    {83.82, -5.39, 1.2, 0, false, 6000, 4000},    {0.01, 45, 3.5, 123.4, true, 4144, 2822},
    {359.99, -30, 0.5, 271, false, 2001, 1501},   {180, 88.9, 8, 45, true, 1024, 768},
    {10.7, -89.2, 20, 300, false, 3000, 3000},    {266.4, -29, 2.06, 359.9, true, 5000, 3333},
    {120, 0, 36, 90, false, 1000, 1000},          // 10° field
};

}  // namespace

TEST(PlateSolution, CardsReadByAstropyGiveTheSamePositions) {
    nlohmann::json cases = nlohmann::json::array();
    std::vector<std::pair<PlateSolution, std::vector<Point2>>> expectations;
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> u(0, 1);
    for (const std::string projection : {"TAN", "STG"}) {
        for (const Case& c : kCases) {
            PlateSolution s = MakeSolution(c.ra, c.dec, c.scale, c.theta, c.flipped, c.width, c.height);
            nlohmann::json pix = nlohmann::json::array(), sky = nlohmann::json::array();
            // A 7 by 7 grid from the first pixel to the last on both axes, corners included, since
            // projection errors grow away from the centre.
            for (int i = 0; i <= 6; ++i)
                for (int j = 0; j <= 6; ++j) pix.push_back({(c.width - 1) * i / 6.0, (c.height - 1) * j / 6.0});
            std::vector<Point2> skyRad;
            Wcs w = s.ToWcs();
            for (int i = 0; i < 20; ++i) {
                // Taking sky positions from random pixels keeps them in or near the field, where
                // they can be projected back. In the STG pass they serve just as positions, so it
                // does not matter that the TAN mapping produced them.
                auto [ra, dec] = w.PixelToSky(c.width * u(rng), c.height * u(rng));
                skyRad.push_back({ra, dec});
                sky.push_back({ra * 180 / kPi, dec * 180 / kPi});
            }
            cases.push_back({{"header", FitsCards(s.ToFitsWcsCards(1), projection)}, {"pix", pix}, {"sky", sky}});
            expectations.emplace_back(s, skyRad);
        }
    }
    nlohmann::json result = RunOracle(cases);
    ASSERT_EQ(result.size(), cases.size()) << "astropy oracle did not run";
    for (size_t k = 0; k < cases.size(); ++k) {
        // The TAN cases were pushed first, so with seven rows the indices 0 to 6 are TAN and 7 to
        // 13 are STG.
        const bool stg = k >= std::size(kCases);
        const PlateSolution& s = expectations[k].first;
        const Wcs w = s.ToWcs();
        const double ra0 = w.RaRad(), dec0 = w.DecRad();
        for (size_t i = 0; i < cases[k]["pix"].size(); ++i) {
            double x = cases[k]["pix"][i][0], y = cases[k]["pix"][i][1];
            double ra, dec;
            if (stg) {
                // For STG the linear part is applied here by hand and the plane position then goes
                // to the static deprojection, while PixelToSky serves the TAN pass.
                double dx = x - w.RefX(), dy = y - w.RefY();
                std::tie(ra, dec) = Wcs::StgDeproject(ra0, dec0, w.Cd()[0][0] * dx + w.Cd()[0][1] * dy,
                                                      w.Cd()[1][0] * dx + w.Cd()[1][1] * dy);
            } else {
                std::tie(ra, dec) = w.PixelToSky(x, y);
            }
            double raA = result[k]["world"][i][0], decA = result[k]["world"][i][1];
            // The angle between the two directions is compared, not right ascension itself, which
            // jumps at 0/360° and changes very fast near a pole.
            double sep = V3::Angle(V3::FromRaDec(ra, dec), V3::FromRaDec(raA * kPi / 180, decA * kPi / 180));
            EXPECT_LT(sep * 180 / kPi, 1e-9) << "case " << k << " pixel " << x << "," << y;
        }
        for (size_t i = 0; i < expectations[k].second.size(); ++i) {
            const Point2& p = expectations[k].second[i];
            double px, py;
            if (stg) {
                auto plane = Wcs::StgProject(ra0, dec0, p[0], p[1]);
                ASSERT_TRUE(plane.Ok);
                // Solves the 2 by 2 matrix for the pixel offset with the explicit inverse, so the
                // determinant must not be 0.
                double det = w.Det();
                px = w.RefX() + (w.Cd()[1][1] * plane.X - w.Cd()[0][1] * plane.Y) / det;
                py = w.RefY() + (-w.Cd()[1][0] * plane.X + w.Cd()[0][0] * plane.Y) / det;
            } else {
                auto q = w.SkyToPixel(p[0], p[1]);
                ASSERT_TRUE(q.Ok);
                px = q.X, py = q.Y;
            }
            EXPECT_NEAR(px, result[k]["pix"][i][0].get<double>(), 1e-6) << "case " << k;
            EXPECT_NEAR(py, result[k]["pix"][i][1].get<double>(), 1e-6) << "case " << k;
        }
    }
}

TEST(PlateSolution, CardsRoundTripBitForBit) {
    for (const Case& c : kCases) {
        PlateSolution s = MakeSolution(c.ra, c.dec, c.scale, c.theta, c.flipped, c.width, c.height);
        auto back = PlateSolution::FromFitsHeader(ToHeader(s.ToFitsWcsCards(1)), c.width, c.height);
        ASSERT_TRUE(back);
        // Exact equality holds only if the card text carries enough digits to restore the same
        // double.
        EXPECT_EQ(back->RaDeg, s.RaDeg);
        EXPECT_EQ(back->DecDeg, s.DecDeg);
        // Degrees and back through the two constants may differ in the last bit of a product only
        // when the text does not round-trip; the text does, so compare with the same conversion.
        EXPECT_EQ(back->CdXX, s.CdXX * 57.29577951308232 * 0.017453292519943295);
        EXPECT_EQ(back->CdYY, s.CdYY * 57.29577951308232 * 0.017453292519943295);
        EXPECT_NEAR(back->CdXY, s.CdXY, std::fabs(s.CdXY) * 1e-15);
        EXPECT_EQ(back->Matched, 0);
        // These values are derived from the matrix and the sensor size. Rotation must come back in
        // the same turn, 359.9 and not -0.1. The field is plain width times scale: 6000 * 1.2 /
        // 3600 is 2°, with no correction for the projection.
        EXPECT_NEAR(back->PixelScaleArcsec, c.scale, c.scale * 1e-12);
        EXPECT_NEAR(back->RotationDeg, c.theta, 1e-9);
        EXPECT_NEAR(back->FovWidthDeg, c.width * c.scale / 3600, 1e-9);
        EXPECT_NEAR(back->FovHeightDeg, c.height * c.scale / 3600, 1e-9);
    }
}

TEST(PlateSolution, BinnedCards) {
    // CRPIX is the one-based centre. Unbinned that is (4144 - 1) / 2 + 1 = 2072.5; binned by 2 the
    // width is 2072 and the centre 1036.5.
    PlateSolution s = MakeSolution(10, 20, 1.5, 30, false, 4144, 2822);
    auto one = ToHeader(s.ToFitsWcsCards(1));
    auto two = ToHeader(s.ToFitsWcsCards(2));
    EXPECT_EQ(two.ValueOr("CRPIX1"), "1036.5");
    EXPECT_EQ(one.ValueOr("CRPIX1"), "2072.5");
    EXPECT_EQ(one.ValueOr("CTYPE1"), "RA---TAN");
    EXPECT_EQ(one.ValueOr("CTYPE2"), "DEC--TAN");
    EXPECT_EQ(one.ValueOr("RADESYS"), "ICRS");
    for (const char* key : {"CD1_1", "CD1_2", "CD2_1", "CD2_2"}) {
        // A pixel binned by 2 spans twice the angle, so the matrix entries double.
        double a = *core::ParseDouble(one.ValueOr(key)), b = *core::ParseDouble(two.ValueOr(key));
        EXPECT_DOUBLE_EQ(b, 2 * a) << key;
    }
    EXPECT_TRUE(PlateSolution::FromFitsHeader(two, 2072, 1411));
    // An odd width loses its last column: 4143 / 2 becomes 2071, whose centre is 2070 / 2 + 1 =
    // 1036. Without rounding down it would be 1036.25.
    PlateSolution odd = MakeSolution(10, 20, 1.5, 30, false, 4143, 2822);
    EXPECT_EQ(ToHeader(odd.ToFitsWcsCards(2)).ValueOr("CRPIX1"), "1036");
    EXPECT_THROW(s.ToFitsWcsCards(0), ArgumentError);
    // Key order as written.
    auto cards = s.ToFitsWcsCards(1);
    const char* order[] = {"CTYPE1", "CTYPE2", "CRPIX1", "CRPIX2", "CRVAL1", "CRVAL2",
                           "CD1_1",  "CD1_2",  "CD2_1",  "CD2_2",  "RADESYS"};
    ASSERT_EQ(cards.size(), 11u);
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(cards[i].first, order[i]);
}

TEST(PlateSolution, FromFitsHeaderRefusals) {
    // For 2000 by 1000 pixels the centre is 1000.5, 500.5. A reference pixel 1.0 away is still
    // accepted, while 1.5 away, as with 1002 or 499, is refused.
    PlateSolution s = MakeSolution(10, 20, 1.5, 30, false, 2000, 1000);
    struct Case {
        const char* name;
        std::function<void(HeaderMap&)> change;
        bool accepted;
    };
    // Text such as "0,1" or "20,5" must be refused as a whole, since a parser that stops at the
    // comma would read 0 or 20. A missing CD1_2 differs from an unreadable one: it counts as 0
    // while other CD cards are present.
    const Case cases[] = {
        {"as written", [](HeaderMap&) {}, true},
        {"CRPIX1 1.0 off", [](HeaderMap& h) { h.Set("CRPIX1", "1001.5"); }, true},
        {"CRPIX1 1.5 off", [](HeaderMap& h) { h.Set("CRPIX1", "1002"); }, false},
        {"CRPIX2 1.5 off", [](HeaderMap& h) { h.Set("CRPIX2", "499"); }, false},
        {"CRPIX1 NaN", [](HeaderMap& h) { h.Set("CRPIX1", "NaN"); }, false},
        {"no CD1_2 (the standard's 0)", [](HeaderMap& h) { h.Remove("CD1_2"); }, true},
        {"unreadable CD1_2", [](HeaderMap& h) { h.Set("CD1_2", "0,1"); }, false},
        {"singular CD",
         [](HeaderMap& h) {
             // Two entries stay non-zero, but the first column is 0 and so is the determinant;
             // checking for an all-zero matrix would not catch this.
             h.Set("CD1_1", "0");
             h.Set("CD2_1", "0");
         },
         false},
        {"bad CRVAL2", [](HeaderMap& h) { h.Set("CRVAL2", "20,5"); }, false},
        {"spaces and sign", [](HeaderMap& h) { h.Set("CRVAL1", "  +10.0  "); }, true},
        {"all CD zero",
         [](HeaderMap& h) {
             for (const char* k : {"CD1_1", "CD1_2", "CD2_1", "CD2_2"}) h.Set(k, "0");
         },
         false},
        {"CDELT instead of CD",
         [](HeaderMap& h) {
             for (const char* k : {"CD1_1", "CD1_2", "CD2_1", "CD2_2"}) h.Remove(k);
             // Pixel steps in degrees can replace the matrix. With no CROTA2 card the header is
             // still accepted.
             h.Set("CDELT1", "-0.0004");
             h.Set("CDELT2", "0.0004");
         },
         true},
        {"no matrix in any form",
         [](HeaderMap& h) {
             for (const char* k : {"CD1_1", "CD1_2", "CD2_1", "CD2_2"}) h.Remove(k);
         },
         false},
        {"unreadable CROTA2",
         [](HeaderMap& h) {
             for (const char* k : {"CD1_1", "CD1_2", "CD2_1", "CD2_2"}) h.Remove(k);
             h.Set("CDELT1", "-0.0004");
             h.Set("CROTA2", "north");
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh header for each case keeps one change from leaking into the next.
        HeaderMap h = ToHeader(s.ToFitsWcsCards(1));
        c.change(h);
        EXPECT_EQ(PlateSolution::FromFitsHeader(h, 2000, 1000).has_value(), c.accepted) << c.name;
    }
}

TEST(PlateSolution, HasWcs) {
    PlateSolution s;
    EXPECT_FALSE(s.HasWcs());
    s.SensorWidth = 100;
    EXPECT_FALSE(s.HasWcs());
    // NaN compares unequal to 0, so it counts as a matrix entry that is set. A sensor width is
    // needed as well, while the height has not been set at this point.
    s.CdYX = NAN;
    EXPECT_TRUE(s.HasWcs());
    s.SensorWidth = 0;
    EXPECT_FALSE(s.HasWcs());
    s = MakeSolution(10, 20, 1.5, 30, false, 2000, 1000);
    Wcs w = s.ToWcs();
    // The reference pixel in Wcs is zero-based, (2000 - 1) / 2 = 999.5, one less than the CRPIX1
    // of 1000.5 in the cards.
    EXPECT_EQ(w.RefX(), 999.5);
    EXPECT_EQ(w.RefY(), 499.5);
    EXPECT_DOUBLE_EQ(w.RaRad(), 10 * kPi / 180);
}

// Every form of the linear part FITS allows, written by astropy (tests/fixtures/wcs_forms.py), read
// through the frame readers (FITS, and the PC form also from XISF keywords and a TIFF
// description): the same sky at every pixel as astropy's own reading of the file.
TEST(PlateSolution, EveryWcsFormReadsAsAstropyReadsIt) {
    const auto folder = orvella::test::GeneratedFixtures("wcs_forms.py", "--out {out}");
    std::ifstream in(folder / "truth.json");
    const nlohmann::json truth = nlohmann::json::parse(in);
    // Stops a short or empty truth file from passing the loop below with little or nothing
    // checked.
    ASSERT_GE(truth.size(), 14u);
    for (const auto& c : truth) {
        const std::string name = c["name"];
        SCOPED_TRACE(name);
        const FitsImage image = FitsReader::ReadHeaderOnly(folder / c["file"].get<std::string>());
        ASSERT_EQ(image.Width, c["width"].get<int>());
        const auto solution = PlateSolution::FromFitsHeader(image.Header, image.Width, image.Height);
        // Some fixtures are marked as having no solution; for these the reader must return
        // nothing, and there are no positions to compare.
        if (!c["solved"].get<bool>()) {
            EXPECT_FALSE(solution.has_value());
            continue;
        }
        ASSERT_TRUE(solution.has_value());
        // The length of the first matrix column is the sky distance covered by one pixel step in
        // x, whatever the rotation or mirroring.
        EXPECT_NEAR(std::sqrt(solution->CdXX * solution->CdXX + solution->CdYX * solution->CdYX) / kArcsec,
                    c["scale"].get<double>(), 1e-9);
        const Wcs w = solution->ToWcs();
        for (size_t i = 0; i < c["pix"].size(); ++i) {
            const double x = c["pix"][i][0], y = c["pix"][i][1];
            const auto [ra, dec] = w.PixelToSky(x, y);
            const double raA = c["sky"][i][0], decA = c["sky"][i][1];
            const double sep = V3::Angle(V3::FromRaDec(ra, dec), V3::FromRaDec(raA * kPi / 180, decA * kPi / 180));
            // The separation is converted from radians to arcseconds, so the limit is a millionth
            // of an arcsecond.
            EXPECT_LT(sep * 180 / kPi * 3600, 1e-6) << "pixel " << x << "," << y;
        }
    }
}
