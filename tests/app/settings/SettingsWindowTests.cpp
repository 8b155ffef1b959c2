// The settings window over a real main view model: every switch is in app.json the moment it
// changes, the temporary folder refuses a folder it cannot write, Escape closes, the interface
// size rescales the window, and the licence window stores an acceptance only on "I accept".
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QFont>
#include <QFontInfo>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "core/AtomicFile.h"
#include "support/StandInPrograms.h"
#include "settings/SettingsChoices.h"
#include "app/stacking/StackDialogViewModel.h"
#include "shell/TemporaryFolder.h"
#include "stores/ScanCache.h"
#include "stores/StackStore.h"
#include "support/QtTestMain.h"
#include "shell/ShellViewModel.h"
#include "viewmodels/MainModelFactory.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/StarNetAstroSetting.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

// Reads app.json from disk on every call. AppSettings::Current() holds the settings in memory and
// would show a change that was never written, so the tests check saving through this function.
AppSettings Stored() { return AppSettings::LoadFrom(AppSettings::FilePath()); }

using orvella::testsupport::InstallStandIn;

// Gives each test its own folder, a real main view model, the settings choices and a shown window
// bound to both. Tests act through the window's controls or through choices_, then compare three
// places: the control, the view model and the stored file.
class SettingsWindowTest : public testing::Test {
protected:
    // Settings are put in place before the view models and the window are made, so those start
    // from known values. A failed assertion here makes GoogleTest skip the test body, but TearDown
    // still runs.
    void SetUp() override {
        // ORVELLA_TEST_ROOT must be set before the tests run, because the result of getenv goes
        // straight into a path. The counter gives settings-1, settings-2 and so on within one
        // process, so tests do not share files.
        root_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("settings-" + std::to_string(++runs_));
        fs::create_directories(root_ / "control");
        ::setenv("STANDIN_CONTROL", (root_ / "control").c_str(), 1);
        AppSettings& s = AppSettings::Current();
        // StarNet is the one tool given a program to find. The other three paths lead to a folder
        // that is never made, so those tools have nothing to offer a licence for.
        s.StarNetPath = InstallStandIn(root_ / "sn" / "starnet2").string();
        s.DeepSnrPath = (root_ / "nowhere" / "deepsnr").string();
        s.RcAstroPath = (root_ / "nowhere" / "rc-astro").string();
        s.GraXpertPath = (root_ / "nowhere" / "GraXpert").string();
        // Current() is shared by the whole process, so an acceptance stored by one test would
        // otherwise hide the accept button in the next.
        s.AcceptedLicences = {};
        s.TemporaryFolder = std::string();
        // The setting and the folder in force are separate states. Clearing the setting alone
        // would leave an earlier test's folder in use.
        TemporaryFolder::Apply(std::string());
        std::ofstream(root_ / "sn" / "LICENSE.txt") << "StarNet2 licence\nUse it kindly.\n";

        engine_.addImportPath(QStringLiteral("qrc:/"));
        // The window binds the main view model's settings; the test reaches only the shell's part.
        vm_.reset(NewMainViewModel(nullptr));
        choices_ = std::make_unique<SettingsChoices>();
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Orvella/Settings/SettingsWindow.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        // The initial properties are set before the window's bindings are first evaluated, so no
        // binding meets a missing vm or choices.
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("vm"), QVariant::fromValue(static_cast<QObject*>(vm_.get()))},
             {QStringLiteral("choices"), QVariant::fromValue(choices_.get())}});
        // The caller owns the created object, hence the unique_ptr. A root object that is no
        // window casts to null and stops at the next assertion.
        window_.reset(qobject_cast<QQuickWindow*>(made));
        ASSERT_TRUE(window_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The window goes first because its bindings refer to choices_ and vm_. After a SetUp that
    // stopped early some of these are still null, which reset() accepts.
    void TearDown() override {
        window_.reset();
        choices_.reset();
        vm_.reset();
        // The temporary folder belongs to the process and outlives the fixture, so both the
        // setting and the folder in force are put back for later tests.
        AppSettings::Current().TemporaryFolder = std::string();
        TemporaryFolder::Apply(std::string());
    }
    // Searches the window that is current at the time of the call. A pointer it returned is dead
    // once window_ is replaced, so it must be looked up again.
    QObject* Find(const char* name) const { return FindByName(window_->contentItem(), QString::fromLatin1(name)); }
    // Clicks a control through its own signal path, as a pointer click would.
    static void Toggle(QObject* box) {
        // A fatal assertion in a helper leaves only the helper, not the test that called it.
        // Callers that go on to use the pointer assert it themselves.
        ASSERT_TRUE(box);
        // In Qt Quick Controls toggle() changes the checked state, but toggled is emitted only for
        // a user's action. Emitting it by hand runs the handler that a real click would reach.
        QMetaObject::invokeMethod(box, "toggle");
        QMetaObject::invokeMethod(box, "toggled");
    }
    static void Click(QObject* button) {
        ASSERT_TRUE(button);
        // Emits the signal directly, so a hidden or disabled button would respond too. Visibility
        // has to be checked separately where it matters.
        QMetaObject::invokeMethod(button, "clicked");
    }

    fs::path root_;
    // GoogleTest makes a new fixture object for each test, so the count must be static to go on
    // rising.
    static inline int runs_ = 0;
    // Declared ahead of the engine, so it is constructed before any QML is loaded and destroyed
    // after the engine is gone.
    WarningCounter warnings_;
    // Must stay declared before window_: members are destroyed in reverse order, and the engine
    // has to outlive the objects made with it.
    QQmlEngine engine_;
    std::unique_ptr<ShellViewModel> vm_;
    std::unique_ptr<SettingsChoices> choices_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(SettingsWindowTest, OpensWithoutWarningsAndDrawsItsSections) {
    // The text reads "Looking…" until the search for the tool ends. A picture taken sooner could
    // show the section half filled. The further short wait lets the final text be drawn.
    QTRY_VERIFY_WITH_TIMEOUT(choices_->Tools()->StarNetSetting()->Text() != QStringLiteral("Looking…"), 20000);
    QTest::qWait(100);
    const QImage shot = window_->grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Text and section boxes on the dark ground: far more than one colour.
    QSet<QRgb> colours;
    // Every third pixel in each direction is enough, about a ninth of the picture. An empty window
    // would give a single colour.
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    // With ORVELLA_SCREEN_OUT set to a file path the picture is also saved for a person to look
    // at; the result of the test does not depend on it.
    if (const char* out = std::getenv("ORVELLA_SCREEN_OUT")) shot.save(QString::fromLocal8Bit(out));
    // Checked after the window has been made, shown and grabbed, so warnings from all of these
    // steps count.
    EXPECT_EQ(WarningCounter::Count(), 0);
    EXPECT_EQ(window_->title(), QStringLiteral("Orvella · Settings"));
}

TEST_F(SettingsWindowTest, EachSwitchIsInAppJsonAtOnce) {
    // Pairs a box's object name with the setting it must write, so a box wired to a neighbour's
    // setting fails.
    struct Case {
        const char* box;
        std::function<bool(const AppSettings&)> stored;
    };
    const Case cases[] = {
        {"welcomeBox", [](const AppSettings& s) { return s.ShowWelcome; }},
        {"nextStepsBox", [](const AppSettings& s) { return s.ShowNextSteps; }},
        {"loadStoredBox", [](const AppSettings& s) { return s.LoadStoredScansAtStart; }},
        {"metricsBox", [](const AppSettings& s) { return s.CalculateMetrics; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QObject* box = Find(c.box);
        ASSERT_TRUE(box);
        // The starting state is read rather than assumed, so the case holds whatever the default
        // is. Two toggles check both directions and leave the setting as it was.
        const bool before = box->property("checked").toBool();
        Toggle(box);
        EXPECT_EQ(box->property("checked").toBool(), !before);
        EXPECT_EQ(c.stored(Stored()), !before);
        Toggle(box);
        EXPECT_EQ(c.stored(Stored()), before);
    }

    QObject* kept = Find("keptStacksBox");
    ASSERT_TRUE(kept);
    // Emitting activated does not itself move the list's selection. That currentIndex becomes 4
    // below therefore shows the list following the stored number, 30, which is the entry at that
    // index.
    QMetaObject::invokeMethod(kept, "activated", Q_ARG(int, 4));
    EXPECT_EQ(Stored().KeptRecentStacks, 30);
    EXPECT_EQ(kept->property("currentIndex").toInt(), 4);
    // A count not offered leaves the list without a selection.
    choices_->SetKeptRecentStacks(7);
    EXPECT_EQ(kept->property("currentIndex").toInt(), -1);
    EXPECT_EQ(Stored().KeptRecentStacks, 7);
}

// After a restart the stacking boxes show what app.json holds, before any stack dialog has opened.
TEST_F(SettingsWindowTest, TheStackingBoxesOpenWithTheSavedChoices) {
    // The two settings always differ and swap between the cases, so a box that shows a default or
    // the other box's value fails at least once.
    const struct {
        bool BuildUp;
        bool Keep;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.BuildUp);
        AppSettings& s = AppSettings::Current();
        s.ShowBuildUp = c.BuildUp;
        s.KeepStacks = c.Keep;
        s.Save();
        // Confirms the starting point on disk; without it the later checks of the file could pass
        // or fail for the wrong reason.
        ASSERT_EQ(Stored().ShowBuildUp, c.BuildUp);
        // The old window is bound to the old view model and must go before that is replaced. The
        // new one is made after the settings were saved, as it would be after a restart.
        window_.reset();
        vm_.reset(NewMainViewModel(nullptr));
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Orvella/Settings/SettingsWindow.qml")));
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("vm"), QVariant::fromValue(static_cast<QObject*>(vm_.get()))},
             {QStringLiteral("choices"), QVariant::fromValue(choices_.get())}});
        window_.reset(qobject_cast<QQuickWindow*>(made));
        ASSERT_TRUE(window_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QObject* buildUp = Find("buildUpBox");
        QObject* keep = Find("keepStacksBox");
        ASSERT_TRUE(buildUp && keep);
        EXPECT_EQ(buildUp->property("checked").toBool(), c.BuildUp);
        EXPECT_EQ(keep->property("checked").toBool(), c.Keep);
        // Showing them saved nothing: the file holds what it held.
        EXPECT_EQ(Stored().ShowBuildUp, c.BuildUp);
        EXPECT_EQ(Stored().KeepStacks, c.Keep);
        // And a click still saves.
        Toggle(buildUp);
        // The click leaves the opposite value behind, which does no harm: the next round sets and
        // saves both settings again.
        EXPECT_EQ(Stored().ShowBuildUp, !c.BuildUp);
    }
}

