// The editor's tool steps on a real view model: discovery badges, sharpening's split, noise
// reduction, gradient removal, the star colour sentences, stars from another picture (with the
// stand-in star remover), the stamp and the remembered cards and tool settings.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "EditorFixtures.h"
#include "base/AppSettings.h"
#include "solve/PlateSolution.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/StandIns.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using halvora::engine::edit::EditLayer;
using halvora::engine::edit::LayerPlanes;

namespace {

// Runs a step to its end.
void Finish(QFuture<void> step) {
    // qWaitFor keeps this thread's event loop turning, so what a step posts back to it can run;
    // blocking on the future would hold that up. On a timeout the ASSERT leaves only this helper,
    // not the calling test, so callers still check the outcome themselves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return step.isFinished(); }, 60000));
}

// Waits for the discovery the constructor started (it always ends with sharpening usable).
void WaitForTools(EditorViewModel& vm) { ASSERT_TRUE(QTest::qWaitFor([&] { return vm.BlurAvailable(); }, 20000)); }

// Each inner vector is moved into a shared plane, so the layer holds the samples without another
// copy. The callers give each plane exactly width × height samples, in row order.
EditLayer LayerOf(std::vector<std::vector<float>> planes, int width, int height) {
    LayerPlanes shared;
    for (auto& p : planes) shared.push_back(std::make_shared<halvora::engine::edit::Plane>(std::move(p)));
    return EditLayer(shared, width, height, 1600, false);
}

// ---- Sharpening's division of the change ----------------------------------------------------

TEST(SplitSharpened, TheStarsShareOfEachSampleTakesItsShareOfTheChange) {
    // P, S, C, D per sample; the expected starless and stars values worked by hand.
    const EditLayer picture = LayerOf({{0.2f, 0.5f, 0.0f, 0.3f}}, 2, 2);
    // The four samples are four cases: stars and sky in equal parts, no stars, nothing at all, and
    // a quarter stars.
    const EditLayer stars = LayerOf({{0.2f, 0.0f, 0.0f, 0.1f}}, 2, 2);
    // Joining adds the layers sample by sample, giving C = 0.4, 0.5, 0.0 and 0.4.
    const LayerPlanes combined = EditorViewModel::WithStars(picture, stars);
    EXPECT_FLOAT_EQ((*combined[0])[0], 0.4f);
    LayerPlanes sharpened{std::make_shared<halvora::engine::edit::Plane>(
        std::vector<float>{0.6f, 0.3f, 0.05f, -1.0f})};
    // The stars take S / C of the change D − C and the starless layer takes the rest. First
    // sample: 0.2 / 0.4 is half of a gain of 0.2, so both go from 0.2 to 0.3. Last sample: the
    // change is −1.4 and the stars' share a quarter, so stars 0.1 − 0.35 and starless 0.3 − 1.05
    // both fall below zero and are cut to 0.
    auto [starless, starsOut] = EditorViewModel::SplitSharpened(picture, stars, combined, sharpened);
    // Half the 0.2 gain each.
    EXPECT_NEAR((*starless[0])[0], 0.3f, 1e-6);
    EXPECT_NEAR((*starsOut[0])[0], 0.3f, 1e-6);
    // No stars: the whole change goes to the starless layer.
    EXPECT_NEAR((*starless[0])[1], 0.3f, 1e-6);
    EXPECT_NEAR((*starsOut[0])[1], 0.0f, 1e-6);
    // Combined at 0 (not above 1e-7): all to the starless layer.
    EXPECT_NEAR((*starless[0])[2], 0.05f, 1e-6);
    // Compared exactly, unlike the sums above: a stars sample that gets no share has to stay a
    // true zero, not a tiny remainder.
    EXPECT_EQ((*starsOut[0])[2], 0.0f);
    // Negative results become 0 in both layers.
    EXPECT_EQ((*starless[0])[3], 0.0f);
    EXPECT_EQ((*starsOut[0])[3], 0.0f);
}

// A stars layer with a single plane is grey light: it is added to red, green and blue alike, so
// the joined picture has three planes. On the way back each colour has its own share (0.1 of 0.2,
// of 0.3 and of 0.4), so one plane can no longer hold the result and the stars return with three.
TEST(SplitSharpened, AOnePlaneStarsLayerGoesIntoEveryColourAndComesBackAsThree) {
    const EditLayer picture = LayerOf({{0.1f}, {0.2f}, {0.3f}}, 1, 1);
    const EditLayer stars = LayerOf({{0.1f}}, 1, 1);
    const LayerPlanes combined = EditorViewModel::WithStars(picture, stars);
    ASSERT_EQ(combined.size(), 3u);
    EXPECT_FLOAT_EQ((*combined[2])[0], 0.4f);
    // The joined picture is handed in as its own sharpened result, so the change is zero and the
    // split has to give back the layers that went in: 0.1 in each stars plane.
    auto [starless, starsOut] = EditorViewModel::SplitSharpened(picture, stars, combined, combined);
    EXPECT_EQ(starless.size(), 3u);
    EXPECT_EQ(starsOut.size(), 3u);
    EXPECT_FLOAT_EQ((*starsOut[1])[0], 0.1f);
}

TEST(SplitSharpened, ChunksCoverEverySampleOfALargePlane) {
    // 257 × 131 is 33667 samples, which leaves 3 over after 526 chunks of 64. Work divided into
    // equal chunks that forgot the remainder would miss the end of the plane.
    const int w = 257, h = 131;  // not a multiple of 64
    std::vector<float> p(size_t(w) * h, 0.25f), s(size_t(w) * h, 0.25f);
    const EditLayer picture = LayerOf({p}, w, h), stars = LayerOf({s}, w, h);
    const LayerPlanes combined = EditorViewModel::WithStars(picture, stars);
    // 0.25 + 0.25 is exact in binary, so plain equality works. ASSERT stops at the first wrong
    // sample instead of reporting thousands of them.
    for (float v : *combined[0]) ASSERT_EQ(v, 0.5f);
}

// ---- Discovery on the view model -------------------------------------------------------------

TEST(EditorTools, BadgesAndNotesFollowTheDiscovery) {
    EditorViewModel vm(SourceOf(3, false));
    // The discovery started by the constructor has to be over before a choice is applied by hand;
    // if it ended later, its own result could replace the one under test.
    WaitForTools(vm);
    // The names are filled in while the flags for running and routing keep their defaults. The
    // badges must therefore follow the flags: a tool that is named but cannot run shows as
    // Unavailable, or as Built-in where the editor has a method of its own.
    ToolFacts nothing;
    nothing.StarToolName = QStringLiteral("StarXTerminator");
    nothing.DenoiseName = QStringLiteral("NoiseXTerminator");
    nothing.StarsMissing = QStringLiteral("Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.");
    vm.ApplyToolChoice(ChooseTools(nothing));
    EXPECT_EQ(vm.BlurToolBadge(), QStringLiteral("Built-in"));
    EXPECT_EQ(vm.DenoiseToolBadge(), QStringLiteral("Built-in"));
    EXPECT_EQ(vm.StarToolBadge(), QStringLiteral("Unavailable"));
    EXPECT_FALSE(vm.ShowStarButtons());
    EXPECT_TRUE(vm.Denoise()->Full());

    // Starts from the facts above, so the sentence about missing star removal is still there; once
    // StarNet2 can run and is routed, the badge has to show its name regardless.
    ToolFacts starnet = nothing;
    starnet.StarsCanRun = true;
    starnet.StarsRouted = true;
    starnet.StarToolName = QStringLiteral("StarNet2");
    starnet.DenoiseCanRun = true;
    starnet.DenoiseRouted = true;
    starnet.DenoiseName = QStringLiteral("DeepSNR");
    vm.ApplyToolChoice(ChooseTools(starnet));
    EXPECT_EQ(vm.StarToolBadge(), QStringLiteral("StarNet2"));
    EXPECT_FALSE(vm.CanUnscreen());
    EXPECT_EQ(vm.DenoiseToolBadge(), QStringLiteral("DeepSNR"));
    EXPECT_FALSE(vm.Denoise()->Full());
    // Unscreening chosen but StarNet2 routed: no "--unscreen".
    vm.SetStarUnscreen(true);
    EXPECT_TRUE(vm.StarRemoval().Arguments().empty());

    // A source that brings its own stars layer is already split, so the badge says Separated even
    // when no star remover can run.
    EditorViewModel separated(SourceOf(3, true));
    WaitForTools(separated);
    separated.ApplyToolChoice(ChooseTools(nothing));
    EXPECT_EQ(separated.StarToolBadge(), QStringLiteral("Separated"));
}

// ---- Built-in steps ------------------------------------------------------------------------

TEST(EditorTools, BuiltInNoiseReductionOfTheStarsLayerLeavesThePicture) {
    EditorViewModel vm(SourceOf(3, true));
    WaitForTools(vm);
    ASSERT_TRUE(vm.DenoiseIsBuiltIn());
    // The layer is kept as a shared pointer, and the comparison further down is of the object.
    // Equal pointers show that the picture was not even replaced by an identical copy.
    const auto sky = vm.Pipeline().SkyLayer();
    // Layer 1 is the stars layer; the step's label confirms it with its "Stars: " start.
    vm.SelectLayer(1);
    Finish(vm.DenoiseAsync());
    EXPECT_EQ(vm.Status(), QStringLiteral("Orvella wavelet (built-in) done."));
    EXPECT_FALSE(vm.StatusIsError());
    EXPECT_EQ(vm.Pipeline().SkyLayer(), sky);
    EXPECT_TRUE(vm.Steps().back()->Label.startsWith(QStringLiteral("Stars: Orvella wavelet (built-in) · ")));
}

TEST(EditorTools, BuiltInSharpeningOfSeparateLayersRecordsBothAndItsIterations) {
    EditorViewModel vm(SourceOf(3, true));
    WaitForTools(vm);
    vm.SetBlurNonstellar(0.5);
    // With the automatic blur off, the width set on the next line is used as it stands. That makes
    // the numbers in the status and the label predictable: 2.0 px, and 12 iterations at strength
    // 0.50.
    vm.SetBlurAutoPsf(false);
    vm.SetBlurPsf(2.0);
    const auto sky = vm.Pipeline().SkyLayer();
    Finish(vm.SharpenBuiltInAsync());
    EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    EXPECT_EQ(vm.Status(), QStringLiteral("Deconvolved with a 2.0 px blur, 12 iterations."));
    EXPECT_EQ(vm.Steps().back()->Label,
              QStringLiteral("Picture + Stars: Orvella deconvolution · strength 0.50, 12 iterations, blur 2.0 px"));
    // The step has to put a new layer object in place of the old one, which the opening step in
    // the history still needs for undo. Both layers are sharpened in the one step, and the picture
    // stays separated afterwards.
    EXPECT_NE(vm.Pipeline().SkyLayer(), sky);
    EXPECT_TRUE(vm.HasStars());
}

TEST(EditorTools, GradientDegreeIsSentRoundedHalvesToEven) {
    EditorViewModel vm(SourceOf(3, false, 240, 180));
    WaitForTools(vm);
    // 2.5 lies exactly between two degrees, so it tells the rounding rules apart: halves to even
    // gives 2, halves up would give 3. The label below has to name the degree that was really
    // used.
    vm.SetGradientDegree(2.5);
    Finish(vm.RemoveGradientAsync());
    ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    EXPECT_EQ(vm.Steps().back()->Label, QStringLiteral("Picture: gradient removed · Orvella fit, degree 2, subtracted"));
    EXPECT_EQ(vm.Status(), QStringLiteral("The gradient is out. Stretch the picture to see what is left."));
}

TEST(EditorTools, MethodChangeLowersTheDegreeAndFindsGraXpert) {
    EditorViewModel vm(SourceOf(1, false));
    // Method 2 accepts degree 6, method 0 stops at 4. Going to method 0 therefore lowers 6 to 4,
    // and going back leaves it at 4: the higher degree is not remembered for the method that
    // allowed it.
    vm.SetGradientMethodIndex(2);
    vm.SetGradientDegree(6);
    vm.SetGradientMethodIndex(0);
    EXPECT_EQ(vm.GradientDegree(), 4);
    vm.SetGradientMethodIndex(2);
    EXPECT_EQ(vm.GradientDegree(), 4);
}

TEST(EditorTools, TooFewStarsToCalibrateNamesTheStarlessCase) {
    EditorSource source = SourceOf(3, false);
    // The pixels are the same as in the plain case below; only the file stem differs. It is the
    // name that makes the editor explain the failure by a starless image.
    source.FileStem = QStringLiteral("M42_Starless");
    EditorViewModel starless(source);
    Finish(starless.CalibrateStarColorsAsync());
    EXPECT_TRUE(starless.StatusIsError());
    EXPECT_TRUE(starless.Status().startsWith(
        QStringLiteral("Cannot calibrate star colors on a starless image without its Stars layer (at least ")))
        << starless.Status().toStdString();
    // The failure is told twice, on the status line and as the card's advice, in the same words.
    // The history still holds just the opening step, as a failed calibration records nothing.
    EXPECT_EQ(starless.ColorCalibrationAdvisory(), starless.Status());
    EXPECT_EQ(starless.Steps().size(), 1u);

    EditorViewModel plain(SourceOf(3, false));
    Finish(plain.CalibrateStarColorsAsync());
    EXPECT_TRUE(plain.Status().startsWith(QStringLiteral("Too few unsaturated stars to measure (at least 20")));
}

// A fixture script's output folder (removed by the caller), or empty when the script failed.
std::filesystem::path RunFixture(const std::string& script, const std::string& arguments) {
    // The process id in the folder name keeps test programs that run at the same time out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("orvella-editor-" + script + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The program, script and folder paths are quoted so that spaces in them survive the shell,
    // while the arguments stay unquoted because the shell has to split them into separate options.
    // Normal output is dropped; error output still reaches the test log. PYENV_VERSION matters
    // only where the interpreter is started through pyenv.
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/" + script + ".py' --out '" + dir.string() + "' " + arguments + " > /dev/null";
    // Anything but a zero exit status counts as failure and gives the empty path, which callers
    // test before reading a file.
    if (std::system(command.c_str()) != 0) return {};
    return dir;
}

// A plane the fixture wrote (raw little-endian float32, rows in order), multiplied by `scale`.
std::vector<float> ReadPlane(const std::filesystem::path& dir, const std::string& name, size_t samples, float scale) {
    std::vector<float> plane(samples);
    std::ifstream in(dir / (name + ".f32"), std::ios::binary);
    // The bytes go straight into the floats, so this relies on a little-endian machine. A missing
    // file or one that is too short sets the stream's fail state, and the empty result tells the
    // caller; a partly filled plane is not handed on.
    in.read(reinterpret_cast<char*>(plane.data()), std::streamsize(samples * sizeof(float)));
    if (!in) return {};
    for (float& v : plane) v *= scale;
    return plane;
}

EditorSource SourceOfPlanes(std::vector<std::vector<float>> planes, int width, int height) {
    // SourceOf supplies a complete source with the right number of planes and the right size; the
    // loop then swaps in the given samples. Each plane must hold width × height of them, since the
    // size is not taken from the vectors.
    EditorSource source = SourceOf(int(planes.size()), false, width, height);
    for (size_t p = 0; p < planes.size(); ++p)
        source.Picture.Planes[p] = std::make_shared<halvora::engine::edit::Plane>(std::move(planes[p]));
    return source;
}

// Choosing a GraXpert method looks for the program: missing, the note says how to get it and the
// badge says so; chosen in the settings, it is found. The built-in fit needs nothing.
TEST(EditorTools, TheGradientMethodsSayWhetherGraXpertIsThere) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("orvella-graxpert-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path program = dir / "GraXpert";
    // The stream is a temporary, closed at the end of this statement, so the script is completely
    // written before something tries to run it. It answers any call with a version line, which is
    // enough to be found.
    std::ofstream(program) << "#!/bin/sh\necho 'version: 3.0.2'\n";
    fs::permissions(program, fs::perms::owner_all);
    // The chosen path is shared by the whole process, so it is put back at the end for the tests
    // that follow.
    const std::string chosenBefore = halvora::engine::edit::GraXpert::ChosenPath();
    const QString missing = QStringLiteral(
        "GraXpert was not found. Install it (https://www.graxpert.com) and, if it is not found by itself, "
        "choose it in Settings.");
    // The missing cases come first, then the installed ones. Method 0 is the built-in fit and is
    // available without the program, so its badge and empty note must not depend on the chosen
    // path.
    const struct {
        int Method;
        bool Installed;
        bool Available;
        const char* Badge;
    } cases[] = {{1, false, false, "GraXpert · missing"}, {2, false, false, "GraXpert · missing"},
                 {0, false, true, "Built-in"},             {1, true, true, "GraXpert"},
                 {2, true, true, "GraXpert"}};
    EditorViewModel vm(SourceOf(1, false));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Method) + (c.Installed ? " installed" : " missing"));
        halvora::engine::edit::GraXpert::SetChosenPath(c.Installed ? program.string() : std::string());
        // With nothing chosen, a GraXpert found elsewhere on this machine would make the missing
        // cases impossible to set up, so the test is skipped rather than failed.
        if (!c.Installed && halvora::engine::edit::GraXpert::Find()) GTEST_SKIP() << "GraXpert is installed here";
        // The method is left and chosen again so that each case makes a real change of index,
        // whichever method the case before ended on. The search for the program belongs to that
        // change.
        vm.SetGradientMethodIndex(c.Method == 0 ? 1 : 0);
        vm.SetGradientMethodIndex(c.Method);
        EXPECT_EQ(vm.GradientAvailable(), c.Available);
        EXPECT_EQ(vm.GradientNote(), c.Available ? QString() : missing);
        EXPECT_EQ(vm.GradientBadge(), QString::fromUtf8(c.Badge));
    }
    halvora::engine::edit::GraXpert::SetChosenPath(chosenBefore);
    fs::remove_all(dir);
}

