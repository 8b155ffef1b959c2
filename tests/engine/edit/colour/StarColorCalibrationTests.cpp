// Measuring star colours on edit layers, applying gains, the stellar-locus run and the report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/edit/colour/StarColorCalibration.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;

namespace {

// Stars of known colour (red and blue over green) on a grid, 40 pixels apart, on a sky of the
// given levels with a little noise. Rows are stored rows.
LayerPtr GridLayer(int count, double red, double blue, std::array<double, 3> sky = {0.05, 0.05, 0.05},
                   bool isStars = false, int width = 480, int height = 400) {
    // The generator starts from the same seed on each call, so two layers with equal arguments are
    // equal, and layers that differ only in star count share the same noise.
    LayerPlanes planes;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 2e-4);
    for (int c = 0; c < 3; ++c) {
        auto plane = std::make_shared<Plane>(size_t(width) * size_t(height));
        // The noise is independent in the three planes. On a sky of 0 about half of the pixels
        // come out negative.
        for (float& v : *plane) v = float(sky[size_t(c)] + noise(rng));
        planes.push_back(plane);
    }
    // Green is fixed at 1, so the arguments are directly the R/G and B/G that a measurement should
    // return.
    const double colour[3] = {red, 1, blue};
    int placed = 0;
    // The default frame has room for 11 columns and 9 rows, 99 stars. A larger count stops there
    // without notice, and a frame of 60 pixels or less in either direction gets no grid star.
    for (int gy = 30; gy < height - 30 && placed < count; gy += 40)
        for (int gx = 30; gx < width - 30 && placed < count; gx += 40, ++placed) {
            // Brightness rises by 0.01 from star to star, which gives the list a definite order by
            // flux: 30 stars have peaks from 0.20 to 0.49.
            const double peak = 0.2 + 0.01 * placed;
            // Eight pixels are 5.7 sigma, where the profile has fallen to about 8e-8 of its peak.
            // The cut edge therefore vanishes in the noise, and boxes 40 pixels apart do not
            // overlap.
            for (int y = gy - 8; y <= gy + 8; ++y)
                for (int x = gx - 8; x <= gx + 8; ++x) {
                    const double p = peak * std::exp(-((x - gx) * (x - gx) + (y - gy) * (y - gy)) / (2 * 1.4 * 1.4));
                    for (int c = 0; c < 3; ++c) (*planes[size_t(c)])[size_t(y) * width + x] += float(p * colour[c]);
                }
        }
    // One much brighter star sets the saturation ceiling well above the grid's stars.
    const int bx = width - 25, by = height - 25;
    // This star has the same height in the three planes. The tests that count samples expect
    // exactly the grid's number, so it must not turn up among the measured stars.
    for (int y = by - 8; y <= by + 8; ++y)
        for (int x = bx - 8; x <= bx + 8; ++x) {
            const double p = 3 * std::exp(-((x - bx) * (x - bx) + (y - by) * (y - by)) / (2 * 1.4 * 1.4));
            for (int c = 0; c < 3; ++c) (*planes[size_t(c)])[size_t(y) * width + x] += float(p);
        }
    return std::make_shared<EditLayer>(planes, width, height, 1600, isStars);
}

// A result filled by hand, so the text can be tested without measuring a picture. Scatter, matches
// and fallback reason keep their defaults until a test sets them.
StarColorCalibrationResult Report(double red, double blue, ColorCalibrationMode mode) {
    StarColorCalibrationResult r;
    r.RedGain = red;
    r.BlueGain = blue;
    r.UsedMode = mode;
    r.StarCount = 40;
    r.RedRatio = 0.8123;
    r.BlueRatio = 1.25;
    return r;
}

}  // namespace

