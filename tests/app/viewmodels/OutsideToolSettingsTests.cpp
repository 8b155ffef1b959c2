// The outside-tool rows of the settings window with stand-in programs: RC-Astro's licensed tools,
// GraXpert's version, StarNet2's licence acceptance, the tool choices, and programs that hang.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <QTest>

#include "base/AppSettings.h"
#include "core/AtomicFile.h"
#include "support/StandInPrograms.h"
#include "engine/edit/tools/OutsideRun.h"
#include "engine/edit/tools/StarNetAstro.h"
#include "viewmodels/StarNetAstroSetting.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using orvella::testsupport::InstallStandIn;

class OutsideToolSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // The counter gives a fresh directory per test, such as tools-1 and then tools-2, so a
        // mode file or licence text left by one test cannot reach the next.
        root_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("tools-" + std::to_string(++runs_));
        fs::create_directories(root_ / "control");
        ::setenv("STANDIN_CONTROL", (root_ / "control").c_str(), 1);
        AppSettings& s = AppSettings::Current();
        s.RcAstroPath = InstallStandIn(root_ / "rc" / "rc-astro").string();
        s.GraXpertPath = InstallStandIn(root_ / "gx" / "GraXpert").string();
        s.StarNetPath = InstallStandIn(root_ / "sn" / "starnet2").string();
        // Nothing creates this folder, so DeepSNR stays missing; the end of the StarNet test
        // relies on that for its "Not found: " text.
        s.DeepSnrPath = (root_ / "nowhere" / "deepsnr").string();
        // The acceptance test stores a fingerprint in the shared settings, so the list is emptied
        // before each test.
        s.AcceptedLicences = {};
        s.StarRemoval = "auto";
        // An ofstream does not create folders, so this has to follow the starnet2 install above.
        std::ofstream(root_ / "sn" / "LICENSE.txt") << "StarNet2 licence\nUse it kindly.\n";
        ProbeLimit::Set(-1ms);
    }
    void TearDown() override {
        ProbeLimit::Set(-1ms);
        // SetUp does not touch this limit, so without this line the 300 ms left by the hanging
        // test would cut short the queries of later tests.
        engine::edit::outside::SetQueryTimeOut(30s);
    }
    // Replaces the earlier mode of that role. The temporary stream closes at the end of the
    // statement, so the file is complete before the next refresh starts a program.
    void Mode(const std::string& role, const std::string& mode) {
        std::ofstream(root_ / "control" / ("mode-" + role)) << mode;
    }
    // qWaitFor keeps the event loop turning, so work posted back to this thread can run while the
    // test waits. A failed ASSERT here returns from this helper only; the test goes on with the
    // failure recorded.
    static void Finish(const Async& road) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return road.Future.isFinished(); }, 30000));
    }
    fs::path root_;
    // Static because gtest builds a new fixture object for each test; a plain member would start
    // at 0 every time.
    static inline int runs_ = 0;
};

TEST_F(OutsideToolSettingsTest, RcAstroListsEachToolAndWhetherItIsLicensed) {
    OutsideToolSettings tools(AppSettings::Current());
    // Before the first refresh the row shows a placeholder, not the path.
    EXPECT_EQ(tools.RcAstroText(), QStringLiteral("Looking…"));
    Finish(tools.RefreshRcAstroAsync());
    EXPECT_TRUE(tools.RcAstroIsCustom());
    EXPECT_EQ(tools.RcAstroText(), QString::fromStdString(*AppSettings::Current().RcAstroPath));
    // The note is one string with an entry per tool. Searching for ": licensed" with its colon
    // does not match ": not licensed", so the counts 2 and 1 add up to the three entries.
    const QStringList parts = tools.RcAstroNote().split(QStringLiteral(" · "));
    ASSERT_EQ(parts.size(), 3) << tools.RcAstroNote().toStdString();
    EXPECT_EQ(parts.filter(QStringLiteral(": licensed")).size(), 2);
    EXPECT_EQ(parts.filter(QStringLiteral(": not licensed")).size(), 1);
    EXPECT_TRUE(parts.contains(QStringLiteral("StarXTerminator: not licensed")));
    // The program lists NoiseXTerminator by its key only: the note names the tool.
    EXPECT_TRUE(parts.contains(QStringLiteral("NoiseXTerminator: licensed"))) << tools.RcAstroNote().toStdString();
    EXPECT_TRUE(parts.filter(QStringLiteral("nxt")).isEmpty()) << tools.RcAstroNote().toStdString();
}

TEST_F(OutsideToolSettingsTest, GarbledAnswersAndRemovedProgramsSaySo) {
    OutsideToolSettings tools(AppSettings::Current());
    Mode("rc-astro", "garbage");
    Finish(tools.RefreshRcAstroAsync());
    EXPECT_EQ(tools.RcAstroNote(), QStringLiteral("Could not ask the program which tools are licensed."));

    const QString gone = QString::fromStdString((root_ / "removed" / "rc-astro").string());
    // A chosen path that leads nowhere is still kept as the custom choice; only the text tells
    // that the program is missing.
    Finish(tools.SetRcAstroPathAsync(gone));
    EXPECT_EQ(tools.RcAstroText(), QStringLiteral("Not found: ") + gone);
    EXPECT_TRUE(tools.RcAstroIsCustom());
    Finish(tools.SetRcAstroPathAsync(std::nullopt));
    EXPECT_FALSE(tools.RcAstroIsCustom());
    // Clearing the path stores an empty string, not null: a null value would come out as "?" here.
    EXPECT_EQ(AppSettings::Current().RcAstroPath.value_or("?"), "");

    Mode("graxpert", "noversion");
    Finish(tools.RefreshGraXpertAsync());
    EXPECT_EQ(tools.GraXpertNote(), QStringLiteral("Found, but it did not say which version it is."));
    Mode("graxpert", "ok");
    Finish(tools.RefreshGraXpertAsync());
    EXPECT_EQ(tools.GraXpertNote(), QStringLiteral("GraXpert 3.0.2"));
}

