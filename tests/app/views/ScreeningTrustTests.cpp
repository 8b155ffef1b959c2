// The screening window as a first-time user meets it, through the real main window on nights
// written by the fixture scripts: the top bar's Screening button opens the thresholds and a
// threshold moved there changes a verdict; the table's Shape cells fetch their star profiles
// without the contact sheet ever shown; an unreadable file is said in plain words, once, in the
// viewer, the inspector and the status line, with no verdict buttons for it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "screening/FrameRow.h"
#include "screening/ScreeningRulesViewModel.h"
#include "shell/App.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/FrameViewer.h"
#include "app/stacking/StackDialogViewModel.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::Click;
using orvella::testsupport::FindByName;

QQuickItem* ItemNamed(QObject* root, const char* name) {
    return qobject_cast<QQuickItem*>(FindByName(root, QString::fromLatin1(name)));
}

bool Shown(QObject* root, const char* name) {
    auto* item = ItemNamed(root, name);
    return item && item->isVisible();
}

// Every visible item of that name under the root.
void Collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (!root) return;
    if (root->objectName() == name && root->isVisible()) out << root;
    for (QQuickItem* child : root->childItems()) Collect(child, name, out);
}

// The fixture night with its two folders; written once per run.
const fs::path& Night() {
    static const fs::path night = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "trust-night";
        try {
            orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null", out);
        } catch (const std::exception&) {
            return fs::path();
        }
        return out;
    }();
    return night;
}

// Scans the folder through the top bar's Scan button with Metrics on, to the end.
void Scan(QQuickWindow* window, const MainWindowDriver& win, const fs::path& folder) {
    win.SetCalculateMetrics(true);
    win.SetScanSubfolders(false);
    win.SetFolderPath(QString::fromStdString(folder.string()));
    // A small folder can be done before a poll sees it running: the start is counted instead.
    bool started = false;
    const auto hook = win.OnRunningChanged([&] { started = started || win.IsRunning(); });
    QObject* scan = FindByName(window, QStringLiteral("ScanButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->property("enabled").toBool() && qobject_cast<QQuickItem*>(scan)->isVisible(); }, 5000));
    Click(window, scan);
    const bool began = QTest::qWaitFor([&] { return started; }, 5000);
    QObject::disconnect(hook);
    ASSERT_TRUE(began) << win.Status().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsRunning() && !win.IsRejudging() && win.HasResults(); }, 60000))
        << win.Status().toStdString();
}

class ScreeningTrustTest : public MainWindowTest {};