// The editor's gradient advice: a field filled with nebulosity is advised against, with the
// reason; an even sky gets no advice (gradient_sky.py's planes, scaled into 0 to 1).
TEST(EditorTools, GradientAdviceWarnsOnANebulaFilledFieldOnly) {
    const std::filesystem::path dir = RunFixture("gradient_sky", "");
    ASSERT_FALSE(dir.empty());
    // truth.txt holds pairs of a name and a number. Reading stops at the first pair that does not
    // parse, so width and height are checked before they are used as sizes.
    std::ifstream truth(dir / "truth.txt");
    std::map<std::string, double> keys;
    std::string key;
    double value;
    while (truth >> key >> value) keys[key] = value;
    ASSERT_TRUE(keys.count("width") && keys.count("height"));
    const int w = int(keys["width"]), h = int(keys["height"]);
    const std::vector<std::vector<float>> both = {ReadPlane(dir, "nebula", size_t(w) * size_t(h), 1.0f / 400),
                                                  ReadPlane(dir, "even", size_t(w) * size_t(h), 1.0f / 400)};
    // The folder goes as soon as both planes are in memory and before they are checked, so a
    // failed read does not leave it behind.
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(both[0].empty() || both[1].empty());
    EditorViewModel nebula(SourceOfPlanes({both[0]}, w, h));
    Finish(nebula.AssessGradientAsync());
    // Start and end are compared separately because the text between them carries figures measured
    // on the picture.
    EXPECT_TRUE(nebula.GradientAdvisory().startsWith(
        QStringLiteral("Filled with extended nebulosity / Milky Way clouds and dark dust (")))
        << nebula.GradientAdvisory().toStdString();
    EXPECT_TRUE(nebula.GradientAdvisory().endsWith(QStringLiteral(
        " plain sky) - gradient removal is not recommended as it would subtract faint clouds and darken dust lanes.")));
    EditorViewModel even(SourceOfPlanes({both[1]}, w, h));
    Finish(even.AssessGradientAsync());
    EXPECT_EQ(even.GradientAdvisory(), QString());
}