TEST_F(OutsideToolSettingsTest, AHangingProgramEndsInANoteNeverStuck) {
    engine::edit::outside::SetQueryTimeOut(60s);  // the query itself would wait a minute
    // The probe limit is the shorter one, 400 ms against 60 s, so it ends the refresh and its
    // length appears in the note as 0.4 seconds. Finish waits 30 s at most, so the query's own
    // minute would fail the test.
    ProbeLimit::Set(400ms);
    OutsideToolSettings tools(AppSettings::Current());
    Mode("rc-astro", "sleep");
    Finish(tools.RefreshRcAstroAsync());
    EXPECT_EQ(tools.RcAstroNote().toStdString(),
              "Could not ask the program which tools are licensed: rc-astro did not answer within 0.4 seconds.");

    // The query's own limit: the program is stopped and the probe says it could not ask.
    engine::edit::outside::SetQueryTimeOut(300ms);
    ProbeLimit::Set(-1ms);
    Finish(tools.RefreshRcAstroAsync());
    EXPECT_EQ(tools.RcAstroNote(), QStringLiteral("Could not ask the program which tools are licensed."));
}

TEST_F(OutsideToolSettingsTest, StarNetAsksForItsLicenceUntilAccepted) {
    OutsideToolSettings tools(AppSettings::Current());
    StarNetAstroSetting* starNet = tools.SettingOf(QStringLiteral("StarNet"));
    // An unknown name falls back to the StarNet setting; comparing pointers shows it is the same
    // object.
    EXPECT_EQ(tools.SettingOf(QStringLiteral("anything")), starNet);
    EXPECT_EQ(tools.SettingOf(QStringLiteral("DeepSnr")), tools.DeepSnrSetting());
    EXPECT_EQ(starNet->Heading(), QStringLiteral("StarNet2 · star removal"));
    EXPECT_EQ(tools.DeepSnrSetting()->Heading(), QStringLiteral("DeepSNR · noise reduction"));

    Finish(starNet->RefreshAsync());
    EXPECT_TRUE(starNet->NeedsAcceptance());
    EXPECT_EQ(starNet->Note(), QStringLiteral("StarNet2 2.0.1. Read and accept its license to use it."));
    EXPECT_TRUE(starNet->LicenceText().contains(QStringLiteral("Use it kindly.")));

    Finish(starNet->AcceptAsync());
    EXPECT_FALSE(starNet->NeedsAcceptance());
    EXPECT_EQ(starNet->Note(), QStringLiteral("StarNet2 2.0.1 · license accepted"));
    const NullableString* stored = AppSettings::Current().AcceptedLicences.Find("starnet2");
    // The pointer covers a missing key and the inner check a null value; both must hold before the
    // double dereference below.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(**stored, engine::edit::StarNetAstro::StarNet.Fingerprint(root_ / "sn" / "starnet2"));

    // A changed licence text asks again.
    std::ofstream(root_ / "sn" / "LICENSE.txt") << "New terms.\n";
    // The new text is noticed by a refresh, which compares it with the accepted fingerprint.
    Finish(starNet->RefreshAsync());
    EXPECT_TRUE(starNet->NeedsAcceptance());

    // Without a licence file the text points to the makers.
    fs::remove(root_ / "sn" / "LICENSE.txt");
    EXPECT_TRUE(starNet->LicenceText().startsWith(QStringLiteral("StarNet2 came without its license file. Read the license at ")));

    Finish(tools.DeepSnrSetting()->RefreshAsync());
    EXPECT_TRUE(tools.DeepSnrSetting()->Text().startsWith(QStringLiteral("Not found: ")));
    EXPECT_TRUE(tools.DeepSnrSetting()->Note().startsWith(QStringLiteral("Free, from https://")));
    EXPECT_TRUE(tools.DeepSnrSetting()->LicenceText().isEmpty());
}

TEST_F(OutsideToolSettingsTest, ToolChoicesAreSavedAsText) {
    OutsideToolSettings tools(AppSettings::Current());
    EXPECT_EQ(tools.StarRemovalIndex(), 0);
    tools.SetStarRemovalIndex(2);
    EXPECT_EQ(AppSettings::Current().StarRemoval.value_or(""), "starnetastro");
    // Written past the view model, so a save would overwrite the marker. Index -1 must also leave
    // the current choice at 2, or the call after it would count as a change and save.
    AppSettings::Current().StarRemoval = "marker";
    tools.SetStarRemovalIndex(-1);
    tools.SetStarRemovalIndex(2);
    EXPECT_EQ(AppSettings::Current().StarRemoval.value_or(""), "marker");  // nothing saved
    tools.SetStarRemovalIndex(1);
    EXPECT_EQ(AppSettings::Current().StarRemoval.value_or(""), "rcastro");
    tools.SetStarRemovalIndex(0);
    EXPECT_EQ(AppSettings::Current().StarRemoval.value_or(""), "auto");
}

}  // namespace
}  // namespace halvora::app