TEST_F(SettingsWindowTest, TheFootSaysChangesAreSavedAndWarnsWhenTheyCannotBe) {
    QObject* foot = Find("footerText");
    ASSERT_TRUE(foot);
    EXPECT_EQ(foot->property("text").toString(), QStringLiteral("Changes are saved as you make them."));
    // app.json's folder turned into a file: the write fails and the window says so.
    const fs::path folder = AppSettings::FilePath().parent_path();
    // The real folder is moved aside, not deleted, so that the settings in it return at the end of
    // the test.
    const fs::path aside = folder.string() + ".aside";
    fs::rename(folder, aside);
    // A plain file under the folder's name blocks the path. A folder that was merely missing might
    // simply be made again by the save.
    std::ofstream(folder) << "not a folder";
    // Passing the opposite of the current value guarantees a real change, and so an attempt to
    // save.
    choices_->SetShowNextStepsSetting(!choices_->ShowNextStepsSetting());
    EXPECT_FALSE(choices_->SaveProblem().isEmpty());
    EXPECT_EQ(foot->property("text").toString(), choices_->SaveProblem());
    // The blocking file must go first, since a folder cannot be renamed onto a plain file.
    fs::remove(folder);
    fs::rename(aside, folder);
    // The second flip restores the setting, and its successful save must also clear the earlier
    // problem from the foot.
    choices_->SetShowNextStepsSetting(!choices_->ShowNextStepsSetting());
    EXPECT_TRUE(choices_->SaveProblem().isEmpty());
    EXPECT_EQ(foot->property("text").toString(), QStringLiteral("Changes are saved as you make them."));
}