// Star colours calibrated on colour_starfield.py's field, whose red was dimmed and blue
// brightened: a mode index past the last is the stellar locus; the gains undo the tint; the step,
// the status, the report and the picture all follow.
TEST(EditorTools, StarColoursCalibratedByTheStellarLocus) {
    // These must agree with the width and height in the argument string below: the planes are raw
    // samples with no header, so a wrong size would shift the rows or fail the read.
    const int w = 480, h = 320;
    const std::filesystem::path dir =
        RunFixture("colour_starfield", "--width 480 --height 320 --density 1500 --red-gain 1.25 --blue-gain 0.8");
    ASSERT_FALSE(dir.empty());
    std::vector<std::vector<float>> planes;
    for (const char* name : {"r", "g", "b"}) planes.push_back(ReadPlane(dir, name, size_t(w) * h, 1));
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(planes[0].empty() || planes[1].empty() || planes[2].empty());
    EditorViewModel vm(SourceOfPlanes(planes, w, h));
    vm.SetColorCalibrationModeIndex(5);
    EXPECT_EQ(vm.ColorCalibrationBadge(), QStringLiteral("Stellar Locus"));
    // Holding the shared pointer keeps the opening layer's samples for the comparison with the
    // calibrated ones at the end.
    const auto before = vm.Pipeline().SkyLayer();
    Finish(vm.CalibrateStarColorsAsync());
    ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    const QString label = vm.Steps().back()->Label;
    // The three groups are the number of stars, the red gain and the blue gain. Anchoring both
    // ends makes the whole label count, and \d{3} demands three decimals.
    static const QRegularExpression pattern(
        QStringLiteral("^Picture: Stellar locus from (\\d+) stars · red ×(\\d+\\.\\d{3}), blue ×(\\d+\\.\\d{3})$"));
    const QRegularExpressionMatch match = pattern.match(label);
    ASSERT_TRUE(match.hasMatch()) << label.toStdString();
    // 20 is the fewest stars the editor accepts for a calibration, so a successful step cannot
    // name fewer.
    EXPECT_GE(match.captured(1).toInt(), 20);
    const double red = match.captured(2).toDouble(), blue = match.captured(3).toDouble();
    // These bounds ask just for the right direction, clearly away from 1. Whether the named gains
    // are what the pixels got is checked below.
    EXPECT_GT(red, 1.05);
    EXPECT_LT(blue, 0.95);
    // The status repeats the label without the layer's name: the nine characters of "Picture: "
    // are cut off and the undo hint is added.
    EXPECT_EQ(vm.Status(), label.mid(int(qstrlen("Picture: "))) + QStringLiteral(". Undo to go back."));
    EXPECT_TRUE(vm.ColorCalibrationNote().contains(QStringLiteral("Applied gains: Red ×"))) << vm.ColorCalibrationNote().toStdString();
    EXPECT_EQ(vm.ColorCalibrationAdvisory(), QString());
    // The picture now holds the calibrated sky: over the stars, above the sky level, red and blue
    // against green moved by about the gains.
    const auto after = vm.Pipeline().SkyLayer();
    ASSERT_NE(after, before);
    // The colour of the stars as one number: light above the sky in the given plane divided by the
    // same in green, summed over the bright samples. Sums rather than an average of ratios let the
    // bright stars, where noise matters least, carry the result.
    const auto starColour = [](const halvora::engine::edit::EditLayer& layer, size_t plane) {
        std::array<float, 3> level{};
        for (size_t p = 0; p < 3; ++p) {
            // nth_element reorders what it works on, so it gets a copy. The middle value serves as
            // the sky level because stars cover far less than half of the picture; with an even
            // count it is the upper of the two middle samples.
            std::vector<float> values(*layer.Planes()[p]);
            std::nth_element(values.begin(), values.begin() + ptrdiff_t(values.size() / 2), values.end());
            level[p] = values[values.size() / 2];
        }
        double over = 0, green = 0;
        const auto& g = *layer.Planes()[1];
        // Green alone picks the samples, so red and blue are summed over the same stars. The step
        // names gains for red and blue only, which keeps green a steady yardstick before and
        // after.
        for (size_t i = 0; i < g.size(); ++i)
            if (g[i] - level[1] > 0.05f) {
                over += (*layer.Planes()[plane])[i] - level[plane];
                green += g[i] - level[1];
            }
        return over / green;
    };
    // Dividing after by before cancels the stars' own colour and leaves the gain. The tolerance is
    // 3 % of the gain: for a red gain of 1.25 the measured ratio may be off by 0.0375.
    EXPECT_NEAR(starColour(*after, 0) / starColour(*before, 0), red, 0.03 * red);
    EXPECT_NEAR(starColour(*after, 2) / starColour(*before, 2), blue, 0.03 * blue);
}

