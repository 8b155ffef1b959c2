// Gradient options (GraXpert arguments, summary, printed form) and the one removal entry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "core/NumberFormat.h"
#include "engine/edit/Gradients.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"

using namespace halvora::engine;
using namespace halvora::engine::edit;
using Args = std::vector<std::string>;

namespace {

// The arguments fill GradientOptions by position, so their order must match that of its members.
// The calls below pass bare literals: the first flag is divide, the last two are local and
// autoSkip.
GradientOptions Options(GradientMethod method, bool divide, double smoothing, int degree, double smoothness,
                        bool local, bool autoSkip) {
    return GradientOptions{method, divide, smoothing, degree, smoothness, local, autoSkip};
}

// Uninstalls the outside tool when a test ends, whatever it installed.
struct ToolGuard {
    // The tool is state shared by the whole process, so one left installed would reach later
    // tests. A destructor also clears it when a FAIL or an exception leaves the test early.
    ~ToolGuard() { stacking::MosaicStitcher::InstallOutsideGradientTool({}); }
};

// Builds one row-major plane, a tilted sky with noise of sigma 1. For 128 × 32 the level runs from
// 200 at the origin to 200 + 38.1 − 6.2 = 231.9 in the opposite corner. The fixed seed gives
// repeated calls in one run the same pixels.
stacking::PlaneSet Sky(int w, int h) {
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0, 1);
    std::vector<float> plane(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[size_t(y) * w + x] = 200 + 0.3f * x - 0.2f * y + noise(rng);
    return {plane};
}

}  // namespace

TEST(GradientOptions, ArgumentsForGraXpert) {
    // The AI form carries the smoothing only; degree 2 and smoothness 1 leave no trace in the
    // arguments.
    EXPECT_EQ(Options(GradientMethod::Ai, false, 0.3, 2, 1, false, false).Arguments(),
              (Args{"-interpolation", "AI", "-correction", "Subtraction", "-smoothing", "0.3"}));
    // A smoothing of 1.5 is limited to 1, and whole numbers are written without decimals.
    EXPECT_EQ(Options(GradientMethod::Ai, true, 1.5, 2, 1, false, false).Arguments(),
              (Args{"-interpolation", "AI", "-correction", "Division", "-smoothing", "1"}));
    // The sample-free form drops the smoothing and sends degree and smoothness instead. A
    // smoothness of −2 is raised to 0.
    EXPECT_EQ(Options(GradientMethod::SampleFree, false, 0.3, 5, -2, false, false).Arguments(),
              (Args{"-interpolation", "sample_free", "-correction", "Subtraction", "-sample_free_degree", "5",
                    "-sample_free_smoothness", "0"}));
    // Index 5 is the value after "-sample_free_degree", index 7 the one after
    // "-sample_free_smoothness". A degree of 0 is raised to 1.
    EXPECT_EQ(Options(GradientMethod::SampleFree, false, 0.3, 0, 0.125, false, false).Arguments()[5], "1");
    EXPECT_EQ(Options(GradientMethod::SampleFree, false, 0.3, 9, 0.125, false, false).Arguments()[7], "0.125");
    // Arguments are read by another program, so they keep the decimal point even where the current
    // culture writes a comma. 0.12345 also shows the cut to three decimals.
    core::ScopedCulture german(core::FormatCulture::German());
    EXPECT_EQ(Options(GradientMethod::SampleFree, false, 0.3, 2, 0.12345, false, false).Arguments()[7], "0.123");
    EXPECT_EQ(GradientOptions::F(2.5), "2.5");
}

TEST(GradientOptions, Describe) {
    struct Case {
        GradientOptions options;
        const char* english;
        const char* german;
    };
    // The degree is shown after limiting, and the limit depends on the method: the built-in fit
    // turns 5 into 4 and 0 into 1, while the sample-free fit keeps 5 and turns 9 into 6. The
    // smoothing is shown as given, so 1.5 reads 1.50 here although Arguments() sends 1. Only the
    // decimal sign follows the culture; the words stay English.
    const Case cases[] = {
        {Options(GradientMethod::BuiltIn, false, 0.3, 2, 1, true, true), "Orvella fit, degree 2, RBF spline, subtracted",
         "Orvella fit, degree 2, RBF spline, subtracted"},
        {Options(GradientMethod::BuiltIn, true, 0.3, 5, 1, false, true), "Orvella fit, degree 4, divided",
         "Orvella fit, degree 4, divided"},
        {Options(GradientMethod::BuiltIn, false, 0.3, 0, 1, false, true), "Orvella fit, degree 1, subtracted",
         "Orvella fit, degree 1, subtracted"},
        {Options(GradientMethod::Ai, true, 0.3, 2, 1, false, false), "GraXpert AI, smoothing 0.30, divided",
         "GraXpert AI, smoothing 0,30, divided"},
        {Options(GradientMethod::Ai, false, 1.5, 2, 1, false, false), "GraXpert AI, smoothing 1.50, subtracted",
         "GraXpert AI, smoothing 1,50, subtracted"},
        {Options(GradientMethod::SampleFree, false, 0.3, 9, 1, false, false),
         "GraXpert fit, degree 6, smoothness 1.0, subtracted", "GraXpert fit, degree 6, smoothness 1,0, subtracted"},
        {Options(GradientMethod::SampleFree, false, 0.3, 5, 1, false, false),
         "GraXpert fit, degree 5, smoothness 1.0, subtracted", "GraXpert fit, degree 5, smoothness 1,0, subtracted"},
    };
    for (const Case& k : cases) {
        {
            // The inner block ends the English culture before the German one begins, so the two
            // never overlap.
            core::ScopedCulture english(core::FormatCulture::English());
            EXPECT_EQ(k.options.Describe(), k.english);
        }
        core::ScopedCulture german(core::FormatCulture::German());
        EXPECT_EQ(k.options.Describe(), k.german);
    }
}