// The stack dialog offers the same folder: a window left open shows the folder chosen there.
TEST_F(SettingsWindowTest, AFolderChosenInTheStackDialogShowsInTheOpenWindow) {
    // vm_ is held as the shell's part of the view model, so the dialog is fetched by property
    // name. A wrong name or type gives null and stops at the assertion.
    auto* dialog = vm_->property("StackDialog").value<StackDialogViewModel*>();
    ASSERT_TRUE(dialog);
    const fs::path chosen = root_ / "from-the-dialog";
    dialog->SetTemporaryFolder(QString::fromStdString(chosen.string()));
    EXPECT_EQ(choices_->TemporaryFolderText().toStdString(), chosen.string());
    EXPECT_TRUE(choices_->TemporaryFolderIsCustom());
    EXPECT_EQ(Stored().TemporaryFolder.value_or(""), chosen.string());

    // And the other way: the dialog's texts follow a folder chosen in the window.
    QSignalSpy dialogTexts(dialog, &StackDialogViewModel::TemporaryFolderChanged);
    // The spy was attached after the first change, so the count of one belongs to this reset
    // alone.
    choices_->ResetTemporaryFolder();
    EXPECT_EQ(dialogTexts.count(), 1);
    EXPECT_FALSE(dialog->TemporaryFolderIsCustom());
    EXPECT_TRUE(choices_->TemporaryFolderText().endsWith(QStringLiteral(" (the system's)")));
}