// A flat colour sky: green 0.05, red a hair above it, blue 0.01 above it. The editor levels the
// colours of the sky it opens, so what a pick corrects is left over from that: nothing, or a hair.
static EditorSource FlatColourSky(int width, int height) {
    EditorSource source = SourceOf(3, false, width, height);
    const float levels[] = {0.0500001f, 0.05f, 0.06f};
    for (int p = 0; p < 3; ++p)
        source.Picture.Planes[size_t(p)] =
            std::make_shared<halvora::engine::edit::Plane>(size_t(width) * size_t(height), levels[p]);
    return source;
}

TEST(EditorTools, PickingTheBackgroundLevelsRedAndBlueOrSaysWhyNot) {
    // Label is null for the picks that fail and is read only where Changes is true. X and Y are
    // picture coordinates and may lie between pixels or outside the picture.
    struct Case {
        double X, Y;
        bool Changes;
        const char* Label;
        const char* Status;
    };
    // The label names whole pixels with the fraction cut off: 120.9, 90.6 becomes 120, 90. The
    // second pick is in the bottom left corner of the 240 × 180 picture, where part of the patch
    // falls outside and enough remains to measure. At −40 and at 600 no part of the patch reaches
    // the picture.
    const Case cases[] = {
        // A correction that rounds to zero is written as a plus zero.
        {120.9, 90.6, true, "Picture: background neutralised from a 13 px patch at 120, 90",
         "Background neutralised (red +0.00000, blue +0.00000). Undo to try another patch."},
        {0.4, 179.9, true, "Picture: background neutralised from a 13 px patch at 0, 179",
         "Background neutralised (red +0.00000, blue +0.00000). Undo to try another patch."},
        {-40, -40, false, nullptr,
         "There is too little picture there to measure the background; pick a patch inside the picture."},
        {600, 90, false, nullptr,
         "There is too little picture there to measure the background; pick a patch inside the picture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.X) + ", " + std::to_string(c.Y));
        // A new editor for each case, so the step counts start at one and an earlier correction
        // cannot influence the next pick.
        EditorViewModel vm(FlatColourSky(240, 180));
        vm.SetPickingBackground(true);
        EXPECT_EQ(vm.Status(), QStringLiteral("Click empty sky. Esc cancels."));
        EXPECT_FALSE(vm.StatusIsError());
        Finish(vm.PickBackgroundAsync(c.X, c.Y));
        // One click ends the picking, whether or not the patch could be measured; to try another,
        // picking has to be turned on again.
        EXPECT_FALSE(vm.PickingBackground());
        EXPECT_EQ(vm.Status().toStdString(), c.Status);
        EXPECT_EQ(vm.StatusIsError(), !c.Changes);
        // Two steps are the opening one and the pick; a failed pick leaves the opening one alone.
        ASSERT_EQ(vm.Steps().size(), c.Changes ? 2u : 1u);
        if (c.Changes) {
            EXPECT_EQ(vm.Steps().back()->Label, QString::fromUtf8(c.Label));
        }
    }
}

TEST(EditorTools, DropStarsIsOneHistoryStepAndNothingWhileBusy) {
    EditorViewModel vm(SourceOf(3, true));
    // Dropping the stars happens within the call, so the results are read at once without waiting
    // for a step. With the layer gone the editor holds a single picture again, and taking stars
    // out becomes possible once more.
    vm.DropStars();
    EXPECT_FALSE(vm.HasStars());
    EXPECT_TRUE(vm.CanRemoveStars());
    EXPECT_EQ(vm.Steps().back()->Label, QStringLiteral("Dropped the stars layer"));
    EXPECT_EQ(vm.Status(), QStringLiteral("The stars layer is gone."));
}

// ---- With the stand-in outside programs ------------------------------------------------------

class EditorOutsideTools : public standins::World {};

TEST_F(EditorOutsideTools, NoiseXTerminatorGetsTheSettingsArguments) {
    Install(Bin / "rc-astro");
    EditorViewModel vm(SourceOf(3, false));
    WaitForTools(vm);
    // Without this check a failed discovery would quietly run the built-in method, and the log
    // checks below would fail with a less telling message.
    ASSERT_FALSE(vm.DenoiseIsBuiltIn());
    EXPECT_EQ(vm.DenoiseToolBadge(), QStringLiteral("NoiseXTerminator"));
    Finish(vm.DenoiseAsync());
    ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    const auto log = Log("rc-astro");
    ASSERT_FALSE(log.empty());
    const std::vector<std::string> argv = log.back()["argv"];
    // The last twelve arguments are six options with their values. No setter was called, so these
    // are the values the editor opened with. What comes before them is not compared, apart from
    // the first argument, which picks the tool within rc-astro.
    const std::vector<std::string> tail(argv.end() - 12, argv.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--dihf", "0.35", "--dchf", "0.55", "--dilf", "0.15", "--dclf", "0.5",
                                             "--fs", "30", "--it", "1"}));
    EXPECT_EQ(argv[0], "nxt");
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("NoiseXTerminator done")));
}

// The outside program failing, taking its time until Cancel, gone since it was found, and giving
// a picture of another size: each ends the step with a sentence of its own and the editor idle,
// the picture and its history as they were and no run folder left; then it works again.
TEST_F(EditorOutsideTools, AFailingSlowGoneOrWrongProgramLeavesThePictureAndTheNextRunWorks) {
    namespace fs = std::filesystem;
    const fs::path program = Install(Bin / "rc-astro");
    EditorViewModel vm(SourceOf(3, false));
    WaitForTools(vm);
    ASSERT_FALSE(vm.DenoiseIsBuiltIn());
    const auto steps = vm.Steps().size();
    // A copy of the samples, not the pointer: it also shows a change made in place, which
    // comparing layer objects would miss.
    const std::vector<float> before = *vm.Pipeline().SkyLayer()->Planes()[0];
    struct Case {
        const char* Mode;  // of the stand-in; "gone": the program removed
        const char* Status;
        bool IsError;
    };
    const Case cases[] = {
        {"fail", "rc-astro: the GPU ran out of memory", true},
        {"sleep", "Cancelled.", false},
        {"gone", "Noise reduction needs NoiseXTerminator (RC-Astro) or DeepSNR; choose it in Settings.", true},
        {"wrongsize", "The tool gave back a picture of another size.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        // The program is moved away only now, after the discovery has found it, so the editor
        // still expects it and meets its absence when the step runs.
        if (std::string(c.Mode) == "gone") fs::rename(program, program.string() + ".away");
        else Mode("rc-astro", c.Mode);
        QFuture<void> step = vm.DenoiseAsync();
        if (std::string(c.Mode) == "sleep") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !Log("rc-astro").empty() && vm.Busy(); }, 20000));
            // The extra wait lets the program get well into its sleep, so that Cancel meets a
            // running process and not one about to start.
            QTest::qWait(300);
            vm.CancelStep();
        }
        // Cancel only asks the step to stop. The end still has to be waited for, since the idle
        // state and the cleared run folder are checked right after.
        Finish(step);
        // Put back before the checks, so the next case finds the program at its old place again.
        if (std::string(c.Mode) == "gone") fs::rename(program.string() + ".away", program);
        EXPECT_EQ(vm.Status().toStdString(), c.Status);
        EXPECT_EQ(vm.StatusIsError(), c.IsError) << vm.Status().toStdString();
        // The user is to read a sentence, not the name of a C++ type that slipped through from a
        // caught error.
        EXPECT_EQ(vm.Status().indexOf(QStringLiteral("Exception")), -1) << vm.Status().toStdString();
        EXPECT_EQ(vm.Status().indexOf(QStringLiteral("std::")), -1) << vm.Status().toStdString();
        EXPECT_FALSE(vm.Busy());
        EXPECT_EQ(vm.Steps().size(), steps);
        // EXPECT_TRUE on the comparison instead of EXPECT_EQ: a failure then prints the short
        // message and not the samples of both planes.
        EXPECT_TRUE(*vm.Pipeline().SkyLayer()->Planes()[0] == before) << "the picture changed";
        EXPECT_EQ(LeftFolders(), std::vector<fs::path>{});
    }
    Mode("rc-astro", "ok");
    Finish(vm.DenoiseAsync());
    EXPECT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("NoiseXTerminator done"))) << vm.Status().toStdString();
    // Exactly one step more than at the start: the four failures added nothing, the successful run
    // one entry.
    EXPECT_EQ(vm.Steps().size(), steps + 1);
}