TEST_F(ScreeningTrustTest, TheTopBarOpensTheScreeningCardAndAThresholdThereChangesAVerdict) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* rules = FeatureModel<ScreeningRulesViewModel>(model, "Rules");
        ASSERT_NO_FATAL_FAILURE(Scan(window, win, Night() / "night1"));
        std::shared_ptr<FrameRow> good;
        for (const auto& row : win.Screening().AllRows())
            if (!row->HasError() && row->Verdicts().Verdict == "good") good = row;
        ASSERT_TRUE(good);
        const int goodBefore = win.GoodCount();

        // The button sits in the top bar and is named after the profile in use.
        QObject* button = FindByName(window, QStringLiteral("ScreeningButton"));
        ASSERT_TRUE(button);
        EXPECT_TRUE(qobject_cast<QQuickItem*>(button)->isVisible());
        EXPECT_EQ(button->property("text").toString(), QStringLiteral("Balanced"));
        EXPECT_FALSE(Shown(window, "OverlayCard"));
        Click(window, button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "OverlayCard"); }, 3000));
        EXPECT_TRUE(rules->IsScreeningVisible());

        // A Max FWHM in pixels far below the night's stars: the good frames are soft now.
        Click(window, FindByName(window, QStringLiteral("FwhmPixels")));
        ASSERT_TRUE(rules->MaxFwhmInPixels());
        QQuickItem* slider = ItemNamed(window, "SliderMaxFwhm");
        ASSERT_TRUE(slider);
        const QPointF near = slider->mapToScene(QPointF(slider->width() * 0.06, slider->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, near.toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return rules->MaxFwhm() > 0; }, 3000));
        EXPECT_LT(rules->MaxFwhm(), good->Result().StarFwhm());
        ASSERT_TRUE(QTest::qWaitFor([&] { return good->Verdicts().Verdict == "bad"; }, 20000))
            << "max FWHM " << rules->MaxFwhm() << " px, the frame's " << good->Result().StarFwhm();
        EXPECT_LT(win.GoodCount(), goodBefore);
        // A threshold moved by hand: the button now names the custom profile.
        EXPECT_EQ(button->property("text").toString(), QStringLiteral("Custom"));

        // "Done" closes the card; the verdict stays.
        Click(window, FindByName(window, QStringLiteral("CloseScreeningButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Shown(window, "OverlayCard"); }, 3000));
        EXPECT_EQ(good->Verdicts().Verdict, "bad");
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// A very long profile name is cut in the top bar: the filter and the inspector toggle stay inside
// the window, at a wide window and at a common laptop's.
TEST_F(ScreeningTrustTest, ALongProfileNameKeepsTheTopBarsControlsInTheWindow) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* rules = FeatureModel<ScreeningRulesViewModel>(model, "Rules");
        ASSERT_TRUE(rules);
        const QString name = QStringLiteral("Strict \"6.5\" / dusk ") + QString(300, QLatin1Char('x'));
        rules->SaveProfile();
        rules->SetProfileNameInput(name);
        rules->ConfirmSaveProfile();
        QQuickItem* button = ItemNamed(window, "ScreeningButton");
        ASSERT_TRUE(button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("text").toString() == name; }, 3000));
        for (const QSize size : {QSize(1440, 900), QSize(1358, 732)}) {
            SCOPED_TRACE(size.width());
            window->resize(size);
            QTest::qWait(50);
            EXPECT_LT(button->width(), 260);
            // Move shows only with results; the inspector toggle ends the bar.
            for (const char* control : {"FilterAll", "FilterRejected", "InspectorToggle"}) {
                SCOPED_TRACE(control);
                QQuickItem* item = ItemNamed(window, control);
                ASSERT_TRUE(item);
                EXPECT_TRUE(item->isVisible());
                const QPointF right = item->mapToScene(QPointF(item->width(), 0));
                EXPECT_LE(right.x(), window->width());
                EXPECT_GT(item->width(), 0);
            }
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(ScreeningTrustTest, AScanWithMetricsOffOffersNoNextStepsAndTheMeasuredScanThatFollowsDoes) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    // A copy of its own: the scan store of this run may already hold the measured frames of
    // night2 from another test, and a scan without metrics would show their verdicts.
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "metrics-off-night";
    std::error_code error;
    fs::remove_all(folder, error);
    fs::copy(Night() / "night2", folder, fs::copy_options::recursive);
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        // Metrics off, as a first start has it: the scan reads headers only.
        win.SetCalculateMetrics(false);
        win.SetScanSubfolders(false);
        win.SetFolderPath(QString::fromStdString(folder.string()));
        bool started = false;
        const auto hook = win.OnRunningChanged([&] { started = started || win.IsRunning(); });
        QObject* scan = FindByName(window, QStringLiteral("ScanButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return scan->property("enabled").toBool() && qobject_cast<QQuickItem*>(scan)->isVisible(); }, 5000));
        Click(window, scan);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started && !win.IsRunning() && !win.IsRejudging() && win.HasResults(); }, 60000))
            << win.Status().toStdString();
        QObject::disconnect(hook);
        // The closing line counts the frames read without metrics; with no frame measured there
        // are no next steps to offer.
        EXPECT_TRUE(win.Status().contains(QStringLiteral("without metrics (turn on Metrics and Scan)")))
            << win.Status().toStdString();
        EXPECT_EQ(win.GoodCount() + win.BadCount(), 0);
        EXPECT_FALSE(Shown(window, "NextStepsBanner"));

        // Metrics on from the top bar and the same folder scanned again: the frames get their
        // verdicts and the panel offers the views with the scan's counts.
        Click(window, FindByName(window, QStringLiteral("MetricsToggle")));
        ASSERT_TRUE(win.CalculateMetrics());
        ASSERT_NO_FATAL_FAILURE(Scan(window, win, folder));
        EXPECT_FALSE(win.Status().contains(QStringLiteral("without metrics")));
        ASSERT_GT(win.GoodCount() + win.BadCount(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "NextStepsBanner"); }, 3000));
        EXPECT_EQ(FindByName(window, QStringLiteral("NextStepsText"))->property("text").toString(),
                  QStringLiteral("Scan finished: %1 good, %2 rejected.").arg(win.GoodCount()).arg(win.BadCount()));
        EXPECT_TRUE(Shown(window, "NextStepReport"));
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(ScreeningTrustTest, ClearRightAfterAScanThenScanningTheSameFolderAgainEndsWithEveryFrameListed) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        QObject* clear = FindByName(window, QStringLiteral("ClearButton"));
        ASSERT_TRUE(clear);
        // The top bar's Clear the moment the scan is over (its verdict pass may still run), then
        // Scan of the same folder: first after a header-only scan, then after a measured one.
        int frames = 0, good = 0;
        for (const bool metrics : {false, true}) {
            SCOPED_TRACE(metrics ? "after a measured scan" : "after a header-only scan");
            win.SetCalculateMetrics(metrics);
            win.SetScanSubfolders(false);
            win.SetFolderPath(QString::fromStdString((Night() / "night1").string()));
            bool started = false;
            const auto hook = win.OnRunningChanged([&] { started = started || win.IsRunning(); });
            QObject* scan = FindByName(window, QStringLiteral("ScanButton"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return scan->property("enabled").toBool(); }, 5000));
            Click(window, scan);
            ASSERT_TRUE(QTest::qWaitFor([&] { return started && !win.IsRunning() && win.HasResults(); }, 60000))
                << win.Status().toStdString();
            QObject::disconnect(hook);
            frames = win.FrameCount();
            good = win.GoodCount();
            ASSERT_GT(frames, 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return clear->property("enabled").toBool(); }, 5000));
            Click(window, clear);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !win.HasResults(); }, 3000));
            EXPECT_EQ(win.FrameCount(), 0);
            // Scan again, measured: every frame is listed and judged again.
            ASSERT_NO_FATAL_FAILURE(Scan(window, win, Night() / "night1"));
            EXPECT_EQ(win.FrameCount(), frames) << win.Status().toStdString();
            EXPECT_GT(win.GoodCount(), 0) << win.Status().toStdString();
            if (metrics) {
                EXPECT_EQ(win.GoodCount(), good) << win.Status().toStdString();
            }
            EXPECT_FALSE(win.Status().contains(QStringLiteral("Already scanned"))) << win.Status().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return clear->property("enabled").toBool(); }, 5000));
            Click(window, clear);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !win.HasResults(); }, 3000));
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The workflows' question before they open ("Measure the frames first?") over rows a real scan
// made: frames read without Metrics have no verdicts to stack by, measured ones do.
TEST_F(ScreeningTrustTest, TheWorkflowsMeasureNoteSpeaksForHeaderOnlyFramesAndNotForMeasuredOnes) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    // A copy of its own: the scan cache would hand the other tests' measured results to a
    // header-only scan of the same files.
    const fs::path copy = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "trust-measure-note";
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* night : {"night1", "night2"})
        fs::copy(Night() / night, copy / night, fs::copy_options::recursive);
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        for (const bool metrics : {false, true}) {
            SCOPED_TRACE(metrics ? "measured" : "headers only");
            win.SetCalculateMetrics(metrics);
            win.SetScanSubfolders(false);
            // Both nights: M 31 in Ha and OIII, a target the workflows take (a one-filter target
            // has none to offer).
            win.SetFolderPath(QString::fromStdString((copy / "night1").string() + ";" + (copy / "night2").string()));
            bool started = false;
            const auto hook = win.OnRunningChanged([&] { started = started || win.IsRunning(); });
            // When the loop starts, the counts are those of the rows still listed (the frames
            // read again have left the list), not the previous scan's.
            int counted = -1, listed = -1;
            const auto loop = win.OnListingChanged([&] {
                if (win.IsRunning() && !win.IsListing() && counted < 0) {
                    counted = win.FrameCount();
                    listed = int(win.Screening().AllRows().size());
                }
            });
            QObject* scan = FindByName(window, QStringLiteral("ScanButton"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return scan->property("enabled").toBool(); }, 5000));
            Click(window, scan);
            ASSERT_TRUE(QTest::qWaitFor([&] { return started && !win.IsRunning() && !win.IsRejudging() && win.HasResults(); }, 60000))
                << win.Status().toStdString();
            QObject::disconnect(hook);
            QObject::disconnect(loop);
            EXPECT_EQ(counted, listed);
            std::shared_ptr<FrameRow> light;
            for (const auto& row : win.Screening().AllRows())
                if (!row->HasError() && row->IsLight() && row->Session()) light = row;
            ASSERT_TRUE(light);
            win.SelectRow(light);
            const QString target = light->Session()->Target;
            ASSERT_FALSE(target.isEmpty());
            const QString note = win.WorkflowMeasureNote(target, {});
            if (metrics) EXPECT_EQ(note, QString()) << note.toStdString();
            else EXPECT_TRUE(note.contains(QStringLiteral("fewer than two good, measured frames"))) << note.toStdString();
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(ScreeningTrustTest, TheTablesShapeCellsLoadTheirProfilesWithoutTheContactSheet) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        ASSERT_NO_FATAL_FAILURE(Scan(window, win, Night() / "night1"));
        Click(window, FindByName(window, QStringLiteral("railTable")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "ResultsPage"); }, 3000));
        int withStars = 0;
        for (const auto& row : win.Screening().AllRows())
            if (!row->HasError() && row->Result().NStars > 0) ++withStars;
        ASSERT_GE(withStars, 5);

        // Every row with stars gets its picture; none keeps the "still coming" dots.
        QList<QQuickItem*> boxes;
        const auto count = [&](const char* part) {
            boxes.clear();
            Collect(window->contentItem(), QStringLiteral("ShapeBox"), boxes);
            int n = 0;
            for (QQuickItem* box : boxes)
                if (Shown(box, part)) ++n;
            return n;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return count("ProfilePicture") >= withStars; }, 20000))
            << count("ProfilePicture") << " of " << withStars << " profiles shown";
        EXPECT_EQ(count("ProfileDots"), 0);
        EXPECT_GE(boxes.size(), withStars);
        // The contact sheet was never made.
        EXPECT_FALSE(FindByName(window, QStringLiteral("ContactSheetPage")));

        // The columns past the right edge (Cloud, Alt beside the inspector) are announced by a
        // horizontal bar that stays drawn, not one that shows only while the table moves.
        auto* grid = ItemNamed(window, "ResultsGrid");
        auto* bar = ItemNamed(window, "ResultsHorizontalBar");
        ASSERT_TRUE(grid && bar);
        ASSERT_GT(grid->property("contentWidth").toReal(), grid->width());
        QTest::qWait(1500);  // longer than a transient bar stays after the last move
        EXPECT_TRUE(bar->isVisible());
        auto* handle = bar->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(handle);
        EXPECT_GT(handle->opacity(), 0.5);
        EXPECT_GT(handle->width(), 0);
        // The bar lies under the last row, not over it: its top is at or below the rows' bottom
        // edge, and the frozen Frame and Verdict rows end at the same height.
        const QRectF rows = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
        const QRectF under = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        EXPECT_GE(under.top(), rows.bottom() - 0.5) << under.top() << " vs " << rows.bottom();
        EXPECT_GT(under.height(), 0);
        auto* frozen = ItemNamed(window, "ResultsGridFrozen");
        ASSERT_TRUE(frozen);
        EXPECT_DOUBLE_EQ(frozen->height(), grid->height());
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(ScreeningTrustTest, AnUnreadableFileIsSaidInPlainWordsAndTakesNoVerdictByHand) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "trust-unreadable";
    fs::create_directories(folder);
    for (const char* name : {"M31_Ha_0001.fits", "M31_Ha_0002.fits", "M31_Ha_0003.fits"})
        fs::copy_file(Night() / "night1" / name, folder / name, fs::copy_options::overwrite_existing);
    std::ofstream(folder / "M31_Ha_0004.fits", std::ios::binary).flush();  // 0 bytes
    std::ofstream(folder / "M31_Ha_0005.fit") << "Observing notes, saved under the wrong name.\n";
    const QString empty = QStringLiteral("The file is empty (0 bytes): it holds no frame.");
    const QString notFits = QStringLiteral("This is not a FITS file: it does not begin with a FITS header.");
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* viewer = FeatureModel<FrameViewer>(model, "Viewer");
        auto* stackDialog = FeatureModel<StackDialogViewModel>(model, "StackDialog");
        // Another night first, with a frame pinned as the blink reference.
        ASSERT_NO_FATAL_FAILURE(Scan(window, win, Night() / "night2"));
        win.SelectRow(win.Screening().AllRows().front());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "PinReferenceButton") && viewer->HasPicture(); }, 20000));
        Click(window, FindByName(window, QStringLiteral("PinReferenceButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->ReferenceLabel().isEmpty(); }, 3000));
        // Scanning this folder instead forgets the other night's reference.
        ASSERT_NO_FATAL_FAILURE(Scan(window, win, folder));
        EXPECT_EQ(viewer->ReferenceLabel(), QString());
        EXPECT_FALSE(stackDialog->HasStack());
        EXPECT_TRUE(win.Status().contains(QStringLiteral("2 unreadable"))) << win.Status().toStdString();

        struct Case {
            const char* name;
            QString sentence;
        };
        for (const Case& c : {Case{"M31_Ha_0004.fits", empty}, Case{"M31_Ha_0005.fit", notFits}}) {
            SCOPED_TRACE(c.name);
            const auto row = win.RowOf((folder / c.name).string());
            ASSERT_TRUE(row);
            win.SelectRow(row);
            // The viewer: the sentence as the frame's reason, and as the caption of the picture it has not.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "ReasonsText"); }, 3000));
            EXPECT_EQ(FindByName(window, QStringLiteral("ReasonsText"))->property("text").toString(), c.sentence);
            EXPECT_EQ(FindByName(window, QStringLiteral("PreviewCaptionText"))->property("text").toString(), c.sentence);
            // The verdict buttons stand as for every frame, but an unreadable frame takes no verdict
            // by hand: the pill keeps saying what the frame is, and "Auto" never shows.
            EXPECT_TRUE(Shown(window, "ApproveButton"));
            EXPECT_TRUE(Shown(window, "RejectButton"));
            for (const char* button : {"ApproveButton", "RejectButton"}) {
                Click(window, FindByName(window, QString::fromLatin1(button)));
                QTest::qWait(50);
                EXPECT_FALSE(row->IsManual()) << button;
                EXPECT_FALSE(Shown(window, "AutoButton")) << button;
                EXPECT_EQ(FindByName(window, QStringLiteral("VerdictPillText"))->property("text").toString(), QStringLiteral("ERROR"));
            }
            // The inspector gives the failure as the reason it was not measured.
            ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "InspectorNotMeasured"); }, 3000));
            EXPECT_EQ(FindByName(window, QStringLiteral("InspectorNotMeasured"))->property("text").toString(),
                      QStringLiteral("Could not be read: ") + c.sentence);
        }
        // No kind name anywhere the rows speak.
        for (const auto& row : win.Screening().AllRows()) {
            EXPECT_FALSE(row->ReasonsText().contains(QStringLiteral("Exception"))) << row->ReasonsText().toStdString();
            EXPECT_FALSE(row->VerdictTip().contains(QStringLiteral("Exception"))) << row->VerdictTip().toStdString();
        }
        // A readable frame keeps its verdict buttons.
        win.SelectRow(win.RowOf((folder / "M31_Ha_0001.fits").string()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(window, "ApproveButton") && Shown(window, "RejectButton"); }, 3000));

        // Opening the empty file from outside says the sentence in the status line.
        win.OpenFiles({QString::fromStdString((folder / "M31_Ha_0004.fits").string())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsRunning() && win.Status().startsWith(QStringLiteral("Could not open")); }, 30000))
            << win.Status().toStdString();
        EXPECT_EQ(win.Status(), QStringLiteral("Could not open M31_Ha_0004.fits: ") + empty);
        EXPECT_TRUE(win.IsError());
        // A dark frame opened the same way is said as what it is.
        win.OpenFiles({QString::fromStdString((Night() / "night1" / "Dark_0001.fits").string())});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsRunning() && win.Status().startsWith(QStringLiteral("Dark_0001.fits")); }, 30000))
            << win.Status().toStdString();
        EXPECT_EQ(win.Status(), QStringLiteral("Dark_0001.fits is a calibration frame (Dark Frame), not a light frame: the frame "
                                               "list shows light frames only. Calibration frames are used as masters when you stack."));
        EXPECT_FALSE(win.IsError());
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