TEST_F(SettingsWindowTest, TemporaryFolderTakesOnlyAFolderItCanWrite) {
    QObject* reset = Find("resetTemporary");
    ASSERT_TRUE(reset);
    EXPECT_TRUE(choices_->TemporaryFolderText().endsWith(QStringLiteral(" (the system's)")));
    EXPECT_FALSE(reset->property("visible").toBool());

    // Nothing in the test makes this folder beforehand, so the choice must be accepted for a path
    // that does not exist yet.
    const fs::path good = root_ / "scratch";
    choices_->ChooseTemporaryFolder(QUrl::fromLocalFile(QString::fromStdString(good.string())));
    EXPECT_EQ(choices_->TemporaryFolderText().toStdString(), good.string());
    EXPECT_TRUE(choices_->TemporaryFolderIsCustom());
    EXPECT_TRUE(reset->property("visible").toBool());
    EXPECT_EQ(Stored().TemporaryFolder.value_or(""), good.string());
    // The text shown, the stored setting and the folder in force are checked separately, because
    // any one of them could lag behind the others.
    EXPECT_EQ(TemporaryFolder::Current(), good);
    EXPECT_TRUE(choices_->TemporaryFolderNote().endsWith(QStringLiteral(" GB free")));

    // A plain file is no folder: refused, said, and the folder in force stays.
    const fs::path file = root_ / "a-file";
    std::ofstream(file) << "x";
    choices_->ChooseTemporaryFolder(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    EXPECT_TRUE(choices_->TemporaryFolderProblem().startsWith(QStringLiteral("Cannot use ")));
    EXPECT_TRUE(Find("temporaryProblem")->property("visible").toBool());
    // After the refusal both the file and the folder in force must still name the earlier good
    // choice, not the refused path.
    EXPECT_EQ(Stored().TemporaryFolder.value_or(""), good.string());
    EXPECT_EQ(TemporaryFolder::Current(), good);

    // A choice that is no local file changes nothing.
    choices_->ChooseTemporaryFolder(QUrl(QStringLiteral("https://example.org/x")));
    EXPECT_EQ(Stored().TemporaryFolder.value_or(""), good.string());

    Click(reset);
    EXPECT_FALSE(choices_->TemporaryFolderIsCustom());
    EXPECT_TRUE(choices_->TemporaryFolderProblem().isEmpty());
    EXPECT_EQ(Stored().TemporaryFolder.value_or("unset"), "");
    EXPECT_TRUE(choices_->TemporaryFolderText().endsWith(QStringLiteral(" (the system's)")));
}

TEST_F(SettingsWindowTest, GpuRowAndFitsViewerFollowWhatThisComputerCanDo) {
    // Compared with what the computer reports rather than a fixed answer, so the test holds with
    // or without a GPU.
    EXPECT_EQ(qobject_cast<QQuickItem*>(Find("useGpuBox"))->isVisible(), choices_->HasGpuAccelerator());
    const std::pair<std::optional<std::string>, const char*> labels[] = {
        {std::nullopt, "Use the GPU"}, {std::string(), "Use the GPU"}, {std::string("Radeon 780M"), "Use the GPU (Radeon 780M)"}};
    // A missing name and an empty one give the same plain label, so no empty brackets are ever
    // shown.
    for (const auto& [name, label] : labels) EXPECT_EQ(SettingsChoices::GpuLabelOf(name), QString::fromUtf8(label));

    QObject* fits = Find("fitsViewerBox");
    EXPECT_FALSE(fits->property("enabled").toBool());
    EXPECT_FALSE(fits->property("checked").toBool());
    EXPECT_FALSE(choices_->FitsViewerHelp().isEmpty());
}

TEST_F(SettingsWindowTest, EscapeClosesAndTheInterfaceSizeRescales) {
    auto* scaler = qobject_cast<QQuickItem*>(Find("Scaler"));
    ASSERT_TRUE(scaler);
    vm_->SetUiScale(1.5);
    // The Scaler item is measured before scaling: at 1.5 a window 900 wide must hold an item 600
    // wide. The check is retried because the window's resize may take a few turns of the event
    // loop.
    QTRY_COMPARE(scaler->width() * 1.5, double(window_->width()));
    QObject* scale = Find("uiScaleBox");
    EXPECT_EQ(scale->property("currentIndex").toInt(), 2);
    vm_->SetUiScale(1.1);  // not offered: no selection
    EXPECT_EQ(scale->property("currentIndex").toInt(), -1);
    vm_->SetUiScale(1.0);

    window_->requestActivate();
    // Return is tried first and must leave the window open. After Escape the window is hidden and
    // this check would prove nothing.
    QTest::keyClick(window_.get(), Qt::Key_Return);
    EXPECT_TRUE(window_->isVisible());
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    QTRY_VERIFY(!window_->isVisible());
}

TEST_F(SettingsWindowTest, LicenceIsStoredOnlyWhenAccepted) {
    StarNetAstroSetting* starNet = choices_->Tools()->StarNetSetting();
    // The button can appear only after the tool and its licence have been looked up, so the test
    // waits for that state before it looks at the buttons.
    QTRY_VERIFY_WITH_TIMEOUT(starNet->NeedsAcceptance(), 20000);
    auto* accept = qobject_cast<QQuickItem*>(Find("acceptStarNet"));
    ASSERT_TRUE(accept);
    EXPECT_TRUE(accept->isVisible());
    // DeepSNR's path leads nowhere in this fixture, so there is no licence of its to accept.
    EXPECT_FALSE(qobject_cast<QQuickItem*>(Find("acceptDeepSnr"))->isVisible());

    // Calls the window's QML function, whose argument and result both travel as QVariant. The
    // check inside is an EXPECT because a fatal assertion cannot stand in a lambda that returns a
    // value; callers assert the pointer.
    auto open = [&] {
        QVariant dialog;
        QMetaObject::invokeMethod(window_.get(), "acceptLicence", Q_RETURN_ARG(QVariant, dialog),
                                  Q_ARG(QVariant, QStringLiteral("StarNet")));
        auto* window = qobject_cast<QQuickWindow*>(dialog.value<QObject*>());
        EXPECT_TRUE(window);
        return window;
    };
    // Cancel, Escape and the window's own close control all say no.
    const std::function<void(QQuickWindow*)> declines[] = {
        [](QQuickWindow* d) { QMetaObject::invokeMethod(FindByName(d->contentItem(), "CancelButton"), "clicked"); },
        [](QQuickWindow* d) {
            d->requestActivate();
            QTest::keyClick(d, Qt::Key_Escape);
        },
        [](QQuickWindow* d) { d->close(); },
    };
    // It opens over the middle of the settings window, wherever that stands.
    window_->setPosition(310, 140);
    // Each way of declining closes its dialog, so every round opens a new one.
    for (const auto& decline : declines) {
        QQuickWindow* dialog = open();
        ASSERT_TRUE(dialog);
        // The distance adds the horizontal and vertical offsets, so 2 leaves room for one pixel of
        // rounding on each axis when the sizes are halved.
        EXPECT_LE((dialog->geometry().center() - window_->geometry().center()).manhattanLength(), 2)
            << dialog->x() << "," << dialog->y();
        EXPECT_EQ(dialog->title(), QStringLiteral("StarNet2 license"));
        EXPECT_TRUE(FindByName(dialog->contentItem(), "Body")->property("text").toString().contains("Use it kindly."));
        EXPECT_TRUE(FindByName(dialog->contentItem(), "Intro")->property("text").toString().startsWith(
            "Orvella runs StarNet2 on your pictures as a separate program. StarNet2 is made by "));
        // The licence in a monospaced family, and the window's smallest size.
        const QFont body = FindByName(dialog->contentItem(), "Body")->property("font").value<QFont>();
        // QFontInfo describes the font actually in use, while QFont would only repeat what was
        // asked for, even if that family were not installed.
        EXPECT_TRUE(QFontInfo(body).fixedPitch()) << body.family().toStdString();
        EXPECT_EQ(body.pixelSize(), 12);
        // The paragraph above it at 12.5 px, between whole pixels.
        const QFont intro = FindByName(dialog->contentItem(), "Intro")->property("font").value<QFont>();
        // QFont keeps pixel sizes as whole numbers and returns -1 when the size was given in
        // points. That is how 12.5 px is reached: 9.375 points × 96 / 72 = 12.5.
        EXPECT_EQ(intro.pixelSize(), -1);
        EXPECT_DOUBLE_EQ(intro.pointSizeF() * 96 / 72, 12.5);
        EXPECT_EQ(dialog->minimumSize(), QSize(460, 360));
        decline(dialog);
        // There is no event to wait for when nothing should happen, so a short pause gives a
        // mistaken store time to show itself.
        QTest::qWait(50);
        EXPECT_TRUE(Stored().AcceptedLicences.Find("starnet2") == nullptr);
        EXPECT_TRUE(starNet->NeedsAcceptance());
    }

    QQuickWindow* dialog = open();
    ASSERT_TRUE(dialog);
    QMetaObject::invokeMethod(FindByName(dialog->contentItem(), "AcceptButton"), "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(starNet->Note().endsWith(QStringLiteral(" · license accepted")), 20000);
    EXPECT_FALSE(starNet->NeedsAcceptance());
    // Find returns a pointer into the settings object, so the copy is kept in a variable. A
    // pointer taken from a temporary would dangle after the statement.
    const AppSettings saved = Stored();
    const NullableString* stored = saved.AcceptedLicences.Find("starnet2");
    // Two things are checked: that the entry exists, and that its value is not null.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->size(), 16u);
    EXPECT_FALSE(accept->isVisible());
}

// The temporary stacks beside scans.db: at start the month-old ones and stray files go, and a
// smaller number to keep, chosen here, leaves only that many of the newest; kept stacks stay.
TEST_F(SettingsWindowTest, TemporaryStacksArePrunedAtStartAndWhenTheNumberToKeepChanges) {
    // Twelve is more than the six temporary stacks made below, so at start the number removes
    // nothing and only age can.
    AppSettings::Current().KeptRecentStacks = 12;
    auto* main = qobject_cast<MainViewModel*>(vm_.get());
    ASSERT_TRUE(main);
    std::unique_ptr<ScanCache> cache = ScanCache::TryOpen((root_ / "scans.db").string());
    ASSERT_TRUE(cache);
    const fs::path temp = root_ / "stacks";
    fs::create_directories(temp);
    fs::create_directories(root_ / "saved");
    // Works on the same database as the cache. It must be built before the first phase, which
    // moves the cache into the view model.
    StackStore store(cache->DatabasePath(), temp.string());
    const int64_t now = StackStore::ToUnixSeconds(DateTime::LocalNow());
    // A file written `seconds` ago, and its stack made then.
    auto write = [&](const fs::path& path, int64_t seconds) {
        std::ofstream(path) << "stack";
        // The stream above is a temporary, closed at the end of its statement. Setting the time
        // while it was still open could be undone by its last write.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
        return path.string();
    };
    // Gives the file and its record the same age, and puts kept stacks in a folder outside the
    // temporary one.
    auto put = [&](const std::string& key, bool kept, int64_t seconds) {
        const std::string path =
            write(kept ? root_ / "saved" / (key + ".fits") : fs::path(store.TemporaryPathFor(key)), seconds);
        store.Put({key, path, kept, 10, key, StackStore::FromUnixSeconds(now - seconds)});
        return path;
    };
    constexpr int64_t hour = 3600, day = 86400;
    // Ordered from newest to oldest, one to five hours old, so the index in this list is also the
    // rank that pruning goes by.
    const std::vector<std::string> young = {put("young1", false, 1 * hour), put("young2", false, 2 * hour),
                                            put("young3", false, 3 * hour), put("young4", false, 4 * hour),
                                            put("young5", false, 5 * hour)};
    const std::string old = put("old", false, 40 * day);
    // As old as the stack above and different only in being kept, so its survival shows that the
    // flag is what protects it.
    const std::string kept = put("kept", true, 40 * day);
    // A file with no record in the store, which pruning can find only by looking through the
    // folder itself.
    const std::string stray = write(temp / "stray.fits", 45 * day);
    QSignalSpy cardsWanted(main, &MainViewModel::RecentStacksWanted);

    // The phases build on one another and must run in this order, since each starts from the files
    // the last one left.
    struct Phase {
        const char* name;
        std::function<void()> act;
        size_t youngLeft;  // of the newest first
        // A running total, because the spy is never cleared. It stays at 1 in the last phase:
        // choosing the same number again must not refresh the cards.
        int cardRefreshes;
    };
    const Phase phases[] = {
        {"start", [&] { main->SetCache(std::move(cache)); }, 5, 0},
        {"three to keep", [&] { choices_->SetKeptRecentStacks(3); }, 3, 1},
        {"three again", [&] { choices_->SetKeptRecentStacks(3); }, 3, 1},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        phase.act();
        for (size_t i = 0; i < young.size(); ++i) {
            // With three to keep, indexes 0 to 2 must still exist and 3 and 4 must be gone. The
            // next line asks the same of the records, so file and record go together.
            EXPECT_EQ(fs::exists(young[i]), i < phase.youngLeft) << young[i];
            EXPECT_EQ(store.Find("young" + std::to_string(i + 1)).has_value(), i < phase.youngLeft) << i;
        }
        EXPECT_FALSE(fs::exists(old));
        EXPECT_FALSE(store.Find("old"));
        EXPECT_FALSE(fs::exists(stray));
        EXPECT_TRUE(fs::exists(kept));
        EXPECT_TRUE(store.Find("kept"));
        EXPECT_EQ(cardsWanted.count(), phase.cardRefreshes);
    }
    EXPECT_EQ(Stored().KeptRecentStacks, 3);
}

}  // namespace
}  // namespace halvora::app