TEST_F(EditorOutsideTools, BlurXTerminatorSharpensOneOrBothLayersAndNamesItsDevice) {
    struct Case {
        const char* Mode;  // of the stand-in: "gpu" reports a device, "plain" none
        bool WithStars;
        bool CorrectOnly;
        const char* Label;
        const char* Status;
        std::vector<std::string> OwnArguments;
    };
    // The settings part of the label is the same in all four cases; only the layers named in front
    // of it differ.
    const char* summary = "BlurXTerminator · stars 0.50, nebulosity 0.50, halos 0, blur found from the stars";
    const Case cases[] = {
        {"gpu", false, false, "Picture: ", "BlurXTerminator done (GPU).", {}},
        {"plain", false, true, "Picture: ", "BlurXTerminator done.", {"--correct-only"}},
        {"plain", true, false, "Picture + Stars: ", "BlurXTerminator done on combined linear data.", {}},
        // The star remover's licence has run out: the editor divides the change itself.
        {"gpu", true, false, "Picture + Stars: ", "BlurXTerminator done on combined linear data (GPU).", {}},
    };
    Install(Bin / "rc-astro");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + (c.WithStars ? " with stars" : "") + (c.CorrectOnly ? " correct only" : ""));
        Mode("rc-astro", c.Mode);
        // The log grows over the cases, so each run is counted from here. One more entry is
        // expected even with two layers: the tool sees the joined picture once, and the change is
        // divided between the layers afterwards.
        const size_t runsBefore = Log("rc-astro").size();
        EditorViewModel vm(SourceOf(3, c.WithStars));
        WaitForTools(vm);
        ASSERT_FALSE(vm.BlurIsBuiltIn());
        vm.SetBlurCorrectOnly(c.CorrectOnly);
        Finish(vm.SharpenAsync());
        EXPECT_EQ(vm.Status(), QString::fromUtf8(c.Status));
        EXPECT_FALSE(vm.StatusIsError());
        EXPECT_EQ(vm.Steps().back()->Label, QString::fromUtf8(c.Label) + QString::fromUtf8(summary));
        EXPECT_EQ(vm.HasStars(), c.WithStars);
        const auto log = Log("rc-astro");
        ASSERT_EQ(log.size(), runsBefore + 1);
        const std::vector<std::string> argv = log.back()["argv"];
        // Guards the iterator arithmetic below, which would run past the end with fewer than six
        // arguments. After those six, nothing but the case's own options may follow, so an option
        // that does not belong fails the comparison too.
        ASSERT_GE(argv.size(), 6u);
        EXPECT_EQ(argv[0], "bxt");
        EXPECT_EQ(std::vector<std::string>(argv.begin() + 6, argv.end()), c.OwnArguments);
    }
}

// This picture's stars are taken out first; a picture of another size then fails the step, and
// the layers and history stay as they were.
// A stars picture that could not be made (the making said why on the main window's status line)
// fails the step by name; no outside tool runs and the layers stay.
TEST_F(EditorOutsideTools, AStarsPictureThatCameOutAsNothingFailsTheStep) {
    Install(Bin / "rc-astro");
    // This source has its own stars layer, so its stars need not be taken out before the other
    // picture is made. As the making then gives nothing, there is no picture left to run a tool
    // on, and the log has to stay empty.
    EditorViewModel vm(SourceOf(3, true));
    WaitForTools(vm);
    StarsChoice other;
    other.Label = QStringLiteral("LRGB picture");
    // Returning no picture is how a maker reports that it failed; the editor adds the label to its
    // own sentence.
    other.Make = std::make_shared<const StarsChoice::Maker>(
        [](const StarsChoice::StatusSink&, std::stop_token) -> std::optional<LinearPicture> { return std::nullopt; });
    const auto sky = vm.Pipeline().SkyLayer();
    const auto stars = vm.Pipeline().StarsLayer();
    Finish(vm.StarsFromAsync(other));
    EXPECT_EQ(vm.Status(), QStringLiteral("Stars from LRGB picture failed: LRGB picture could not be made."));
    EXPECT_TRUE(vm.StatusIsError());
    EXPECT_EQ(vm.Pipeline().SkyLayer(), sky);
    EXPECT_EQ(vm.Pipeline().StarsLayer(), stars);
    EXPECT_TRUE(Log("rc-astro").empty());
}

TEST_F(EditorOutsideTools, StarsFromAPictureOfAnotherSizeFailAndLeaveTheLayersAsTheyWere) {
    Install(Bin / "rc-astro");
    EditorViewModel vm(SourceOf(3, false));
    WaitForTools(vm);
    StarsChoice other;
    other.Label = QStringLiteral("Ha stack");
    other.Make = std::make_shared<const StarsChoice::Maker>(
        [](const StarsChoice::StatusSink& status, std::stop_token) -> std::optional<LinearPicture> {
            status(QStringLiteral("Stacking Ha (1 of 1)…"));
            // Half the width and height of the editor's 64 × 48 picture, so the two cannot be laid
            // over each other.
            return SkyPicture(32, 24, 3, false);
        });
    QStringList statuses;
    // Only the last status is left when the step ends, so each one is collected as it comes. A
    // lambda connected without a context object runs directly at the signal, which keeps the texts
    // in the order they were set.
    QObject::connect(&vm, &EditorViewModel::StatusChanged, [&] { statuses << vm.Status(); });
    const auto skyBefore = vm.Pipeline().SkyLayer();
    Finish(vm.StarsFromAsync(other));
    EXPECT_EQ(vm.Status(), QStringLiteral("Stars from Ha stack failed: Ha stack is 32×24, this picture 64×48: pictures "
                                          "of another size cannot be combined."));
    EXPECT_TRUE(vm.StatusIsError());
    // indexOf gives −1 for a text that did not appear. Checking the first for 0 or more and each
    // later one for being greater than the one before proves both presence and order.
    const auto taking = statuses.indexOf(QStringLiteral("Taking the stars out of this picture…"));
    const auto making = statuses.indexOf(QStringLiteral("Making Ha stack…"));
    EXPECT_GE(taking, 0) << statuses.join(" | ").toStdString();
    EXPECT_GT(making, taking) << statuses.join(" | ").toStdString();
    // The making's own texts reach the editor's status line.
    EXPECT_GT(statuses.indexOf(QStringLiteral("Stacking Ha (1 of 1)…")), making) << statuses.join(" | ").toStdString();
    const auto log = Log("rc-astro");
    // A single run means that the size was compared before the star remover was started on the
    // other picture.
    ASSERT_EQ(log.size(), 1u) << "only this picture's stars were taken out";
    const std::vector<std::string> argv = log.front()["argv"];
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--stars"), 0) << "this picture's stars are not kept";
    EXPECT_FALSE(vm.HasStars());
    // The stars were already taken out of this picture when the step failed, yet the same layer
    // object is still in place: the layers are exchanged only when the whole step succeeds.
    EXPECT_EQ(vm.Pipeline().SkyLayer(), skyBefore);
    EXPECT_EQ(vm.Steps().size(), 1u);
}

