// Which programs the editor's outside-tool steps use, and what the Tools tab says about them.
#include <gtest/gtest.h>

#include <QTest>

#include <stdexcept>

#include "EditorFixtures.h"
#include "app/edit/ToolDiscovery.h"
#include "engine/edit/tools/StandIns.h"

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

TEST(ToolDiscovery, RcAstroFoundWithoutAToolListSharpensWithTheBuiltInMethod) {
    ToolFacts f = Nothing();
    f.RcFound = true;
    const ToolChoice c = ChooseTools(f);
    EXPECT_TRUE(c.BlurAvailable);
    EXPECT_TRUE(c.BlurIsBuiltIn);
    EXPECT_EQ(c.BlurToolNote, QStringLiteral("BlurXTerminator is not licensed on this computer. Using Orvella's own "
                                             "deconvolution (Richardson-Lucy, the blur measured from the stars)."));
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

// ---- The editor's discovery on the stand-in programs ------------------------------------------

using engine::edit::StarNetAstro;

class DiscoveryOnStandIns : public standins::World {
protected:
    // Installs an alternative program on PATH and accepts it, as the settings window does.
    void InstallAccepted(const StarNetAstro& program) {
        const auto path = Install(Bin / program.ExecutableName);
        program.SetAcceptedFingerprint(program.Fingerprint(path));
    }
};

struct DiscoveryRow {
    const char* name;
    bool rcAstro;
    const char* rcMode;
    bool starNet;
    bool deepSnr;
    QString blurBadge, blurNote, denoiseBadge, denoiseNote, starBadge, starNote;
    bool canUnscreen, full;
};

TEST_F(DiscoveryOnStandIns, BadgesNotesUnscreenAndFullFollowWhatIsInstalled) {
    const QString builtIn = QStringLiteral("Built-in");
    const QString noDenoise =
        QStringLiteral("NoiseXTerminator and DeepSNR are not set up; using Orvella's own wavelet noise reduction.");
    const std::vector<DiscoveryRow> rows = {
        {"nothing", false, "ok", false, false, builtIn,
         QStringLiteral("BlurXTerminator is not installed.") + kOwnDeconvolution, builtIn, noDenoise,
         QStringLiteral("Unavailable"), kStarsMissing, false, true},
        // The stand-in lists StarXTerminator with an expired licence.
        {"RC-Astro without a BlurXTerminator licence", true, "nobxt", false, false, builtIn,
         QStringLiteral("BlurXTerminator is not licensed on this computer.") + kOwnDeconvolution,
         QStringLiteral("NoiseXTerminator"), QString(), QStringLiteral("Unavailable"), kStarsMissing, false, true},
        {"RC-Astro licensed for sharpening", true, "ok", false, false, QStringLiteral("BlurXTerminator"), QString(),
         QStringLiteral("NoiseXTerminator"), QString(), QStringLiteral("Unavailable"), kStarsMissing, false, true},
        {"StarNet2", false, "ok", true, false, builtIn,
         QStringLiteral("BlurXTerminator is not installed.") + kOwnDeconvolution, builtIn, noDenoise,
         QStringLiteral("StarNet2"), QString(), false, true},
        {"DeepSNR", false, "ok", false, true, builtIn,
         QStringLiteral("BlurXTerminator is not installed.") + kOwnDeconvolution, QStringLiteral("DeepSNR"), QString(),
         QStringLiteral("Unavailable"), kStarsMissing, false, false},
    };
    for (const DiscoveryRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(Bin);
        std::filesystem::create_directories(Bin);
        for (const StarNetAstro* s : {&StarNetAstro::StarNet, &StarNetAstro::DeepSnr}) s->SetAcceptedFingerprint({});
        engine::edit::ToolRouting::SetTools(nullptr);
        if (row.rcAstro) {
            Install(Bin / "rc-astro");
            Mode("rc-astro", row.rcMode);
        }
        if (row.starNet) InstallAccepted(StarNetAstro::StarNet);
        if (row.deepSnr) InstallAccepted(StarNetAstro::DeepSnr);

        EditorViewModel vm(testing::SourceOf(3, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.BlurAvailable(); }, 20000));
        EXPECT_TRUE(vm.DenoiseAvailable());
        EXPECT_EQ(vm.BlurToolBadge(), row.blurBadge);
        EXPECT_EQ(vm.BlurToolNote(), row.blurNote);
        EXPECT_EQ(vm.DenoiseToolBadge(), row.denoiseBadge);
        EXPECT_EQ(vm.DenoiseToolNote(), row.denoiseNote);
        EXPECT_EQ(vm.StarToolBadge(), row.starBadge);
        EXPECT_EQ(vm.StarToolNote(), row.starNote);
        EXPECT_EQ(vm.CanUnscreen(), row.canUnscreen);
        EXPECT_EQ(vm.Denoise()->Full(), row.full);
    }
}

TEST_F(DiscoveryOnStandIns, StarXTerminatorLicensedCanUnscreen) {
    Install(Bin / "rc-astro");
    // Star removal chosen as RC-Astro's, whatever its listed licence says about it.
    engine::edit::ToolRouting::SetTools(std::make_shared<const std::vector<engine::edit::RcTool>>(
        std::vector<engine::edit::RcTool>{{"sxt", "StarXTerminator", true, {}}}));
    const ToolChoice c = ChooseTools(AskToolRouting([] {}));
    EXPECT_TRUE(c.StarToolAvailable);
    EXPECT_TRUE(c.CanUnscreen);
    EXPECT_EQ(c.StarToolName, QStringLiteral("StarXTerminator"));
}

TEST_F(DiscoveryOnStandIns, AFailedRefreshCountsAsNoOutsideToolsAndStillFinishes) {
    Install(Bin / "rc-astro");
    const ToolChoice c =
        ChooseTools(AskToolRouting([] { throw std::runtime_error("rc-astro could not be started"); }));
    EXPECT_TRUE(c.BlurAvailable);
    EXPECT_TRUE(c.DenoiseAvailable);
    EXPECT_TRUE(c.BlurIsBuiltIn);
    EXPECT_TRUE(c.DenoiseIsBuiltIn);
    EXPECT_FALSE(c.StarToolAvailable);
    EXPECT_EQ(c.StarToolNote, kStarsMissing);
    EXPECT_EQ(c.DenoiseToolName, QStringLiteral("Orvella wavelet (built-in)"));
}

}  // namespace
}  // namespace halvora::app