// Covers the rounding and signs of the numbers, the condition for the status line, and the
// different lines for the two modes.
TEST(StarColorCalibration, ReportNumbers) {
    struct Case {
        double Red, Blue;
        const char* GainsLine;
        bool Subtle;
    };
    // A shift that rounds to zero loses its sign: 1.0004 is +0.04 % and 0.9996 is −0.04 %, and
    // both print (0.0%). The subtle status needs both shifts below 4.5 %; a single gain at 5 % is
    // enough to suppress it.
    const Case cases[] = {
        {1.0004, 0.95, "Applied gains: Red ×1.000 (0.0%), Green ×1.000, Blue ×0.950 (-5.0%)", false},
        {1.123, 0.9996, "Applied gains: Red ×1.123 (+12.3%), Green ×1.000, Blue ×1.000 (0.0%)", false},
        {1.02, 0.97, "Applied gains: Red ×1.020 (+2.0%), Green ×1.000, Blue ×0.970 (-3.0%)", true},
        {1.05, 1.0, "Applied gains: Red ×1.050 (+5.0%), Green ×1.000, Blue ×1.000 (0.0%)", false},
        {1.0, 0.95, "Applied gains: Red ×1.000 (0.0%), Green ×1.000, Blue ×0.950 (-5.0%)", false},
    };
    for (const Case& c : cases) {
        const std::string text = Report(c.Red, c.Blue, ColorCalibrationMode::StellarLocus).FormatReport();
        // The line breaks on both sides make sure the gains stand as a complete line of their own.
        EXPECT_NE(text.find("\n" + std::string(c.GainsLine) + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Status: Picture was already close") != std::string::npos, c.Subtle) << text;
    }
    // Without options the white reference line names the G2V star. The ratio 0.8123 is cut to
    // three decimals, and the text ends without a line break.
    EXPECT_EQ(Report(1.02, 0.97, ColorCalibrationMode::StellarLocus).FormatReport(),
              "Method: Stellar Locus (No Catalog)\n"
              "Stars: 40 unsaturated field stars measured\n"
              "Measured before: median R/G = 0.812, B/G = 1.250\n"
              "Applied gains: Red ×1.020 (+2.0%), Green ×1.000, Blue ×0.970 (-3.0%)\n"
              "White ref: G2V Star (Sun · 5778 K)\n"
              "Status: Picture was already close to calibrated white balance (< 4.5% gain shift), so the visual "
              "change is subtle.");

    StarColorCalibrationResult spcc = Report(1.2, 0.85, ColorCalibrationMode::Spcc);
    spcc.StarCount = 3;
    spcc.ScatterPercent = 1.26;
    // The third value of a match is its BP−RP. Sorted they are 0.4, 0.9 and 1.456, so the median
    // is 0.90; the middle element of the unsorted list would print 0.40 and the mean 0.92.
    spcc.Matches = std::make_shared<std::vector<SpccStarMatch>>(std::vector<SpccStarMatch>{
        {1, 2, 0.9, 1, 1, 1, 1}, {1, 2, 0.4, 1, 1, 1, 1}, {1, 2, 1.456, 1, 1, 1, 1}});
    SpccOptions vega;
    vega.WhiteReference = SpccWhiteReference::A0vVega;
    EXPECT_EQ(spcc.FormatReport(&vega),
              "Method: SPCC (Gaia DR3 Spectrophotometric)\n"
              "Stars: 3 Gaia DR3 stars matched · scatter 1.3% · median BP−RP 0.90 mag\n"
              "Measured before: median R/G = 0.812, B/G = 1.250\n"
              "Applied gains: Red ×1.200 (+20.0%), Green ×1.000, Blue ×0.850 (-15.0%)\n"
              "Profile: Sony IMX571 / IMX455 / IMX533 (BSI) · A0V Vega (9600 K)");

    // The reason follows the method name in brackets on the first line, so only that line is
    // compared.
    StarColorCalibrationResult fallback = Report(1.2, 0.85, ColorCalibrationMode::StellarLocus);
    fallback.FallbackReason = "Gaia DR3 catalog unreachable; used Planckian stellar locus";
    EXPECT_EQ(fallback.FormatReport().substr(0, fallback.FormatReport().find('\n')),
              "Method: Stellar Locus (No Catalog) (Gaia DR3 catalog unreachable; used Planckian stellar locus)");
}

TEST(StarColorCalibration, MeasuresStarColoursAndNeedsTwentyStars) {
    // The sky of 0.05 has to be subtracted before dividing: with it left in, the ratios would be
    // pulled towards 1.
    const LayerPtr layer = GridLayer(30, 0.7, 1.4);
    const auto samples = StarColorCalibration::MeasureStarList(*layer, {}, 0, 0);
    ASSERT_TRUE(samples);
    // Thirty and not thirty-one: the bright star in the corner is left out.
    ASSERT_EQ(samples->size(), 30u);
    for (const StarColorSample& s : *samples) {
        EXPECT_NEAR(s.Rg, 0.7, 0.01);
        EXPECT_NEAR(s.Bg, 1.4, 0.02);
        EXPECT_NEAR(s.X - 30, std::round((s.X - 30) / 40) * 40, 0.05);  // centroids on the grid
    }
    // Brightest first: the last star placed is the brightest.
    EXPECT_GT((*samples)[0].GreenFlux, (*samples)[29].GreenFlux);

    // Twenty is the smallest number that gives a list; with nineteen the result is empty instead
    // of a short list. The frame 31 pixels wide has no grid star at all.
    EXPECT_TRUE(StarColorCalibration::MeasureStarList(*GridLayer(20, 0.7, 1.4), {}, 0, 0));
    EXPECT_FALSE(StarColorCalibration::MeasureStarList(*GridLayer(19, 0.7, 1.4), {}, 0, 0));
    EXPECT_FALSE(StarColorCalibration::MeasureStarList(*GridLayer(0, 1, 1, {0.05, 0.05, 0.05}, false, 31, 400), {}, 0, 0));

    // The stop is requested before the call. Cancelling throws, so a caller can tell it from the
    // empty result for too few stars.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(StarColorCalibration::MeasureStarList(*layer, stop.get_token(), 0, 0), CancelledError);
}

// One clipped channel is enough to reject a star, even though green and blue are untouched.
TEST(StarColorCalibration, SaturatedStarsAreLeftOut) {
    LayerPtr layer = GridLayer(30, 0.7, 1.4);
    // Clip the red plane: every star whose red peak reaches the clip is saturated.
    LayerPlanes planes = layer->Planes();
    // The planes are held by shared pointer, so the red one is copied before clipping; writing
    // through the original would change the source layer too.
    auto red = std::make_shared<Plane>(*planes[0]);
    // Red peaks are about 0.05 + 0.7 × (0.2 + 0.01 k) for star k. Star 4 reaches 0.218 and star 5
    // reaches 0.225, so only five of the thirty stay under the clip.
    for (float& v : *red) v = std::min(v, 0.22f);
    planes[0] = red;
    const EditLayer clipped(planes, layer->Width(), layer->Height(), 1600, false);
    const auto samples = StarColorCalibration::MeasureStarList(clipped, {}, 0, 0);
    EXPECT_FALSE(samples);  // fewer than 20 red peaks stay below the ceiling
}

TEST(StarColorCalibration, ScaledNeutralisesTheSkyAndKeepsBorders) {
    // No grid stars, and a different sky level in each channel, so a mix-up of channels would show
    // in the results.
    const LayerPtr layer = GridLayer(0, 1, 1, {0.12, 0.10, 0.08});
    // A stacking border: exact zeros in all three planes.
    LayerPlanes planes;
    // The zeros fill the first row. Pixel 5, checked further down, lies in it.
    for (const SharedPlane& p : layer->Planes()) {
        auto copy = std::make_shared<Plane>(*p);
        for (int x = 0; x < layer->Width(); ++x) (*copy)[size_t(x)] = 0;
        planes.push_back(copy);
    }
    auto source = std::make_shared<EditLayer>(planes, layer->Width(), layer->Height(), 1600, false);
    source->SetSkyBaseline(SkyStretchBaseline{nullptr, 0.5, 0.01, 1, std::nullopt});
    // The gains are applied as well, yet red and blue sky must land on green's 0.10. Plain
    // multiplication would leave them at 0.12 × 1.3 = 0.156 and 0.08 × 0.7 = 0.056.
    const LayerPtr neutral = StarColorCalibration::Scaled(*source, 1600, true, 1.3, 0.7);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(StarColorCalibration::ChannelSky(neutral->Planes(), c, layer->Width(), layer->Height()), 0.10, 3e-4)
            << c;
    // Border pixels must remain exactly zero. Treated like picture, a red one would become 0.10 −
    // 1.3 × 0.12 = −0.056 and the border could no longer be recognised by its zeros.
    for (int c = 0; c < 3; ++c) EXPECT_EQ((*neutral->Planes()[size_t(c)])[5], 0.0f);
    // Green is the reference for both gains and sky, so its values come back bit for bit.
    EXPECT_EQ(*neutral->Planes()[1], *source->Planes()[1]);
    EXPECT_TRUE(neutral->SkyNeutralized());
    // The baseline's sky median moves by green sky minus the old sky luminance.
    const double sR = StarColorCalibration::ChannelSky(source->Planes(), 0, source->Width(), source->Height());
    const double sG = StarColorCalibration::ChannelSky(source->Planes(), 1, source->Width(), source->Height());
    const double sB = StarColorCalibration::ChannelSky(source->Planes(), 2, source->Width(), source->Height());
    ASSERT_TRUE(neutral->SkyBaseline());
    // With skies near 0.12, 0.10 and 0.08 the old luminance is about 0.1028, so the median moves
    // by −0.0028 to about 0.4972.
    EXPECT_NEAR(neutral->SkyBaseline()->SkyMed, 0.5 + sG - (0.2126 * sR + 0.7152 * sG + 0.0722 * sB), 1e-12);
    EXPECT_FALSE(source->SkyNeutralized());

    // With neutralising off the gain works around each channel's own sky, so 0.12 and 0.08 stay
    // where they were.
    const LayerPtr kept = StarColorCalibration::Scaled(*source, 1600, false, 1.3, 0.7);
    EXPECT_NEAR(StarColorCalibration::ChannelSky(kept->Planes(), 0, layer->Width(), layer->Height()), 0.12, 3e-4);
    EXPECT_NEAR(StarColorCalibration::ChannelSky(kept->Planes(), 2, layer->Width(), layer->Height()), 0.08, 3e-4);
    EXPECT_FALSE(kept->SkyNeutralized());
    // Signal above the sky is scaled by the gain.
    const size_t i = size_t(200) * size_t(layer->Width()) + 200;
    // The pixel at (200, 200) holds only sky noise of the order of 2e-4. The tolerance of 1e-6 is
    // fine enough to see the factor 1.3 even on that.
    EXPECT_NEAR((*kept->Planes()[0])[i] - sR, ((*source->Planes()[0])[i] - sR) * 1.3, 1e-6);

    // A stars layer: plain multiplication, never neutralised.
    const LayerPtr stars = GridLayer(25, 1, 1, {0, 0, 0}, true);
    // Neutralising is requested here on purpose; the stars flag must override it. The pixel
    // checked is the centre of the first grid star.
    const LayerPtr scaled = StarColorCalibration::Scaled(*stars, 1600, true, 2, 0.5);
    const size_t star = size_t(30) * size_t(stars->Width()) + 30;
    // The expected value is multiplied in double and then rounded to float once.
    EXPECT_FLOAT_EQ((*scaled->Planes()[0])[star], float(double((*stars->Planes()[0])[star]) * 2));
    EXPECT_FLOAT_EQ((*scaled->Planes()[2])[star], float(double((*stars->Planes()[2])[star]) * 0.5));
    EXPECT_FALSE(scaled->SkyNeutralized());
    EXPECT_TRUE(scaled->IsStars());
}

TEST(StarColorCalibration, StellarLocusModeNeitherSolvesNorQueries) {
    const LayerPtr sky = GridLayer(40, 0.7, 1.4);
    SpccOptions options;
    options.Mode = ColorCalibrationMode::StellarLocus;
    std::vector<std::string> stages;
    // The exact list of stages is the proof that nothing else ran: a solve or a catalogue query
    // that reported its own stage would add an entry.
    const auto result = StarColorCalibration::Calibrate(sky, nullptr, 1600, nullptr, &options,
                                                        [&](const std::string& s) { stages.push_back(s); });
    ASSERT_TRUE(result);
    EXPECT_EQ(stages, (std::vector<std::string>{"Measuring unsaturated stars across the frame…",
                                                "Applying calibrated colour gains to linear planes…"}));
    EXPECT_EQ(result->UsedMode, ColorCalibrationMode::StellarLocus);
    // This mode was asked for, so it does not count as a fallback, and without a catalogue there
    // are no matches to hand back.
    EXPECT_FALSE(result->FallbackReason);
    EXPECT_FALSE(result->Matches);
    EXPECT_EQ(result->StarCount, 40);
    EXPECT_NEAR(result->RedRatio, 0.7, 0.01);
    // The gains are the reciprocals of the measured ratios, 1 / 0.7 ≈ 1.43 and 1 / 1.4 ≈ 0.71,
    // because the stars share one colour and the centre of their cloud is that colour.
    EXPECT_NEAR(result->RedGain, 1 / 0.7, 0.02);
    EXPECT_NEAR(result->BlueGain, 1 / 1.4, 0.02);
    const std::string report = result->FormatReport(&options);
    EXPECT_EQ(report.substr(0, report.find('\n')), "Method: Stellar Locus (No Catalog)");
    EXPECT_NE(report.find("Stars: 40 unsaturated field stars measured"), std::string::npos);
}

TEST(StarColorCalibration, OnlyThreePlaneColourPicturesAreCalibrated) {
    const LayerPtr colour = GridLayer(40, 0.7, 1.4);
    const LayerPtr grey = std::make_shared<EditLayer>(LayerPlanes{colour->Planes()[1]}, colour->Width(),
                                                      colour->Height(), 1600, false);
    int reports = 0;
    auto count = [&](const std::string&) { ++reports; };
    // A single plane is refused in the first argument and, in the next call, in the second one
    // too, even though the first is then a proper colour picture.
    EXPECT_FALSE(StarColorCalibration::Calibrate(grey, nullptr, 1600, nullptr, nullptr, count));
    EXPECT_FALSE(StarColorCalibration::Calibrate(colour, grey, 1600, nullptr, nullptr, count));
    // Both refusals come before the first progress message, so the user sees no stage start for a
    // picture that cannot be calibrated.
    EXPECT_EQ(reports, 0);
    // Nineteen stars are too few: none, after the measuring stage.
    EXPECT_FALSE(StarColorCalibration::Calibrate(GridLayer(19, 0.7, 1.4), nullptr, 1600, nullptr, nullptr, count));
}

namespace {

// The fixture's synthetic field (colour_starfield.py: stars of known colour, red divided by 1.2 and
// blue by 0.85), read from its float planes; with `nebula`, a reddish glow over a tenth of
// it, brighter than the sky's noise many times over, as an emission nebula is.
LayerPtr FixtureField(const std::filesystem::path& folder, int width, int height, bool nebula) {
    LayerPlanes planes;
    for (const char* name : {"r.f32", "g.f32", "b.f32"}) {
        auto plane = std::make_shared<Plane>(size_t(width) * size_t(height));
        // The files are bare floats in the machine's byte order, without a header, so width and
        // height must be those given to the script.
        std::ifstream in(folder / name, std::ios::binary);
        in.read(reinterpret_cast<char*>(plane->data()), std::streamsize(plane->size() * sizeof(float)));
        // A short or absent file fails the test here. The ASSERT form cannot be used, as it
        // returns without a value and this function has to return a layer.
        EXPECT_TRUE(in) << name;
        planes.push_back(plane);
    }
    if (nebula) {
        // At a width of 2400 sigma is 144 pixels, about a hundred times that of a small star
        // image. The glow has an R/G of 3, so taking its grains for stars would pull the gains
        // away.
        const double glow[3] = {0.06, 0.02, 0.035}, sigma = 0.06 * width;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double dx = x - 0.45 * width, dy = y - 0.55 * height;
                const double n = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
                // The glow is added on top, so the stars beneath keep their own light and, once
                // the local background is subtracted, their colour.
                for (int c = 0; c < 3; ++c) (*planes[size_t(c)])[size_t(y) * size_t(width) + size_t(x)] += float(glow[c] * n);
            }
    }
    return std::make_shared<EditLayer>(planes, width, height, 1600, false);
}

}  // namespace

// Over a nebula the stars are still the field's stars: the grains of the glow are no stars, and the
// gains come out as on the clean field.
TEST(StarColorCalibration, ANebulaIsNotTakenForStarsAndKeepsTheGains) {
    // The process number keeps test runs at the same time from sharing a folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("orvella-nebula-" + std::to_string(::getpid()));
    const std::string command = std::string(ORVELLA_PYTHON) + " '" + ORVELLA_FIXTURES +
                                "/colour_starfield.py' --width 2400 --height 1800 --out '" + folder.string() + "'";
    // The rest reads the script's output, so a failed run ends the test at once.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream json(folder / "field.json");
    const std::string field((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    // The search text with its quotes, colon and blank is 10 characters long, which puts stoi on
    // the first digit. The blank after the colon must match the way the script writes it.
    const int inside = std::stoi(field.substr(field.find("\"inside\": ") + 10));
    SpccOptions options;
    options.Mode = ColorCalibrationMode::StellarLocus;
    struct Run {
        int Stars;
        double Red, Blue;
    };
    Run runs[2];
    // Run 0 is the clean field and run 1 the same field with the glow, so a difference between
    // them comes from the nebula alone.
    for (int n = 0; n < 2; ++n) {
        const auto result = StarColorCalibration::Calibrate(FixtureField(folder, 2400, 1800, n == 1), nullptr, 1600,
                                                            nullptr, &options, {});
        ASSERT_TRUE(result) << n;
        runs[n] = {result->StarCount, result->RedGain, result->BlueGain};
    }
    std::filesystem::remove_all(folder);
    for (const Run& run : runs) {
        // A count above the number the script reports would mean that something other than its
        // stars was picked up.
        EXPECT_LE(run.Stars, inside);
        // The script divided red by 1.2 and blue by 0.85, so those are the gains that restore the
        // colours; the tolerances are about 5 %.
        EXPECT_NEAR(run.Red, 1.2, 0.06);
        EXPECT_NEAR(run.Blue, 0.85, 0.04);
    }
    // The upper limit alone would also pass if most stars were dropped. Multiplying before the
    // integer division keeps the fraction: 100 clean stars give 66, so at least 67 must remain.
    EXPECT_GT(runs[1].Stars, runs[0].Stars * 2 / 3) << "the stars in the glow are lost";
}