TEST_F(EditorOutsideTools, RemovingTheStarsMakesTwoLayers) {
    Install(Bin / "rc-astro");
    EditorViewModel vm(SourceOf(3, false));
    WaitForTools(vm);
    Finish(vm.RemoveStarsAsync());
    ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    EXPECT_TRUE(vm.HasStars());
    // The two flags turn together: once the picture has a stars layer, its stars cannot be taken
    // out a second time.
    EXPECT_FALSE(vm.CanRemoveStars());
    EXPECT_EQ(vm.StarsFrom(), QStringLiteral("this picture"));
    EXPECT_TRUE(vm.Steps().back()->Label.startsWith(QStringLiteral("Took the stars out (")));
}

// ---- Stamp -----------------------------------------------------------------------------------

TEST(EditorStamp, BracketsResizeTheBrush) {
    EditorViewModel vm(SourceOf(1, false));
    // The expected values fit a factor of 1.2 each way, in whole pixels and held between 2 and
    // 400: 20 × 1.2 = 24, while 399 × 1.2 would be 478.8 and stops at 400. Shrinking, 30 / 1.2 =
    // 25 and 3 / 1.2 = 2.5 gives 2.
    const std::pair<double, double> grow[] = {{20, 24}, {399, 400}, {400, 400}};
    for (auto [from, to] : grow) {
        vm.SetStampRadius(from);
        vm.ResizeStamp(true);
        EXPECT_EQ(vm.StampRadius(), to) << from;
    }
    const std::pair<double, double> shrink[] = {{30, 25}, {2, 2}, {3, 2}};
    for (auto [from, to] : shrink) {
        vm.SetStampRadius(from);
        vm.ResizeStamp(false);
        EXPECT_EQ(vm.StampRadius(), to) << from;
    }
    // The last shrink left the radius at 2, which is what the text shows.
    EXPECT_EQ(vm.StampRadiusText(), QStringLiteral("2 px"));
    EXPECT_EQ(vm.StampHardnessText(), QStringLiteral("50 %"));
}

TEST(EditorStamp, PaintingNeedsASourceAndTheOffsetIsReused) {
    EditorViewModel vm(SourceOf(1, false));
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetStampActive(true);
    // The first argument tells picking a source (true) from painting (false). Painting without a
    // source must refuse with a hint, not copy from some default place.
    vm.StampStart(false, 30, 20);
    EXPECT_EQ(vm.Status(), QStringLiteral("Alt+click a clean spot first: that is what the stamp copies from."));
    EXPECT_TRUE(vm.StatusIsError());
    vm.SetStampRadius(4);
    vm.StampStart(true, 10, 20);
    EXPECT_EQ(vm.Status(), QStringLiteral("Source picked. Paint over what is to be covered."));
    vm.StampStart(false, 40, 20);
    // The offset is the source minus the point where the stroke began: 10 − 40 = −30 and 20 − 20 =
    // 0. Through it each painted point finds its source, so 42, 21 takes from 12, 21.
    EXPECT_EQ(vm.StampOffset().toPointF(), QPointF(-30, 0));
    vm.StampMove(42, 21);
    vm.StampEnd();
    // StampEnd may return before the stroke is finished, so the step and its label are there only
    // once Stroking is false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Stroking(); }, 5000));
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Healed "))) << vm.Status().toStdString();
    EXPECT_EQ(vm.Steps().back()->Label,
              QStringLiteral("Picture: healed with the stamp (4 px, hardness 50 %, opacity 100 %)"));
    // A second stroke elsewhere keeps the offset.
    vm.StampStart(false, 50, 30);
    // Starting at 50, 30 with the old offset copies from 20, 30. Were the source point kept
    // instead, the offset would now be −40, −10.
    EXPECT_EQ(vm.StampOffset().toPointF(), QPointF(-30, 0));
    vm.StampEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Stroking(); }, 5000));
    // Off and on forgets the source.
    vm.SetStampActive(false);
    vm.SetStampActive(true);
    EXPECT_FALSE(vm.StampSource().isValid());
    EXPECT_FALSE(vm.StampOffset().isValid());
}

TEST(EditorStamp, AKeptPictureStaysBitIdentical) {
    EditorViewModel vm(SourceOf(1, false));
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetBrightness(0.2);  // a second step that keeps the same layer object
    const auto kept = vm.Pipeline().SkyLayer();
    // The samples are copied because the pointer alone could not show whether the stroke had
    // painted into the kept layer. Two history steps share that layer, so painting into it would
    // spoil what undo brings back.
    const std::vector<float> before = *kept->Planes()[0];
    vm.SetStampActive(true);
    // Without healing the stamp copies the source as it is, and the status says Cloned instead of
    // Healed.
    vm.setStampHeal(false);
    vm.SetStampRadius(6);
    vm.StampStart(true, 12, 9);  // a star as the source
    vm.StampStart(false, 40, 20);
    vm.StampMove(44, 22);
    vm.StampEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Stroking(); }, 5000));
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Cloned "))) << vm.Status().toStdString();
    EXPECT_NE(vm.Pipeline().SkyLayer(), kept);
    EXPECT_EQ(*kept->Planes()[0], before);
    // The stamp owns its copy now: the next stroke paints it in place.
    const auto copy = vm.Pipeline().SkyLayer();
    vm.StampStart(false, 20, 30);
    vm.StampEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Stroking(); }, 5000));
    // The same object after a second stroke: a copy is made only while the history still needs the
    // layer as it was, which spares copying the whole picture for each stroke.
    EXPECT_EQ(vm.Pipeline().SkyLayer(), copy);
}

TEST(EditorStamp, PointsWaitWhileARenderHoldsTheLayers) {
    // The gate's flags outlive the view model: a render still running when the test ends (the
    // stroke's own, say) passes the gate while the view model waits for it.
    std::atomic<bool> release = false, entered = false;
    EditorViewModel vm(SourceOf(1, false));
    ASSERT_TRUE(WaitForRender(vm));
    vm.SetStampActive(true);
    vm.SetStampRadius(4);
    vm.StampStart(true, 10, 20);
    vm.StampStart(false, 40, 20);
    // A render is held at its gate; the test takes the layers' lock as that render would.
    vm.SetRenderGate([&] {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    vm.RequestRender();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 5000));
    // The render waits at its gate without holding this lock yet, so the test can take it. Points
    // that arrive from now on cannot be painted and have to be kept.
    auto held = vm.Pipeline().TryLockLayers();
    ASSERT_TRUE(held.owns_lock());
    vm.StampMove(41, 20);
    vm.StampMove(42, 20);
    EXPECT_EQ(vm.StampPointsWaiting(), 2u);
    vm.StampEnd();
    // Ending the stroke with points still waiting must not lose them: it stays open until they are
    // painted.
    EXPECT_TRUE(vm.Stroking());
    // Both holds have to go before the wait: the lock so that the two points can be painted, the
    // gate so that the render can finish.
    held.unlock();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.Stroking(); }, 5000));
    EXPECT_EQ(vm.StampPointsWaiting(), 0u);
    // The opening step and one stroke. Points painted late belong to the stroke they came from and
    // make no steps of their own.
    EXPECT_EQ(vm.Steps().size(), 2u);
    vm.SetRenderGate({});
}

