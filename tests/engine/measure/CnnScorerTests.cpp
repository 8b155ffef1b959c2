/*
 * Checks the CNN scorer against figures that numpy works out independently. The fixture writes a
 * Python script to a temporary directory and runs it once for the suite; the script leaves small
 * ONNX models with their model.json settings, raw float patches and frames, and the expected
 * scores and stretched frames. The CnnScorerTest cases load those files, so they depend on that
 * run and stop at once if it failed. The CnnPatchTest cases exercise the static steps, stretching
 * a frame and cutting patches from it, on frames built in memory, and need neither Python nor a
 * model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <unistd.h>

#include "DefectFieldFixture.h"
#include "core/Error.h"
#include "measure/CnnScorer.h"
#include "measure/FrameResult.h"

namespace halvora::engine {
namespace {

namespace fs = std::filesystem;
using testing::SyntheticField;

// The image is a function-local static, so the returned reference stays valid after the call. It
// is default-constructed and serves as the empty input of the stretch.
const FitsImage& NoImage() {
    static const FitsImage image;
    return image;
}

// A tiny classifier (flatten + dense layer) written with the onnx package, and the bad
// probabilities numpy computes for a set of random patches.
constexpr const char* MakeModel = R"PY(
import json, os, sys
import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto
out = sys.argv[1]
p = 8
rng = np.random.default_rng(5)
W = rng.normal(0, 0.2, (2, 3 * p * p)).astype(np.float32)
b = np.array([0.1, -0.2], np.float32)
x = helper.make_tensor_value_info('patches', TensorProto.FLOAT, ['n', 3, p, p])
y = helper.make_tensor_value_info('logits', TensorProto.FLOAT, ['n', 2])
nodes = [helper.make_node('Flatten', ['patches'], ['flat'], axis=1),
         helper.make_node('Gemm', ['flat', 'W', 'b'], ['logits'], transB=1)]
graph = helper.make_graph(nodes, 'tiny', [x], [y],
                          initializer=[numpy_helper.from_array(W, 'W'), numpy_helper.from_array(b, 'b')])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])
model.ir_version = 8
onnx.checker.check_model(model)
os.makedirs(os.path.join(out, 'tinynet'), exist_ok=True)
onnx.save(model, os.path.join(out, 'tinynet', 'model.onnx'))
with open(os.path.join(out, 'tinynet', 'model.json'), 'w') as f:
    json.dump({'patch_size': 8, 'max_patches': 70}, f)
patches = rng.random((70, p * p), dtype=np.float32)
patches.tofile(os.path.join(out, 'patches.bin'))
flat = np.repeat(patches[:, None, :], 3, axis=1).reshape(70, 3 * p * p).astype(np.float64)
logits = flat @ W.T.astype(np.float64) + b.astype(np.float64)
e = np.exp(logits - logits.max(axis=1, keepdims=True))
(e[:, 1] / e.sum(axis=1)).astype(np.float32).tofile(os.path.join(out, 'expected.bin'))

# Two models for the verdict's edges. "evennet" gives both classes the logit 0, so every patch
# scores exactly one half. "brightnet" calls a patch bad when it holds light: its bad logit is
# the sum of the patch's samples minus 0.5, its other logit 0.
def save(name, w, bias, settings):
    g = helper.make_graph(nodes, name, [x], [y],
                          initializer=[numpy_helper.from_array(w, 'W'), numpy_helper.from_array(bias, 'b')])
    m = helper.make_model(g, opset_imports=[helper.make_opsetid('', 13)])
    m.ir_version = 8
    onnx.checker.check_model(m)
    os.makedirs(os.path.join(out, name), exist_ok=True)
    onnx.save(m, os.path.join(out, name, 'model.onnx'))
    with open(os.path.join(out, name, 'model.json'), 'w') as f:
        json.dump(settings, f)
save('evennet', np.zeros((2, 3 * p * p), np.float32), np.zeros(2, np.float32), {'patch_size': p})
bright = np.zeros((2, 3 * p * p), np.float32)
bright[1, :] = 1
save('brightnet', bright, np.array([0, -0.5], np.float32), {'patch_size': p})
save('brightnet_strict', bright, np.array([0, -0.5], np.float32), {'patch_size': p, 'bad_patch_threshold': 0.49})

# The display stretch worked out by numpy on two noisy frames: one whose top is set by its hot
# pixels, one of noise alone, whose top comes from the median's distance above the darkest pixels.
def stretch(name, frame):
    frame.tofile(os.path.join(out, name + '.bin'))
    f = frame.astype(np.float64).ravel()
    lo, top, med = np.percentile(f, 0.5), np.percentile(f, 99.9), np.percentile(f, 50)
    hi = max(top, lo + (med - lo) / 0.1)
    span = hi - lo + 1e-9
    stretched = np.clip(np.arcsinh(3 * (np.clip(f, lo, hi) - lo) / span) / np.arcsinh(3), 0, 1)
    stretched.astype(np.float32).tofile(os.path.join(out, name + '.stretched.bin'))
hot = rng.normal(1000, 30, (23, 37)).astype(np.float32)
hot[3, 5] = 60000
hot[17, 30] = 45000
hot[9, 9] = -50
stretch('hot', hot)
stretch('noise', rng.normal(1000, 30, (23, 37)).astype(np.float32))
)PY";

// GoogleTest builds a new fixture object for each test, so the costly files are made at suite
// level and kept in static members. A test that writes files of its own does so in a separate
// subfolder, which leaves the generated models as the script wrote them whatever the order of the
// tests.
class CnnScorerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("orvella-cnn-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the script before Python reads it.
        std::ofstream(dir_ / "make_model.py") << MakeModel;
        // The variable in front of the command applies to that command alone and makes pyenv,
        // where it is in use, pick the system interpreter. ORVELLA_PYTHON must be defined at
        // compile time as the interpreter to run. The script takes one argument, the directory to
        // write into.
        const std::string command = std::string("PYENV_VERSION=system ") + ORVELLA_PYTHON + " " +
                                    (dir_ / "make_model.py").string() + " " + dir_.string();
        // A missing package or another uncaught Python error gives a non-zero exit status. It is
        // kept here, and each test of the fixture asserts it before opening a generated file.
        ready_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        // With an error code, a failed removal is reported there instead of thrown, so leftovers
        // cannot fail the suite.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Reads what numpy's tofile writes: bare float32 values in native byte order, with no header
    // or shape. The count therefore comes from the file size, and a missing file throws from
    // file_size.
    static std::vector<float> ReadFloats(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<float> v(fs::file_size(path) / sizeof(float));
        in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
        return v;
    }
    static fs::path Model() { return dir_ / "tinynet" / "model.onnx"; }

    static inline fs::path dir_;
    static inline bool ready_ = false;
};

// One scorer is shared by all the threads, so this checks both the numbers and that concurrent
// Score calls do not disturb each other.
TEST_F(CnnScorerTest, ScoresMatchNumpyWithEightWorkersAtOnce) {
    ASSERT_TRUE(ready_) << "python3 with onnx and numpy is needed to make the model";
    CnnScorer scorer(Model().string());
    // The name is that of the folder holding model.onnx, while the input's name is read from the
    // graph.
    EXPECT_EQ(scorer.ModelName(), "tinynet");
    EXPECT_EQ(scorer.InputName(), "patches");
    EXPECT_EQ(scorer.PatchSize(), 8);
    EXPECT_EQ(scorer.MaxPatches(), 70);
    // The script writes no threshold for this model, so this is the default.
    EXPECT_EQ(scorer.BadThreshold(), 0.5);

    const std::vector<float> flat = ReadFloats(dir_ / "patches.bin");
    const std::vector<float> expected = ReadFloats(dir_ / "expected.bin");
    // Each patch is one plane of 8 × 8 = 64 samples. The script repeats that plane into three
    // equal channels for its reference, so Score is given a single plane as well.
    ASSERT_EQ(flat.size(), 70u * 64u);
    ASSERT_EQ(expected.size(), 70u);
    std::vector<std::vector<float>> patches;
    for (size_t i = 0; i < 70; ++i) patches.emplace_back(flat.begin() + long(i * 64), flat.begin() + long((i + 1) * 64));

    // Sized before the threads start, and each worker assigns its own element only, so no lock is
    // needed.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < 8; ++t)
        workers.emplace_back([&, t] {
            // 70 patches run as batches of 64 and 6.
            for (int round = 0; round < 3; ++round) results[t] = scorer.Score(patches, 64);
        });
    // Joining first makes the workers' writes visible to the checks below.
    for (auto& w : workers) w.join();
    for (const auto& scores : results) {
        ASSERT_EQ(scores.size(), 70u);
        // The tolerance leaves room for the network's float32 arithmetic against numpy's float64.
        for (size_t i = 0; i < 70; ++i) EXPECT_NEAR(scores[i], expected[i], 1e-4) << i;
    }
}

TEST_F(CnnScorerTest, ScoreFrameWritesTheNetworkFields) {
    ASSERT_TRUE(ready_);
    CnnScorer scorer(Model().string());
    SyntheticField field(120, 120, 100, 3);
    // The stars run from (10, 20) to (109, 97). With a half side of 4 even the last one ends at x
    // = 113, inside the 120 pixels, so all twelve give a patch. The falling fluxes make their
    // order definite.
    for (int i = 0; i < 12; ++i)
        field.AddStar(10 + 9 * i, 20 + 7 * i, 1000 - i, 3, SyntheticField::Gaussian(2000, 3, 3));
    FrameResult result;
    result.Stars = field.Stars;
    scorer.ScoreFrame(field.Image, result);
    // Patch side 8: the star at x = 10 fits (half 4), one near the edge would not.
    EXPECT_EQ(result.CnnPatches, 12);
    EXPECT_EQ(result.CnnModel, "tinynet");
    EXPECT_EQ(result.CnnStretch, 2);
    ASSERT_TRUE(result.CnnBadFraction.has_value());
    ASSERT_TRUE(result.CnnMeanBadProb.has_value());
    // The expected share is rebuilt from the public steps that lead to it: stretch, cut patches,
    // score. The limit of 70 is the model's own and is not reached by twelve stars.
    const auto scores = scorer.Score(
        CnnScorer::ExtractPatches(CnnScorer::NormalizeFrame(field.Image), 120, 120, field.Stars, 8, 70));
    int bad = 0;
    for (float s : scores) bad += s > 0.5f;
    // The share is stored to three decimals: 5 bad patches of 12 would give 416.67, rounded to
    // 417, hence 0.417.
    EXPECT_NEAR(*result.CnnBadFraction, std::nearbyint(1000.0 * bad / 12) / 1000, 1e-12);

    // Without stars there is nothing to score. The share stays unset, since a 0 would read as a
    // frame whose patches were all found good.
    FrameResult empty;
    scorer.ScoreFrame(field.Image, empty);
    EXPECT_EQ(empty.CnnPatches, 0);
    EXPECT_EQ(empty.CnnVerdict, "unknown");
    EXPECT_FALSE(empty.CnnBadFraction.has_value());
}

TEST_F(CnnScorerTest, BadModelsAndSettingsFailAtConstruction) {
    ASSERT_TRUE(ready_);
    EXPECT_THROW(CnnScorer((dir_ / "missing.onnx").string()), Error);
    const fs::path other = dir_ / "broken";
    fs::create_directories(other);
    // The file exists but cannot be parsed, unlike the path above, which does not exist.
    std::ofstream(other / "model.onnx") << "not a model";
    EXPECT_THROW(CnnScorer((other / "model.onnx").string()), Error);

    const fs::path typed = dir_ / "typed";
    fs::create_directories(typed);
    // A valid model is placed beside each faulty model.json, so the exceptions below can only come
    // from the settings.
    fs::copy_file(Model(), typed / "model.onnx", fs::copy_options::overwrite_existing);
    std::ofstream(typed / "model.json") << R"({"patch_size": "eight"})";
    EXPECT_THROW(CnnScorer((typed / "model.onnx").string()), FormatError);
    // The type is right this time and the value fits a 32-bit integer, so it is the size itself
    // that must be refused.
    std::ofstream(typed / "model.json") << R"({"patch_size": 1000000000})";
    EXPECT_THROW(CnnScorer((typed / "model.onnx").string()), FormatError);
    // Opening the stream truncates the previous settings. Keys left out fall back to their
    // defaults, here a patch side of 128. The copied graph still takes 8 × 8 patches, so this
    // scorer is asked for its settings and not for scores.
    std::ofstream(typed / "model.json") << R"({"max_patches": 50})";
    const CnnScorer partial((typed / "model.onnx").string());
    EXPECT_EQ(partial.PatchSize(), 128);
    EXPECT_EQ(partial.MaxPatches(), 50);
    EXPECT_EQ(partial.BadThreshold(), 0.5);
    EXPECT_EQ(partial.ModelName(), "typed");
}

// Each frame has 851 pixels, so the 99.9th percentile lies at sorted position 849.15. In "hot"
// that is between the two hot pixels: 45000 + 0.15 × 15000 = 47250, which becomes the white level,
// and the pixel at 60000 clips to 1. In "noise" the top percentile is lower than ten times the
// median's distance above the dark level, so that distance sets white.
TEST_F(CnnScorerTest, TheStretchFollowsPercentilesAndAsinh) {
    ASSERT_TRUE(ready_);
    for (const char* name : {"hot", "noise"}) {
        SCOPED_TRACE(name);
        FitsImage image;
        // The script's shape (23, 37) is rows first, and its samples are stored row by row.
        image.Width = 37;
        image.Height = 23;
        image.Pixels = ReadFloats(dir_ / (std::string(name) + ".bin"));
        const std::vector<float> expected = ReadFloats(dir_ / (std::string(name) + ".stretched.bin"));
        const std::vector<float> out = CnnScorer::NormalizeFrame(image);
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], expected[i], 1e-5) << i;
    }
}

// Frames of 64 × 64 dark pixels with four stars; `lit` of them sit on a 3 × 3 block of light.
FitsImage FrameWithLitStars(int lit, std::vector<Star>& stars) {
    FitsImage image;
    image.Width = 64;
    image.Height = 64;
    image.Pixels.assign(64 * 64, 0.0f);
    // Callers pass the star list of their own result, which must hold these four stars and no
    // others.
    stars.clear();
    for (int i = 0; i < 4; ++i) {
        Star s;
        // The stars stand at x = 8, 22, 36 and 50. Patches of side 8 around them do not overlap,
        // so a block of light counts in one patch. Its nine pixels are also enough of the 4096 for
        // the 99.9th percentile to reach the light, which therefore stretches to about 1.
        s.X = 8 + 14 * i;
        s.Y = 30;
        s.Flux = 100 - i;
        stars.push_back(s);
        if (i < lit)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) image.Pixels[size_t(30 + dy) * 64 + size_t(s.X + dx)] = 1000;
    }
    return image;
}

// For "brightnet" a lit patch has the bad logit 3 channels × 9 pixels − 0.5 = 26.5, and a dark one
// −0.5. Exactly the lit patches therefore score above one half.
TEST_F(CnnScorerTest, TheVerdictAtItsEdges) {
    ASSERT_TRUE(ready_);
    struct Case {
        const char* Model;
        int Lit;
        double Fraction;
        const char* Verdict;
    };
    const Case cases[] = {
        {"evennet", 4, 0, "good"},             // a score of exactly one half is not bad
        {"brightnet", 0, 0, "good"},
        {"brightnet", 2, 0.5, "good"},         // a share equal to the threshold is not above it
        {"brightnet", 3, 0.75, "bad"},
        {"brightnet_strict", 2, 0.5, "bad"},   // the threshold from model.json
        {"brightnet_strict", 1, 0.25, "good"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Model) + " " + std::to_string(c.Lit));
        const CnnScorer scorer((dir_ / c.Model / "model.onnx").string());
        FrameResult result;
        // This call also fills result.Stars, so it has to come before ScoreFrame.
        const FitsImage image = FrameWithLitStars(c.Lit, result.Stars);
        scorer.ScoreFrame(image, result);
        EXPECT_EQ(result.CnnPatches, 4);
        EXPECT_EQ(result.CnnModel, c.Model);
        ASSERT_TRUE(result.CnnBadFraction.has_value());
        // Quarters survive rounding to three decimals unchanged, so an exact comparison holds.
        EXPECT_EQ(*result.CnnBadFraction, c.Fraction);
        EXPECT_EQ(result.CnnVerdict, c.Verdict);
    }
    // Every patch scores one half: the mean is one half, with no patch counted bad.
    const CnnScorer even((dir_ / "evennet" / "model.onnx").string());
    FrameResult result;
    // Both arguments refer to the same result. The frame is built, and the stars filled in, before
    // the body of ScoreFrame runs.
    even.ScoreFrame(FrameWithLitStars(1, result.Stars), result);
    ASSERT_TRUE(result.CnnMeanBadProb.has_value());
    EXPECT_EQ(*result.CnnMeanBadProb, 0.5);
    // A dark patch scores 1 / (1 + e^0.5) and a lit one nearly 1: the mean of three of each kind
    // and one lit, to three decimals.
    const CnnScorer bright((dir_ / "brightnet" / "model.onnx").string());
    FrameResult mixed;
    bright.ScoreFrame(FrameWithLitStars(1, mixed.Stars), mixed);
    ASSERT_TRUE(mixed.CnnMeanBadProb.has_value());
    // In numbers: (3 × 0.3775 + 1) / 4 = 0.5332, stored as 0.533.
    EXPECT_NEAR(*mixed.CnnMeanBadProb, std::nearbyint(1000 * (3 / (1 + std::exp(0.5)) + 1) / 4) / 1000, 1e-12);
}

TEST(CnnPatchTest, PatchesStayInsideTheFrameAndFollowFlux) {
    const int w = 300, h = 300;
    std::vector<float> frame(size_t(w) * h);
    // Neighbouring pixels differ, and so do pixels one row apart, so a patch cut at a slightly
    // wrong offset shows up in the comparisons below.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = float(i % 997) / 997.0f;
    struct Case {
        double X, Y;
        bool Used;
    };
    // With a half side of 64 the rounded centre must lie from 64 to 235. At 236 the sum 236 + 64
    // reaches the frame's size of 300 and the star is skipped. Positions are rounded to the
    // nearest pixel first: 63.4 becomes 63 and fails, 63.6 becomes 64 and passes.
    const Case cases[] = {{63, 150, false}, {64, 150, true},  {63.4, 150, false}, {63.6, 150, true},
                          {235, 150, true}, {236, 150, false}, {150, 63, false},  {150, 236, false}};
    for (const Case& c : cases) {
        Star s;
        s.X = c.X;
        s.Y = c.Y;
        const auto patches = CnnScorer::ExtractPatches(frame, w, h, std::vector<Star>{s}, 128, 200);
        EXPECT_EQ(patches.size(), c.Used ? 1u : 0u) << c.X << "," << c.Y;
    }
    // Brightest first; the first row of a patch starts at (cx − 64, cy − 64).
    std::vector<Star> stars(3);
    stars[0].X = 100, stars[0].Y = 100, stars[0].Flux = 1;
    stars[1].X = 150, stars[1].Y = 120, stars[1].Flux = 5;
    stars[2].X = 200, stars[2].Y = 200, stars[2].Flux = 3;
    // The limit of two drops the faintest star, although it is first in the list.
    const auto patches = CnnScorer::ExtractPatches(frame, w, h, stars, 128, 2);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0][0], frame[size_t(120 - 64) * w + (150 - 64)]);
    EXPECT_EQ(patches[1][0], frame[size_t(200 - 64) * w + (200 - 64)]);
    // Sample 129 is row 1, column 1 of a patch 128 wide, which checks the patch's row stride as
    // well as its origin.
    EXPECT_EQ(patches[1][129], frame[size_t(200 - 63) * w + (200 - 63)]);
}

// An undefined pixel would hand the network an undefined input: it shows as black instead.
TEST(CnnPatchTest, AnUndefinedPixelNormalisesToBlack) {
    SyntheticField field(40, 30, 500, 20);
    field.Image.Pixels[17] = std::numeric_limits<float>::quiet_NaN();
    const auto out = CnnScorer::NormalizeFrame(field.Image);
    ASSERT_EQ(out.size(), 1200u);
    EXPECT_EQ(out[17], 0.0f);
    // Both comparisons are false for a NaN, so this also catches an undefined pixel that spoiled
    // the percentiles and so the whole frame.
    for (float v : out) EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
}

// Black and white levels coincide here, the case where a plain division by their difference would
// be 0 / 0.
TEST(CnnPatchTest, FlatFrameNormalisesToZero) {
    SyntheticField flat(50, 40, 123, 0);
    const auto out = CnnScorer::NormalizeFrame(flat.Image);
    ASSERT_EQ(out.size(), 2000u);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(CnnScorer::NormalizeFrame(NoImage()).empty());
}

}  // namespace
}  // namespace halvora::engine