TEST(GradientOptions, PrintedFormEqualityAndHash) {
    const auto step = Options(GradientMethod::BuiltIn, false, 0.3, 2, 1, true, true);
    core::ScopedCulture english(core::FormatCulture::English());
    // UsesGraXpert is printed along with the settings, though Options() never sets it: it follows
    // from the method.
    EXPECT_EQ(ToString(step),
              "GradientOptions { Method = BuiltIn, Divide = False, Smoothing = 0.3, Degree = 2, Smoothness = 1, "
              "Local = True, AutoSkipNebula = True, UsesGraXpert = False }");
    // A copy that differs in one flag must be unequal and also print differently.
    auto other = step;
    other.AutoSkipNebula = false;
    EXPECT_NE(step, other);
    EXPECT_NE(ToString(step), ToString(other));
    // NaN is unequal to itself under the plain == of doubles, so a memberwise comparison would
    // fail here. Equality has to treat two NaN smoothings as the same, and the hash has to agree
    // with it.
    const auto ai = Options(GradientMethod::Ai, true, NAN, 2, 1, false, false);
    EXPECT_EQ(ai, Options(GradientMethod::Ai, true, NAN, 2, 1, false, false));
    EXPECT_EQ(Hash(ai), Hash(Options(GradientMethod::Ai, true, NAN, 2, 1, false, false)));
    EXPECT_TRUE(ai.UsesGraXpert());
    EXPECT_NE(ToString(ai).find("Method = Ai, Divide = True, Smoothing = NaN"), std::string::npos) << ToString(ai);
    {
        // Unlike Arguments(), the printed form follows the current culture, so the same step
        // prints 0,3 here.
        core::ScopedCulture german(core::FormatCulture::German());
        EXPECT_NE(ToString(step).find("Smoothing = 0,3,"), std::string::npos);
    }
}

TEST(Gradients, BuiltInRunsTheFitWithTheNebulaGuard) {
    ToolGuard guard;
    // With no tool installed, the call below can only succeed through the built-in fit.
    stacking::MosaicStitcher::InstallOutsideGradientTool({});
    const auto planes = Sky(128, 32);  // 32 × 8 cells of 16 pixels: a small spline system
    std::vector<std::string> texts;
    const auto options = Options(GradientMethod::BuiltIn, false, 0.3, 2, 1, true, true);
    const auto result = Gradients::Remove(planes, 128, 32, options, [&](const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(texts, (std::vector<std::string>{"Fitting the sky…"}));
    // The direct call uses the same settings as the options. Planes and model are compared
    // exactly, so Remove must hand on the fit's result without any further arithmetic.
    const auto direct = GradientFit::Remove(planes, 128, 32, 2, true, false, {}, true);
    EXPECT_EQ(result.Planes, direct.Planes);
    EXPECT_EQ(result.Model, direct.Model);
    std::stop_source source;
    // Stopping before the call makes the outcome independent of timing.
    source.request_stop();
    // The text is reported before the fit starts, and a token that has fired already cancels it.
    texts.clear();
    EXPECT_THROW(Gradients::Remove(planes, 128, 32, options, [&](const std::string& t) { texts.push_back(t); },
                                   source.get_token()),
                 CancelledError);
    EXPECT_EQ(texts, (std::vector<std::string>{"Fitting the sky…"}));
}

TEST(Gradients, GraXpertGoesToTheInstalledTool) {
    ToolGuard guard;
    // Without a tool, a GraXpert method must fail with a message for the user and not fall back to
    // the built-in fit.
    stacking::MosaicStitcher::InstallOutsideGradientTool({});
    const auto planes = Sky(64, 48);
    const auto options = Options(GradientMethod::Ai, false, 0.3, 2, 1, false, false);
    try {
        Gradients::Remove(planes, 64, 48, options);
        // Reached only if nothing was thrown; FAIL then returns from the test at once.
        FAIL() << "no failure without GraXpert";
    } catch (const InvalidOperationError& e) {
        EXPECT_STREQ(e.what(), "GraXpert was not found. Choose it in Settings.");
    }
    int calls = 0;
    stacking::MosaicStitcher::InstallOutsideGradientTool(
        [&](const stacking::PlaneSet& p, int32_t, int32_t, const GradientOptions& o,
            const std::function<void(const std::string&)>& status, std::stop_token) {
            ++calls;
            EXPECT_EQ(o, options);
            // The status callback may be empty, and calling an empty std::function throws.
            if (status) status("Finding the gradient (GraXpert)…");
            // The input comes back as both planes and model, so the comparison below shows that
            // Remove returns the tool's planes unchanged.
            return GradientResult{p, p};
        });
    std::vector<std::string> texts;
    const auto result = Gradients::Remove(planes, 64, 48, options, [&](const std::string& t) { texts.push_back(t); });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.Planes, planes);
    // The only text is the tool's own: Remove adds none for this method, whereas it reports one
    // for the built-in fit.
    EXPECT_EQ(texts, (std::vector<std::string>{"Finding the gradient (GraXpert)…"}));
}