// ---- Cards and remembered tools --------------------------------------------------------------

struct FakeDelay {
    // Shared, because the function handed to the view model keeps its own hold on the queue. The
    // view model may outlive this object, and a delay asked for later must still find a queue.
    std::shared_ptr<std::deque<std::function<void()>>> waiting = std::make_shared<std::deque<std::function<void()>>>();
    EditorViewModel::Delay Function() const {
        return [w = waiting](int ms, std::function<void()> then) {
            // Collects the work instead of waiting, and checks on the way that the editor asks for
            // 700 ms each time. Tests then decide when the time has passed.
            EXPECT_EQ(ms, 700);
            w->push_back(std::move(then));
        };
    }
    void RunAll() const {
        while (!waiting->empty()) {
            // Taken out of the queue before it runs, so work that asks for another delay can add
            // to the queue without disturbing this loop; the addition is run as well.
            auto f = std::move(waiting->front());
            waiting->pop_front();
            f();
        }
    }
};

class EditorCards : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings belong to the whole process. They are cleared before each test so that it
        // opens with defaults, and again afterwards so that the cards and tool values set here do
        // not reach other tests.
        AppSettings::Current().EditorFolded = std::string();
        AppSettings::Current().Tools.reset();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(EditorCards, StoredTextOpensCards) {
    // A null card means that the tab has all its cards closed. Spaces around an entry are ignored,
    // and an empty value closes the tab. "Curves" is no known card, so that tab opens with none,
    // while the unknown tab "Look" is passed over and leaves the default. Entries without exactly
    // one equals sign are passed over too. When a tab is named twice, the last entry wins:
    // contrast, not tone.
    struct Case {
        const char* Stored;
        const char* Look;
        const char* Tools;
        const char* Frame;
    } cases[] = {
        {"", "stretch", "gradient", "title"},
        {"look=curves, tools=,frame=logo", "curves", nullptr, "logo"},
        {"look=Curves", nullptr, "gradient", "title"},
        {"Look=curves", "stretch", "gradient", "title"},
        {"look=curves=tone,frame,look", "stretch", "gradient", "title"},
        {"look=tone,look=contrast", "contrast", "gradient", "title"},
    };
    for (const Case& c : cases) {
        AppSettings::Current().EditorFolded = std::string(c.Stored);
        const auto open = EditorViewModel::OpenCardsRemembered();
        const auto expect = [](const char* v) { return v ? std::optional<QString>(QString::fromUtf8(v)) : std::nullopt; };
        EXPECT_EQ(open.at(QStringLiteral("look")), expect(c.Look)) << c.Stored;
        EXPECT_EQ(open.at(QStringLiteral("tools")), expect(c.Tools)) << c.Stored;
        EXPECT_EQ(open.at(QStringLiteral("frame")), expect(c.Frame)) << c.Stored;
    }
}

TEST_F(EditorCards, ClickingACardNotifiesItsTabAndStoresTheText) {
    AppSettings::Current().EditorFolded = std::string("look=curves");
    EditorViewModel vm(SourceOf(1, false));
    EXPECT_TRUE(vm.CurvesOpen());
    QSignalSpy curves(&vm, &EditorViewModel::CurvesOpenChanged);
    QSignalSpy stretch(&vm, &EditorViewModel::StretchOpenChanged);
    QSignalSpy gradient(&vm, &EditorViewModel::GradientOpenChanged);
    // Clicking the open card closes it, and the tab is stored with an empty value so that it also
    // opens closed next time. The text is written for all three tabs, although only one of them
    // was stored before.
    vm.ToggleFold(QStringLiteral("curves"));
    EXPECT_FALSE(vm.CurvesOpen());
    EXPECT_EQ(*AppSettings::Current().EditorFolded, "look=,tools=gradient,frame=title");
    vm.ToggleFold(QStringLiteral("tone"));
    EXPECT_TRUE(vm.ToneOpen());
    EXPECT_EQ(*AppSettings::Current().EditorFolded, "look=tone,tools=gradient,frame=title");
    // Both clicks were in the look tab, and each notifies all cards of that tab, since opening one
    // closes another. Stretch is therefore told twice without having been open; gradient is in
    // another tab and hears nothing.
    EXPECT_EQ(curves.count(), 2);
    EXPECT_EQ(stretch.count(), 2);
    EXPECT_EQ(gradient.count(), 0);
    EXPECT_EQ(EditorViewModel::OpenPropertyOf(QStringLiteral("stars")), QStringLiteral("StarsToolOpen"));
    // A name that is not a card falls through to the annotations property rather than giving an
    // empty text.
    EXPECT_EQ(EditorViewModel::OpenPropertyOf(QStringLiteral("nothing")), QStringLiteral("AnnotationsOpen"));
}

TEST_F(EditorCards, ADragSavesTheToolsOnce700MsAfterItsLastChange) {
    EditorViewModel vm(SourceOf(1, false));
    FakeDelay delay;
    vm.SetDelay(delay.Function());
    for (int i = 1; i <= 20; ++i) vm.SetBlurNonstellar(0.5 + i * 0.01);
    // Each change asks for its own delay and none is called off. When the delays run, the earlier
    // ones have to notice that a later change came and leave the saving to the last.
    EXPECT_EQ(delay.waiting->size(), 20u);
    EXPECT_FALSE(AppSettings::Current().Tools);
    delay.RunAll();
    ASSERT_TRUE(AppSettings::Current().Tools);
    // The last change is 0.5 + 20 × 0.01. The comparison allows for the tiny rounding error of
    // that sum.
    EXPECT_DOUBLE_EQ(AppSettings::Current().Tools->BlurNonstellar, 0.7);
    // Only the last change's delay saved: clear and run the earlier ones again.
    AppSettings::Current().Tools.reset();
    vm.SetBrightness(0.3);  // not a remembered tool value
    EXPECT_TRUE(delay.waiting->empty());
    vm.Denoise()->SetIterations(2.5);
    delay.RunAll();
    ASSERT_TRUE(AppSettings::Current().Tools);
    // 2.5 is stored as 2: iterations are whole numbers, with halves rounded to even.
    EXPECT_EQ(AppSettings::Current().Tools->DenoiseIterations, 2);
}

