// Which programs the editor's outside-tool steps use, and what the Tools tab says about them.
#include <gtest/gtest.h>

#include "app/edit/ToolDiscovery.h"

namespace halvora::app {
namespace {

const QString kStarsMissing =
    QStringLiteral("Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.");
const QString kOwnDeconvolution =
    QStringLiteral(" Using Orvella's own deconvolution (Richardson-Lucy, the blur measured from the stars).");

ToolFacts Nothing() {
    ToolFacts f;
    f.StarToolName = QStringLiteral("StarXTerminator");
    f.DenoiseName = QStringLiteral("NoiseXTerminator");
    f.StarsMissing = kStarsMissing;
    return f;
}

TEST(ToolDiscovery, WithNothingInstalledSharpeningAndNoiseUseTheBuiltInsAndStarsAreUnavailable) {
    const ToolChoice c = ChooseTools(Nothing());
    EXPECT_TRUE(c.BlurAvailable);
    EXPECT_TRUE(c.DenoiseAvailable);
    EXPECT_FALSE(c.StarToolAvailable);
    EXPECT_TRUE(c.BlurIsBuiltIn);
    EXPECT_TRUE(c.DenoiseIsBuiltIn);
    EXPECT_FALSE(c.CanUnscreen);
    EXPECT_TRUE(c.DenoiseFull);
    EXPECT_EQ(c.BlurToolNote, QStringLiteral("BlurXTerminator is not installed.") + kOwnDeconvolution);
    EXPECT_EQ(c.StarToolNote, kStarsMissing);
    EXPECT_EQ(c.DenoiseToolName, QStringLiteral("Orvella wavelet (built-in)"));
    EXPECT_EQ(c.DenoiseToolNote,
              QStringLiteral("NoiseXTerminator and DeepSNR are not set up; using Orvella's own wavelet noise reduction."));
}

TEST(ToolDiscovery, RcAstroWithoutABlurXTerminatorLicence) {
    ToolFacts f = Nothing();
    f.RcFound = true;
    f.RcToolsKnown = true;
    f.StarsCanRun = true;
    f.DenoiseCanRun = true;
    const ToolChoice c = ChooseTools(f);
    EXPECT_TRUE(c.BlurIsBuiltIn);
    EXPECT_TRUE(c.BlurAvailable);
    EXPECT_EQ(c.BlurToolNote, QStringLiteral("BlurXTerminator is not licensed on this computer.") + kOwnDeconvolution);
    EXPECT_TRUE(c.StarToolAvailable);
    EXPECT_TRUE(c.CanUnscreen);
    EXPECT_EQ(c.StarToolName, QStringLiteral("StarXTerminator"));
    EXPECT_EQ(c.StarToolNote, QString());
    EXPECT_FALSE(c.DenoiseIsBuiltIn);
    EXPECT_EQ(c.DenoiseToolName, QStringLiteral("NoiseXTerminator"));
    EXPECT_TRUE(c.DenoiseFull);
    EXPECT_EQ(c.DenoiseToolNote, QString());
}

TEST(ToolDiscovery, RcAstroFoundWithoutAToolListGivesNoReasonAndBlurXTerminator) {
    ToolFacts f = Nothing();
    f.RcFound = true;
    const ToolChoice c = ChooseTools(f);
    EXPECT_TRUE(c.BlurAvailable);
    EXPECT_FALSE(c.BlurIsBuiltIn);
    EXPECT_EQ(c.BlurToolNote, QString());
}

TEST(ToolDiscovery, StarNet2RoutedForStarsCannotUnscreen) {
    ToolFacts f = Nothing();
    f.StarsCanRun = true;
    f.StarsRouted = true;
    f.StarToolName = QStringLiteral("StarNet2");
    const ToolChoice c = ChooseTools(f);
    EXPECT_TRUE(c.StarToolAvailable);
    EXPECT_EQ(c.StarToolName, QStringLiteral("StarNet2"));
    EXPECT_FALSE(c.CanUnscreen);
}

TEST(ToolDiscovery, DeepSnrRoutedForNoiseIsNotFull) {
    ToolFacts f = Nothing();
    f.DenoiseCanRun = true;
    f.DenoiseRouted = true;
    f.DenoiseName = QStringLiteral("DeepSNR");
    const ToolChoice c = ChooseTools(f);
    EXPECT_EQ(c.DenoiseToolName, QStringLiteral("DeepSNR"));
    EXPECT_FALSE(c.DenoiseIsBuiltIn);
    EXPECT_FALSE(c.DenoiseFull);
    EXPECT_EQ(c.DenoiseToolNote, QString());
    // A routed alternative that is not ready leaves the built-in, which does the full job.
    f.DenoiseCanRun = false;
    EXPECT_TRUE(ChooseTools(f).DenoiseFull);
    EXPECT_TRUE(ChooseTools(f).DenoiseIsBuiltIn);
}

}  // namespace
}  // namespace halvora::app