// Each remembered tool value, changed in one editor, is what the next editor opens with; a value
// the editor forgot to watch, store or read back would open at its default instead.
TEST_F(EditorCards, EveryRememberedToolValueComesBackInTheNextEditor) {
    using Vm = EditorViewModel;
    // Change and Read go through a double for all kinds of value, so one loop can serve switches,
    // indexes and sliders. The values lie within their ranges and fit their steps, or the read
    // back in the first editor would already differ.
    struct Case {
        const char* Name;
        double Value;  // booleans as 0 and 1
        std::function<void(Vm&, double)> Change;
        std::function<double(Vm&)> Read;
    };
    const Case cases[] = {
        {"BlurStars", 0.8, [](Vm& v, double x) { v.SetBlurStars(x); }, [](Vm& v) { return v.BlurStars(); }},
        {"BlurNonstellar", 0.2, [](Vm& v, double x) { v.SetBlurNonstellar(x); }, [](Vm& v) { return v.BlurNonstellar(); }},
        {"BlurHalos", -0.3, [](Vm& v, double x) { v.SetBlurHalos(x); }, [](Vm& v) { return v.BlurHalos(); }},
        {"BlurAutoPsf", 0, [](Vm& v, double x) { v.SetBlurAutoPsf(x != 0); }, [](Vm& v) { return double(v.BlurAutoPsf()); }},
        {"BlurPsf", 4.5, [](Vm& v, double x) { v.SetBlurPsf(x); }, [](Vm& v) { return v.BlurPsf(); }},
        {"BlurCorrectOnly", 1, [](Vm& v, double x) { v.SetBlurCorrectOnly(x != 0); },
         [](Vm& v) { return double(v.BlurCorrectOnly()); }},
        {"StarUnscreen", 1, [](Vm& v, double x) { v.SetStarUnscreen(x != 0); }, [](Vm& v) { return double(v.StarUnscreen()); }},
        {"GradientMethodIndex", 1, [](Vm& v, double x) { v.SetGradientMethodIndex(int(x)); },
         [](Vm& v) { return double(v.GradientMethodIndex()); }},
        {"GradientDivide", 1, [](Vm& v, double x) { v.SetGradientDivide(x != 0); },
         [](Vm& v) { return double(v.GradientDivide()); }},
        {"GradientLocal", 1, [](Vm& v, double x) { v.SetGradientLocal(x != 0); }, [](Vm& v) { return double(v.GradientLocal()); }},
        {"GradientSmoothing", 0.6, [](Vm& v, double x) { v.SetGradientSmoothing(x); },
         [](Vm& v) { return v.GradientSmoothing(); }},
        {"GradientDegree", 3, [](Vm& v, double x) { v.SetGradientDegree(x); }, [](Vm& v) { return v.GradientDegree(); }},
        {"GradientSmoothness", 2.5, [](Vm& v, double x) { v.SetGradientSmoothness(x); },
         [](Vm& v) { return v.GradientSmoothness(); }},
        {"DenoiseStrength", 0.7, [](Vm& v, double x) { v.Denoise()->SetStrength(x); }, [](Vm& v) { return v.Denoise()->Strength(); }},
        {"DenoiseIterations", 3, [](Vm& v, double x) { v.Denoise()->SetIterations(x); },
         [](Vm& v) { return v.Denoise()->Iterations(); }},
        {"DenoiseHfIntensity", 0.9, [](Vm& v, double x) { v.Denoise()->SetHfIntensity(x); },
         [](Vm& v) { return v.Denoise()->HfIntensity(); }},
        {"DenoiseHfColor", 0.1, [](Vm& v, double x) { v.Denoise()->SetHfColor(x); }, [](Vm& v) { return v.Denoise()->HfColor(); }},
        {"DenoiseLfIntensity", 0.8, [](Vm& v, double x) { v.Denoise()->SetLfIntensity(x); },
         [](Vm& v) { return v.Denoise()->LfIntensity(); }},
        {"DenoiseLfColor", 0.2, [](Vm& v, double x) { v.Denoise()->SetLfColor(x); }, [](Vm& v) { return v.Denoise()->LfColor(); }},
        {"DenoiseScale", 12, [](Vm& v, double x) { v.Denoise()->SetScale(x); }, [](Vm& v) { return v.Denoise()->Scale(); }},
        {"DenoiseSeparateFrequency", 0, [](Vm& v, double x) { v.Denoise()->SetSeparateFrequency(x != 0); },
         [](Vm& v) { return double(v.Denoise()->SeparateFrequency()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without saved tools the next editor opens with its defaults, and those must differ from
        // the case's value for the case to prove anything.
        AppSettings::Current().Tools.reset();
        {
            EditorViewModel fresh(SourceOf(1, false));
            ASSERT_NE(c.Read(fresh), c.Value) << "the case would pass without being remembered";
        }
        {
            EditorViewModel first(SourceOf(1, false));
            FakeDelay delay;
            first.SetDelay(delay.Function());
            c.Change(first, c.Value);
            ASSERT_EQ(c.Read(first), c.Value);
            // The saving waits for the delay, so nothing is stored until the queue is run. The
            // first editor is then destroyed at the end of this block, and the next can have the
            // value from the settings alone.
            delay.RunAll();
            ASSERT_TRUE(AppSettings::Current().Tools);
        }
        EditorViewModel next(SourceOf(1, false));
        EXPECT_DOUBLE_EQ(c.Read(next), c.Value);
    }
}

TEST_F(EditorCards, LoadedToolsAreClampedAndLoadingSavesNothing) {
    // Each value is outside what its control allows: 9 iterations come down to 5, degree 5 to the
    // 4 that method 0 allows, and star sharpening 3 to 1. A blur of 0 is not moved to the nearest
    // limit but replaced by 3.
    auto t = std::make_shared<SavedTools>();
    t->DenoiseIterations = 9;
    t->GradientMethod = 0;
    t->GradientDegree = 5;
    t->BlurPsf = 0;
    t->BlurStars = 3;
    AppSettings::Current().Tools = t;
    {
        EditorViewModel vm(SourceOf(1, false));
        EXPECT_EQ(vm.Denoise()->Iterations(), 5);
        EXPECT_EQ(vm.GradientDegree(), 4);
        EXPECT_EQ(vm.BlurPsf(), 3);
        EXPECT_EQ(vm.BlurStars(), 1.0);
    }
    // The settings share this object, so the change here is what the next editor reads. Method 2
    // lets degree 5 stand, which shows that the limit depends on the method, and 0 iterations rise
    // to 1.
    t->GradientMethod = 2;
    t->DenoiseIterations = 0;
    EditorViewModel vm(SourceOf(1, false));
    EXPECT_EQ(vm.GradientDegree(), 5);
    EXPECT_EQ(vm.Denoise()->Iterations(), 1);
    // Compares the object, not its values: a save made while loading would have put a new one in
    // its place and overwritten the user's values with the limited ones.
    EXPECT_EQ(AppSettings::Current().Tools, t);
}

}  // namespace

namespace {

// Sorted by x, so that two lists of the same stars can be matched by index whatever order the star
// finder gave them in.
std::vector<QPointF> Positions(const std::vector<halvora::engine::Star>& stars) {
    std::vector<QPointF> points;
    for (const auto& s : stars) points.emplace_back(s.X, s.Y);
    std::sort(points.begin(), points.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); });
    return points;
}

TEST(EditorOpeningGeometry, AfterAFlipThePlateIsDroppedAndStarsAreFoundOnTheCurrentPixels) {
    EditorSource source = SourceOf(1, false);
    // An empty solution is enough, since only the identity of the object is compared.
    source.Plate = std::make_shared<const halvora::engine::solve::PlateSolution>();
    EditorViewModel vm(source);
    EXPECT_EQ(vm.PlateOfThePixels(), source.Plate);
    const auto opening = Positions(vm.StarsToLineUpOn().result());
    // With too few stars the comparison below would prove little, and with none it would pass
    // without checking anything.
    ASSERT_GE(opening.size(), 3u);
    Finish(vm.OrientAsync(3, QStringLiteral("Mirrored left to right")));
    ASSERT_FALSE(vm.StatusIsError()) << vm.Status().toStdString();
    // The plate ties sky positions to pixels as they were opened. After the flip it would point to
    // the wrong side, so none is given rather than a false one.
    EXPECT_EQ(vm.PlateOfThePixels(), nullptr);
    const auto mirrored = Positions(vm.StarsToLineUpOn().result());
    ASSERT_EQ(mirrored.size(), opening.size());
    // Columns reversed: x becomes width - 1 - x (sorted the other way round).
    for (size_t i = 0; i < opening.size(); ++i)
        EXPECT_NEAR(mirrored[opening.size() - 1 - i].x(), 63 - opening[i].x(), 0.3);
    // Back at the opening step, the opened picture's plate and stars hold again.
    ASSERT_TRUE(vm.GoTo(0));
    EXPECT_EQ(vm.PlateOfThePixels(), source.Plate);
}

TEST(EditorOpeningGeometry, AnEditorOpenedWithItsOwnStarsFindsThemOnBothLayers) {
    EditorViewModel vm(SourceOf(1, true));
    // The reference stars come out empty for a source that is already separated, so stars for
    // lining up have to be looked for in the pixels, with the stars layer included: the sky layer
    // alone has had its stars taken out.
    EXPECT_TRUE(vm.ReferenceStars().result().empty());
    EXPECT_GE(vm.StarsToLineUpOn().result().size(), 3u);
}

}  // namespace
