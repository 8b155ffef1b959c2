// The main window's frame through the real program window and the real view model: the rail
// switches the centre page, the start page greets an empty window, the scan cell and the counts
// follow a scan of a generated night, and nothing warns on the way.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QClipboard>
#include <QColor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "base/AppSettings.h"
#include "app/shell/WarningCounter.h"
#include "shell/App.h"
#include "shell/CrashReports.h"
#include "shell/Theme.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/PanelsViewModel.h"
#include "views/CrashReportText.h"
#include "shell/DisplayFormat.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

using orvella::testsupport::FindByName;

// Only what the user can see can be clicked.
void Click(QQuickWindow* window, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isVisible());
    orvella::testsupport::Click(window, item);
}

bool Visible(QQuickWindow* window, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
    return item && item->isVisible();
}

struct RailCase {
    const char* toggle;
    int mode;
    const char* page;
};

// Every rail toggle, the view mode it asks for and the centre page that then shows.
const RailCase kRail[] = {
    {"railGrid", 1, "ContactSheetPage"}, {"railTable", 2, "ResultsPage"},   {"railReport", 3, "ReportPage"},
    {"railSummary", 4, "SummaryPage"},   {"railMosaics", 5, "MosaicsPage"}, {"railAnnotate", 6, "AnnotatePage"},
    {"railStacks", 7, "StacksPage"},     {"railProjects", 8, "ProjectsPage"}, {"railSingle", 0, "FramesPage"},
};
const char* const kToggles[] = {"railSingle", "railGrid",     "railTable",  "railReport",  "railSummary",
                                "railMosaics", "railAnnotate", "railStacks", "railProjects"};
const char* const kPages[] = {"FramesPage",  "ContactSheetPage", "ResultsPage", "ReportPage", "SummaryPage",
                              "MosaicsPage", "AnnotatePage",     "StacksPage",  "ProjectsPage"};

void ExpectOneView(QQuickWindow* window, const RailCase& c) {
    int checked = 0;
    for (const char* toggle : kToggles) {
        const bool on = FindByName(window, QString::fromLatin1(toggle))->property("checked").toBool();
        checked += on;
        EXPECT_EQ(on, std::string(toggle) == c.toggle) << toggle << " in view " << c.mode;
    }
    EXPECT_EQ(checked, 1);
    int visible = 0;
    for (const char* page : kPages) {
        const bool on = Visible(window, page);
        visible += on;
        EXPECT_EQ(on, std::string(page) == c.page) << page << " in view " << c.mode;
    }
    EXPECT_EQ(visible, 1);
}

class MainViewTest : public MainWindowTest {};

TEST_F(MainViewTest, RailSwitchesTheCentrePage) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* viewer = FeatureModel<FrameViewer>(model, "Viewer");
        ASSERT_TRUE(FindByName(window, QStringLiteral("MainView")));
        for (const char* name : {"Workspace", "CreateButton", "FolderBox", "RecentButton", "ScanButton", "StatusBar"})
            EXPECT_TRUE(FindByName(window, QString::fromLatin1(name))) << name;
        // The folder box's "Open a file" tool asks for files; a cancelled pick says what can be opened.
        orvella::testsupport::Click(window, FindByName(window, QStringLiteral("OpenFileButton")));
        QObject* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QObject* child : window->findChildren<QObject*>())
                if (child->property("title").toString() == QStringLiteral("Open a FITS frame, a TIFF or a picture") &&
                    child->metaObject()->indexOfMethod("reject()") >= 0)
                    dialog = child;
            return dialog != nullptr;
        }, 5000));
        QMetaObject::invokeMethod(dialog, "reject");
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.IsError(); }, 5000));
        EXPECT_EQ(win.Status(), QStringLiteral("Drop a FITS frame, a TIFF to edit or a picture (JPEG, PNG, BMP, WebP) to open it."));

        // The folder picker opens in the frames' folder, where the user is likely to look next; a
        // cancelled folder pick says nothing.
        {
            const fs::path frames = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "picker-start" / "night 1";
            fs::create_directories(frames);
            win.SetFolderPath(QString::fromStdString(frames.string()));
            const QString before = win.Status();
            orvella::testsupport::Click(window, FindByName(window, QStringLiteral("BrowseButton")));
            QObject* shown = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                // The in-window dialog, not the dialog object the picker made.
                for (QObject* child : window->findChildren<QObject*>())
                    if (child->inherits("QQuickFolderDialogImpl") && child->property("visible").toBool()) shown = child;
                return shown != nullptr;
            }, 5000));
            EXPECT_EQ(shown->property("title").toString(), QStringLiteral("Choose one or more folders of FITS or XISF frames"));
            EXPECT_EQ(shown->property("currentFolder").toUrl().toLocalFile().toStdString(), frames.string());
            QMetaObject::invokeMethod(shown, "reject");
            QTest::qWait(100);
            EXPECT_EQ(win.Status(), before);
            EXPECT_EQ(win.FolderPath(), QString::fromStdString(frames.string()));
            win.SetFolderPath(QString());
        }

        // The top bar's inspector toggle folds the inspector away and brings it back.
        {
            QObject* toggle = FindByName(window, QStringLiteral("InspectorToggle"));
            ASSERT_TRUE(toggle);
            QObject* facts = FindByName(window, QStringLiteral("InspectorFacts"));
            ASSERT_TRUE(facts);
            const bool open = facts->property("inspectorVisible").toBool();
            Click(window, toggle);
            EXPECT_EQ(facts->property("inspectorVisible").toBool(), !open);
            Click(window, toggle);
            EXPECT_EQ(facts->property("inspectorVisible").toBool(), open);
        }

        // The stored scans: the status bar's summary opens the flyout that tidies them up; forgetting
        // them all is asked about first.
        {
            QObject* upkeep = model->property("Upkeep").value<QObject*>();
            QObject* confirmation = model->property("Confirmation").value<QObject*>();
            ASSERT_TRUE(upkeep && confirmation);
            ASSERT_TRUE(upkeep->property("HasScanCache").toBool()) << "the test's scan cache is open";
            EXPECT_TRUE(Visible(window, "StoredScansButton"));
            EXPECT_EQ(FindByName(window, QStringLiteral("StoredScansSummary"))->property("text").toString(),
                      upkeep->property("CacheSummary").toString());
            // At the bar's right end the account button stands left of the stored scans, both
            // plain buttons on a transparent ground.
            auto* storedScans = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("StoredScansButton")));
            auto* account = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("AccountButton")));
            auto* bar = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("StatusBar")));
            ASSERT_TRUE(storedScans && account && bar);
            const QPointF storedRight = storedScans->mapToItem(bar, QPointF(storedScans->width(), 0));
            const QPointF accountRight = account->mapToItem(bar, QPointF(account->width(), 0));
            EXPECT_LE(accountRight.x() + 8, storedScans->mapToItem(bar, QPointF(0, 0)).x() + 0.5);
            EXPECT_NEAR(storedRight.x(), bar->width() - 12 - 8, 1.0);
            for (QQuickItem* button : {account, storedScans}) {
                auto* ground = button->property("background").value<QQuickItem*>();
                ASSERT_TRUE(ground);
                EXPECT_EQ(ground->property("fill").value<QColor>().alpha(), 0) << button->objectName().toStdString();
                EXPECT_EQ(button->property("classes").toStringList(), QStringList()) << button->objectName().toStdString();
                EXPECT_GE(button->height(), 24);
            }
            Click(window, FindByName(window, QStringLiteral("StoredScansButton")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "StoredScansForgetAll"); }, 2000));
            EXPECT_TRUE(Visible(window, "StoredScansForgetMissing"));
            // The flyout lays its texts out on the frame after it opens: the user clicks its last
            // button once it stands inside the flyout, as it is drawn.
            auto* forgetAll = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("StoredScansForgetAll")));
            auto* flyout = FindByName(window, QStringLiteral("StoredScansFlyout"));
            ASSERT_TRUE(forgetAll && flyout);
            auto* flyoutGround = flyout->property("background").value<QQuickItem*>();
            ASSERT_TRUE(flyoutGround);
            EXPECT_TRUE(QTest::qWaitFor([&] {
                const QRectF ground = flyoutGround->mapRectToScene(QRectF(0, 0, flyoutGround->width(), flyoutGround->height()));
                return ground.contains(forgetAll->mapRectToScene(QRectF(0, 0, forgetAll->width(), forgetAll->height())));
            }, 2000));
            Click(window, forgetAll);
            ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation->property("IsConfirmVisible").toBool(); }, 2000));
            EXPECT_EQ(confirmation->property("ConfirmTitle").toString(), QStringLiteral("Forget all stored scans?"));
            QMetaObject::invokeMethod(confirmation->property("CancelConfirmCommand").value<QObject*>(), "execute");
            QTest::qWait(50);
        }

        // Empty, with the star database installed: the start page covers the frame views, the
        // notice strip takes no height.
        viewer->SetStarDbMissing(false);
        EXPECT_EQ(win.ViewMode(), 0);
        EXPECT_TRUE(Visible(window, "StartPage"));
        auto* strip = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("NoticeStrip")));
        ASSERT_TRUE(strip);
        EXPECT_FALSE(strip->isVisible());
        EXPECT_EQ(strip->implicitHeight(), 0);  // the layout gives it no room
        EXPECT_TRUE(Visible(window, "ScanButton"));
        EXPECT_FALSE(Visible(window, "StopButton"));
        EXPECT_FALSE(Visible(window, "ScanProgress"));
        QTest::qWait(100);
        const QImage empty = window->grabWindow();
        SaveScreen(empty, "main-empty.png");
        ExpectNotBlank(empty);

        for (const RailCase& c : kRail) {
            Click(window, FindByName(window, QString::fromLatin1(c.toggle)));
            ASSERT_TRUE(QTest::qWaitFor([&] { return win.ViewMode() == c.mode; }, 2000)) << c.toggle;
            ExpectOneView(window, c);
            // The start page stays away from the library views even with nothing loaded.
            EXPECT_EQ(Visible(window, "StartPage"), c.mode < 5) << c.toggle;
            // Nothing scanned: the summary has no storage summary, so its hint shows instead of it.
            if (c.mode == 4) {
                EXPECT_TRUE(Visible(window, "SummaryEmpty"));
                EXPECT_EQ(FindByName(window, QStringLiteral("SummaryEmpty"))->property("text").toString(),
                          QStringLiteral("Scan a folder with Metrics on to see what can be removed."));
                EXPECT_FALSE(Visible(window, "SummaryScroll"));
                EXPECT_EQ(FindByName(window, QStringLiteral("SummaryHeadline"))->property("text").toString(), QString());
                EXPECT_EQ(FindByName(window, QStringLiteral("SummaryMoveButton"))->property("text").toString(), QString());
            }
        }
        // A word that names no view shows the single frame.
        win.SetViewCommand()->execute(QStringLiteral("constellations"));
        ExpectOneView(window, {"railSingle", 0, "FramesPage"});

        // The guide opens from the rail and closes with its button; the about card from the guide.
        Click(window, FindByName(window, QStringLiteral("railGuide")));
        EXPECT_TRUE(Visible(window, "GuideOverlay"));
        EXPECT_TRUE(FindByName(window, QStringLiteral("GuideScroll")));
        Click(window, FindByName(window, QStringLiteral("GuideAboutButton")));
        EXPECT_TRUE(Visible(window, "AboutCard"));
        QTest::qWait(50);
        // The name, tagline and version stand centred on the card, as the logo does.
        {
            auto* card = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("AboutCard")));
            auto* version = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("AboutVersion")));
            ASSERT_TRUE(card && version);
            const double cardCentre = card->mapToScene(QPointF(card->width() / 2, 0)).x();
            EXPECT_NEAR(version->mapToScene(QPointF(version->width() / 2, 0)).x(), cardCentre, 1.0);
            // The credits' bodies are 12.5 px, the note's lines 17 apart.
            auto* body = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("CreditBody")));
            auto* note = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("CreditsNote")));
            ASSERT_TRUE(body && note);
            const QFont bodyFont = body->property("font").value<QFont>();
            EXPECT_NEAR(bodyFont.pointSizeF() * 96.0 / 72.0, 12.5, 0.01);
            const int noteLines = note->property("lineCount").toInt();
            ASSERT_GT(noteLines, 0);
            EXPECT_NEAR(note->height() / noteLines, 17.0, 0.5);
            // The card casts its shadow downwards: below its bottom edge the window is darker with
            // the shadow than without it.
            QQuickItem* face = card->findChild<QQuickItem*>(QStringLiteral("OverlayCard"));
            auto* shadow = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("AboutCardShadow")));
            ASSERT_TRUE(face && shadow);
            const QPointF below = face->mapToScene(QPointF(face->width() / 2, face->height() + 20));
            auto brightness = [&] {
                const QImage shot = window->grabWindow();
                const QColor c = shot.pixelColor(qRound(below.x()), qRound(below.y()));
                return c.red() + c.green() + c.blue();
            };
            ASSERT_LT(below.y(), window->height());
            const int shaded = brightness();
            shadow->setVisible(false);
            const int bare = brightness();
            shadow->setVisible(true);
            EXPECT_LT(shaded + 2, bare);
            // The name stands on a soft shadow of itself: around its letters the card is darker
            // with the shadow than without it.
            auto* name = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("AboutName")));
            auto* nameShadow = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("AboutNameShadow")));
            ASSERT_TRUE(name && nameShadow);
            const QRect box = name->mapRectToScene(QRectF(0, 0, name->width(), name->height())).toAlignedRect();
            auto sum = [&] {
                const QImage shot = window->grabWindow().copy(box.adjusted(-8, -8, 8, 8));
                qint64 total = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        total += c.red() + c.green() + c.blue();
                    }
                return total;
            };
            const qint64 withShadow = sum();
            nameShadow->setVisible(false);
            const qint64 without = sum();
            nameShadow->setVisible(true);
            EXPECT_LT(withShadow, without);
        }
        SaveScreen(window->grabWindow(), "main-about.png");
        Click(window, FindByName(window, QStringLiteral("AboutCloseButton")));
        EXPECT_FALSE(Visible(window, "AboutCard"));
        EXPECT_TRUE(Visible(window, "GuideOverlay"));
        Click(window, FindByName(window, QStringLiteral("GuideCloseButton")));
        EXPECT_FALSE(Visible(window, "GuideOverlay"));
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The annotate page's view model is the main view model's `Annotate`, made with it: the page shows
// that very tool, and leaving the page and coming back finds its state unchanged.
TEST_F(MainViewTest, TheAnnotatePageShowsTheMainViewModelsAnnotateTool) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* tool = qvariant_cast<QObject*>(model->property("Annotate"));
        ASSERT_TRUE(tool);
        EXPECT_STREQ(tool->metaObject()->className(), "halvora::app::annotate::AnnotateViewModel");
        EXPECT_EQ(tool->parent(), model);
        // Made once: every read gives the same tool.
        EXPECT_EQ(qvariant_cast<QObject*>(model->property("Annotate")), tool);

        Click(window, FindByName(window, QStringLiteral("railAnnotate")));
        QObject* page = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (page = FindByName(window, QStringLiteral("AnnotatePage"))) != nullptr; }, 5000));
        EXPECT_EQ(qvariant_cast<QObject*>(page->property("vm")), tool);
        const bool grid = tool->property("NotesGrid").toBool();
        ASSERT_TRUE(tool->setProperty("NotesGrid", !grid));

        Click(window, FindByName(window, QStringLiteral("railSingle")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Visible(window, "AnnotatePage"); }, 5000));
        Click(window, FindByName(window, QStringLiteral("railAnnotate")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "AnnotatePage"); }, 5000));
        QObject* again = FindByName(window, QStringLiteral("AnnotatePage"));
        EXPECT_EQ(qvariant_cast<QObject*>(again->property("vm")), tool);
        EXPECT_EQ(tool->property("NotesGrid").toBool(), !grid);
    }
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(MainViewTest, ScanOfANightFillsTheFrame) {
    const fs::path night = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "frame-night";
    ASSERT_NO_THROW(orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null", night));
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* viewer = FeatureModel<FrameViewer>(model, "Viewer");

        // Typing in the folder box is what the scan reads.
        QObject* box = FindByName(window, QStringLiteral("FolderBox"));
        ASSERT_TRUE(box);
        // The box's tool buttons sit at its right end: until the bar has been laid out at the new
        // width the box is narrow and a click on its middle lands on Browse.
        auto* boxItem = qobject_cast<QQuickItem*>(box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxItem->width() > 300; }, 2000)) << boxItem->width();
        Click(window, box);
        for (const char c : (night / "night1").string()) QTest::keyClick(window, c);
        EXPECT_EQ(win.FolderPath(), QString::fromStdString((night / "night1").string()));
        if (!win.CalculateMetrics()) Click(window, FindByName(window, QStringLiteral("MetricsToggle")));
        ASSERT_TRUE(win.CalculateMetrics());
        EXPECT_TRUE(FindByName(window, QStringLiteral("MetricsToggle"))->property("checked").toBool());

        Click(window, FindByName(window, QStringLiteral("ScanButton")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.IsRunning(); }, 5000));
        EXPECT_FALSE(Visible(window, "StartPage"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsRunning() && win.HasResults(); }, 60000))
            << win.Status().toStdString();
        QTest::qWait(200);
        EXPECT_FALSE(Visible(window, "StartPage"));
        EXPECT_TRUE(Visible(window, "FramesPage"));
        EXPECT_TRUE(Visible(window, "ScanButton"));
        EXPECT_EQ(FindByName(window, QStringLiteral("StatusText"))->property("text").toString(), win.Status());
        EXPECT_EQ(FindByName(window, QStringLiteral("StatusFrames"))->property("text").toString(),
                  QString::number(win.FrameCount()));
        EXPECT_EQ(FindByName(window, QStringLiteral("StatusBad"))->property("text").toString(),
                  QString::number(win.BadCount()));
        EXPECT_GT(win.BadCount(), 0);

        // Measured frames: the glow marks the frame views until a view is chosen.
        QObject* summary = model->property("Summary").value<QObject*>();
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->property("ViewsPulse").toBool());
        EXPECT_TRUE(Visible(window, "ViewsGlow"));
        Click(window, FindByName(window, QStringLiteral("railTable")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.ViewMode() == 2; }, 2000));
        EXPECT_FALSE(summary->property("ViewsPulse").toBool());
        EXPECT_FALSE(Visible(window, "ViewsGlow"));
        Click(window, FindByName(window, QStringLiteral("railSingle")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.ViewMode() == 0; }, 2000));

        // The verdict filter's toggles mirror the view model's filter.
        Click(window, FindByName(window, QStringLiteral("FilterRejected")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.VerdictFilter() == 2; }, 2000));
        EXPECT_TRUE(FindByName(window, QStringLiteral("FilterRejected"))->property("checked").toBool());
        EXPECT_FALSE(FindByName(window, QStringLiteral("FilterAll"))->property("checked").toBool());
        win.SetFilter(QStringLiteral("all"));
        EXPECT_TRUE(FindByName(window, QStringLiteral("FilterAll"))->property("checked").toBool());
        EXPECT_FALSE(FindByName(window, QStringLiteral("FilterRejected"))->property("checked").toBool());

        // With a notice up (the star database missing) the strip shows under the scanned night.
        viewer->SetStarDbMissing(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "NoticeStrip"); }, 2000));
        QTest::qWait(50);
        const QImage grab = window->grabWindow();
        SaveScreen(grab, "main-scanned.png");
        ExpectNotBlank(grab);
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The toolbar as laid out: the Create menu's three entries with their second lines and tooltips,
// the AI toggle beside Metrics only with a scoring model, the Move button and its menu's entries
// (always listed, disabled when they would move nothing) and the inspector toggle's tooltip.
TEST_F(MainViewTest, TheToolbarHoldsTheControlsOfItsColumns) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        QObject* menu = FindByName(window, QStringLiteral("CreateMenu"));
        ASSERT_TRUE(menu);
        QMetaObject::invokeMethod(menu, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
        struct Entry {
            QString title, detail, tip;
        };
        std::vector<Entry> shown;
        auto* content = menu->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(content);
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->property("title").isValid() && item->property("detail").isValid() && item->isVisible()) {
                shown.push_back({item->property("title").toString(), item->property("detail").toString(),
                                 QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString()});
                return;
            }
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(content);
        const std::vector<Entry> expected = {
            {"Color picture from stacks…", "Stack files from anywhere, lined up by their stars",
             "LRGB, RGB, HOO or SHO from stack files: FITS, XISF or TIFF, made here or in APP, PixInsight or Siril"},
            {"Mosaic…", "Panels from stacks, files or pictures", "Mosaic Stitcher: stack files or pictures as panels of one wide field"},
            {"Open in the editor…", "A stack or linear picture: FITS, XISF or TIFF",
             "A FITS, XISF or TIFF file straight in the editor: a stack, or a linear picture made elsewhere"},
        };
        ASSERT_EQ(shown.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(shown[i].title.toStdString(), expected[i].title.toStdString());
            EXPECT_EQ(shown[i].detail.toStdString(), expected[i].detail.toStdString());
            EXPECT_EQ(shown[i].tip.toStdString(), expected[i].tip.toStdString());
        }
        QMetaObject::invokeMethod(menu, "close");

        auto tipOf = [&](const char* name) {
            QObject* item = FindByName(window, QString::fromLatin1(name));
            return item ? QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString().toStdString()
                        : std::string("(none)");
        };
        EXPECT_EQ(tipOf("InspectorToggle"), "Show or hide the inspector - key ]");
        EXPECT_EQ(tipOf("MoveButton"), "Move the rejected or the good frames into a subfolder or another folder. Nothing is deleted.");
        EXPECT_EQ(FindByName(window, QStringLiteral("MoveButton"))->property("text").toString(), QStringLiteral("Move"));
        // No scoring model in the test build: the AI toggle is hidden.
        QObject* ai = FindByName(window, QStringLiteral("AiToggle"));
        ASSERT_TRUE(ai);
        EXPECT_FALSE(ai->property("visible").toBool());
        // Nothing scanned: every "all" move entry is listed and disabled.
        for (const char* name : {"MoveAllRejected", "MoveAllGood"}) {
            QObject* entry = FindByName(window, QString::fromLatin1(name));
            ASSERT_TRUE(entry) << name;
            EXPECT_FALSE(entry->property("enabled").toBool()) << name;
        }

        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Every entry of the toolbar's pop-up menus shows its whole text: the menu is as wide as its
// widest entry, and no label reaches past the menu's inner edge.
TEST_F(MainViewTest, ToolbarMenusAreWideEnoughForTheirEntries) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        for (const char* name : {"ScanMenu", "CreateMenu"}) {
            QObject* menu = FindByName(window, QString::fromLatin1(name));
            ASSERT_TRUE(menu) << name;
            QMetaObject::invokeMethod(menu, "open");
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000)) << name;
            auto* content = menu->property("contentItem").value<QQuickItem*>();
            auto* popupItem = content ? content->parentItem() : nullptr;
            ASSERT_TRUE(content && popupItem) << name;
            const double innerRight = popupItem->width() - menu->property("rightPadding").toDouble();
            int labels = 0;
            std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
                const QVariant text = item->property("text");
                if (item->inherits("QQuickText") && item->isVisible() && !text.toString().isEmpty()) {
                    ++labels;
                    const double right = item->mapToItem(popupItem, QPointF(item->implicitWidth(), 0)).x();
                    EXPECT_LE(right, innerRight + 0.5) << name << ": " << text.toString().toStdString();
                    EXPECT_GE(item->width() + 0.5, item->implicitWidth()) << name << ": " << text.toString().toStdString();
                }
                for (QQuickItem* child : item->childItems()) check(child);
            };
            check(content);
            EXPECT_GT(labels, 0) << name;
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 2000)) << name;
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The viewer's floating panels lie over the whole window, rail and top bar too, under the modal
// cards; dragged, they stop at the window's left and top edges and keep 120 of themselves above
// the workspace's bottom.
TEST_F(MainViewTest, TheViewersPanelsFloatOverTheWholeWindowAboveTheWorkspacesBottom) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* viewer = FeatureModel<FrameViewer>(model, "Viewer");
        auto* layer = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("PanelLayer")));
        auto* workspace = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("Workspace")));
        ASSERT_TRUE(layer && workspace);
        // Opened once in the empty window, closed, and opened again after a scan brought the frames
        // list in beside the viewer (the viewer moved right).
        viewer->SetDisplayPanelOpen(true);
        QTest::qWait(50);
        viewer->SetDisplayPanelOpen(false);
        const MainWindowDriver win(model);
        std::vector<engine::FramePtr> results;
        for (int i = 0; i < 3; ++i) {
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = "/data/n/" + std::to_string(i) + ".fits";
            r->Measured = true;
            r->NStars = 100;
            r->Object = "M31";
            r->Filter = "Ha";
            r->DateObs = "2024-10-05T23:00:00";
            r->Verdict = "good";
            results.push_back(r);
        }
        win.ShowResults(results, false);
        win.SetViewMode(0);
        QTest::qWait(100);
        viewer->SetDisplayPanelOpen(true);
        viewer->SetHeaderOpen(true);
        for (const char* name : {"SkyStylePanel", "DisplayPanel", "HeaderPanel", "BuildUpPanel"}) {
            auto* panel = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
            ASSERT_TRUE(panel) << name;
            EXPECT_EQ(panel->parentItem(), layer) << name;
        }
        auto* display = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("DisplayPanel")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return display->isVisible() && display->width() == 300; }, 3000));
        QTest::qWait(50);
        // Its default spot: the right edge 20 in from the viewport's, the top 44 below its top,
        // where the viewport is now that the window's columns have settled.
        auto* viewport = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("HeroViewport")));
        const QPointF spot = viewport->mapToItem(layer, QPointF(viewport->width() - 300 - 20, 44));
        EXPECT_NEAR(display->x(), spot.x(), 0.5);
        EXPECT_NEAR(display->y(), spot.y(), 0.5);
        auto* handle = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("DisplayPanelHandle")));
        const auto drag = [&](QPoint to) {
            const QPoint from = handle->mapToScene(QPointF(40, handle->height() / 2)).toPoint();
            QTest::mousePress(window, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 6; ++step) QTest::mouseMove(window, from + (to - from) * step / 6);
            QTest::mouseRelease(window, Qt::LeftButton, {}, to);
            QCoreApplication::processEvents();
        };
        // Up and left past the window's corner: over the rail and the top bar, at (0, 0).
        drag(QPoint(2, 2));
        EXPECT_EQ(display->position(), QPointF(0, 0));
        EXPECT_LT(display->x(), workspace->mapToItem(layer, QPointF(0, 0)).x());
        EXPECT_LT(display->y(), workspace->mapToItem(layer, QPointF(0, 0)).y());
        // Down past the workspace: 120 of it stays above the workspace's bottom edge.
        drag(QPoint(window->width() / 2, window->height() - 2));
        const double bottom = workspace->mapToItem(layer, QPointF(0, workspace->height())).y();
        EXPECT_NEAR(display->y(), bottom - std::min(display->height(), 120.0), 0.5);
        // The contact sheet hides every panel; the single view shows them again.
        model->setProperty("ViewMode", 1);
        EXPECT_FALSE(display->isVisible());
        model->setProperty("ViewMode", 0);
        EXPECT_TRUE(display->isVisible());

        // The notice strip under the workspace takes its height from the workspace, and so from the
        // viewer, while the window and the panels' layer keep theirs. The panel the user left low
        // is pushed up to keep 120 of itself above the workspace's new bottom and goes back down to
        // where it was left when the strip goes; the header panel, still at its default spot,
        // keeps its height cap at the room down to that bottom.
        auto* header = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("HeaderPanel")));
        ASSERT_TRUE(header && header->isVisible());
        const auto workspaceBottom = [&] { return workspace->mapToItem(layer, QPointF(0, workspace->height())).y(); };
        viewer->SetStarDbMissing(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Visible(window, "NoticeStrip"); }, 2000));
        QCoreApplication::processEvents();
        drag(QPoint(window->width() / 2, window->height() - 2));
        const double leftAt = display->y();
        ASSERT_NEAR(leftAt, workspaceBottom() - std::min(display->height(), 120.0), 0.5);
        const QSizeF layerSize = layer->size();
        const QPointF headerSpot = header->position();
        for (const bool strip : {true, false}) {
            const double viewerHeight = viewport->height();
            viewer->SetStarDbMissing(strip);
            ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "NoticeStrip") == strip; }, 2000)) << strip;
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->height() != viewerHeight; }, 2000)) << strip;
            ASSERT_EQ(strip, viewport->height() < viewerHeight);
            ASSERT_EQ(layer->size(), layerSize);
            const double limit = workspaceBottom();
            const double expectedTop = std::min(leftAt, limit - std::min(display->height(), 120.0));
            EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(display->y() - expectedTop) < 0.5; }, 2000))
                << "strip " << strip << ": panel top " << display->y() << ", workspace bottom " << limit;
            EXPECT_NEAR(display->property("maxHeight").toDouble(), std::max(160.0, limit - display->y()), 0.5) << strip;
            EXPECT_EQ(header->position(), headerSpot) << strip;
            EXPECT_NEAR(header->property("maxHeight").toDouble(), std::max(160.0, limit - header->y()), 0.5) << strip;
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The rail's foot group (Night, Settings, Guide) stays whole at the bottom edge in a window too
// low for every button; the views above it give way.
TEST_F(MainViewTest, TheRailsFootStaysWholeInALowWindow) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        // The Night button's tip is the view model's, and follows it when night vision is switched.
        {
            QObject* panels = model->property("Panels").value<QObject*>();
            QObject* night = FindByName(window, QStringLiteral("railNight"));
            ASSERT_TRUE(panels && night);
            const auto tip = [&] {
                return QQmlProperty(night, QStringLiteral("ToolTip.text"), qmlContext(night)).read().toString();
            };
            const QString before = panels->property("NightVisionTip").toString();
            EXPECT_EQ(tip(), before);
            for (int i = 0; i < 2; ++i) {
                QMetaObject::invokeMethod(model->property("ToggleNightVisionCommand").value<QObject*>(), "execute");
                QTest::qWait(10);
                EXPECT_EQ(tip(), panels->property("NightVisionTip").toString()) << i;
            }
            EXPECT_EQ(tip(), before);
        }
        for (const int height : {900, 640, 520}) {
            SCOPED_TRACE(height);
            window->resize(1280, height);
            QTest::qWait(50);
            auto* guide = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railGuide")));
            auto* night = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railNight")));
            ASSERT_TRUE(guide && night);
            const qreal bottom = guide->mapToScene(QPointF(0, guide->height())).y();
            const qreal viewBottom = window->contentItem()->height();
            EXPECT_NEAR(bottom, viewBottom - 6, 1.0) << "guide ends at " << bottom << " of " << viewBottom;
            EXPECT_GT(night->mapToScene(QPointF(0, 0)).y(), 0);
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The text item a rail button shows its label in.
QQuickItem* RailLabel(QQuickItem* button, const QString& label) {
    for (QQuickItem* item : button->findChildren<QQuickItem*>())
        if (item->inherits("QQuickText") && item->property("text").toString() == label) return item;
    return nullptr;
}

QRectF SceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Every view's button keeps its whole height and its label stays whole above the foot group, at
// the common screen sizes and in the window of a first start on a 1366x768 screen (95 % of its
// height); the groups are spaced as the rail lays them out, the foot's buttons without gaps.
TEST_F(MainViewTest, TheRailsLabelsStayClearOfTheFootGroup) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const struct { int width, height; } sizes[] = {{1366, 768}, {1600, 1000}, {1280, int(768 * 0.95)}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
            window->resize(size.width, size.height);
            QTest::qWait(50);
            auto* stacks = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railStacks")));
            auto* night = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railNight")));
            ASSERT_TRUE(stacks && night);
            QQuickItem* stacksLabel = RailLabel(stacks, QStringLiteral("My Stacks"));
            QQuickItem* nightLabel = RailLabel(night, QStringLiteral("Night"));
            ASSERT_TRUE(stacksLabel && nightLabel);
            const QRectF above = SceneRect(stacksLabel);
            const QRectF below = SceneRect(nightLabel);
            EXPECT_FALSE(above.intersects(below)) << "My Stacks " << above.top() << "-" << above.bottom()
                                                  << ", Night " << below.top() << "-" << below.bottom();
            // The views above are cut at the foot group's top edge: the label must end above it (the
            // last pixel of its box, below the descenders, may go).
            EXPECT_LE(above.bottom(), SceneRect(night).top() + 1.0) << "My Stacks' label is cut";
            EXPECT_GE(stacks->height(), stacks->implicitHeight() - 0.5) << "the button is squeezed";

            // The gap between one button's bottom edge and the next one's top edge.
            const struct { const char* upper; const char* lower; double gap; } gaps[] = {
                {"railProjects", "railSingle", 2 + 6 + 1 + 8},   // the projects line and the glow box's margin
                {"railSingle", "railGrid", 2},
                {"railSummary", "railMosaics", 8 + 1 + 8 + 2},  // the library line with its margins
                {"railMosaics", "railAnnotate", 2},
                {"railNight", "railSettings", 0},
                {"railSettings", "railGuide", 0},
            };
            for (const auto& g : gaps) {
                auto* upper = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(g.upper)));
                auto* lower = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(g.lower)));
                ASSERT_TRUE(upper && lower) << g.upper << " " << g.lower;
                EXPECT_NEAR(SceneRect(lower).top() - SceneRect(upper).bottom(), g.gap, 0.5) << g.upper << " to " << g.lower;
            }
            auto* projects = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railProjects")));
            auto* rail = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("LeftRail")));
            ASSERT_TRUE(projects && rail);
            EXPECT_NEAR(SceneRect(projects).top() - SceneRect(rail).top(), 8, 0.5);
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// In a window too low for the whole rail (a first start on a 1280x720 screen, the smallest
// window, twice the interface size) the views scroll under Night, Settings and Guide, which stay
// whole at the foot: no view is drawn over them, a view chosen by its key is brought into sight,
// a click on it picks that view (never night vision), and the wheel reaches the last one.
TEST_F(MainViewTest, EveryRailViewCanBeReachedInALowWindow) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        const bool nightBefore = model->property("NightVisionSaved").toBool();
        const struct {
            int width, height;
            double scale;
        } sizes[] = {{1216, 660, 1.0}, {900, 560, 1.0}, {1600, 950, 2.0}, {1440, 900, 1.0}};
        const struct {
            const char* button;
            int mode;
        } views[] = {{"railProjects", 8}, {"railSingle", 0}, {"railGrid", 1}, {"railTable", 2}, {"railReport", 3},
                     {"railSummary", 4}, {"railMosaics", 5}, {"railAnnotate", 6}, {"railStacks", 7}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " at " << size.scale);
            model->setProperty("UiScale", size.scale);
            window->resize(size.width, size.height);
            QTest::qWait(50);
            auto* night = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railNight")));
            auto* guide = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railGuide")));
            auto* area = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("RailViews")));
            ASSERT_TRUE(night && guide && area);
            const QRectF foot = SceneRect(night).united(SceneRect(guide));
            EXPECT_NEAR(foot.bottom(), window->contentItem()->height() - 6 * size.scale, 1.0);
            // The views' area ends where the foot begins, and cuts what lies below its edge.
            const QRectF shown = SceneRect(area);
            EXPECT_LE(shown.bottom(), foot.top() + 0.5);
            const bool low = area->property("contentHeight").toDouble() > area->height() + 0.5;
            EXPECT_EQ(area->clip(), low);
            EXPECT_EQ(size.width == 1440 && size.scale == 1.0, !low) << "the whole rail fits only in the tallest window";
            for (const auto& view : views) {
                SCOPED_TRACE(view.button);
                auto* button = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(view.button)));
                ASSERT_TRUE(button);
                // Chosen by its key (Ctrl+digit), the view's button comes into sight whole.
                win.SetViewMode(view.mode == 0 ? 1 : 0);
                QTest::qWait(10);
                win.SetViewMode(view.mode);
                QTest::qWait(20);
                const QRectF at = SceneRect(button);
                EXPECT_GE(at.top(), shown.top() - 0.5);
                EXPECT_LE(at.bottom(), shown.bottom() + 0.5);
                // Scrolled back into sight after another view was chosen, a click on it picks it.
                const double contentY = area->property("contentY").toDouble();
                win.SetViewMode(view.mode == 0 ? 1 : 0);
                QTest::qWait(10);
                area->setProperty("contentY", contentY);
                QTest::qWait(10);
                ASSERT_NEAR(SceneRect(button).top(), at.top(), 0.5);
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.center().toPoint());
                QTest::qWait(20);
                EXPECT_EQ(win.ViewMode(), view.mode);
            }
            EXPECT_EQ(model->property("NightVisionSaved").toBool(), nightBefore);
            // From the top, the wheel over the rail brings My Stacks into sight.
            area->setProperty("contentY", 0.0);
            auto* stacks = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("railStacks")));
            for (int turn = 0; turn < 20 && SceneRect(stacks).bottom() > shown.bottom() + 0.5; ++turn) {
                const QPointF over = shown.center();
                QWheelEvent wheel(over, window->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QGuiApplication::sendEvent(window, &wheel);
                QTest::qWait(30);
            }
            EXPECT_LE(SceneRect(stacks).bottom(), shown.bottom() + 0.5);
        }
        model->setProperty("UiScale", 1.0);
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The status bar's counts are the plain numbers, without a thousands separator, however many
// frames the scan has.
TEST_F(MainViewTest, TheStatusBarAndFilterCountsAreWrittenWithoutSeparators) {
    // The counts do not depend on the page on show: the table (2), and the frame viewer (0) beside
    // a list long enough to scroll.
    const struct { int good, bad; const char *frames, *goodText, *badText; int viewMode; } cases[] = {
        {5, 2, "7", "5", "2", 2},
        {1001, 233, "1234", "1001", "233", 2},
        {1001, 233, "1234", "1001", "233", 0},
    };
    WarningCounter warnings;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + " frames, view mode " + std::to_string(c.viewMode));
        const int warningsBefore = WarningCounter::Count();
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        std::vector<engine::FramePtr> results;
        for (int i = 0; i < c.good + c.bad; ++i) {
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = "/data/n/" + std::to_string(i) + ".fits";
            r->Measured = true;
            r->NStars = 100;
            r->Object = "M31";
            r->Filter = "Ha";
            r->DateObs = "2024-10-05T23:00:00";
            // Stars 90 % longer than wide: trailed, rejected by the rules as the frame is listed.
            if (i >= c.good) r->CoherentEllip = 0.9;
            results.push_back(r);
        }
        win.SetViewMode(c.viewMode);
        // The window takes a scan's results a batch of a few hundred at a time.
        for (size_t from = 0; from < results.size(); from += 200)
            win.ShowResults({results.begin() + long(from), results.begin() + long(std::min(results.size(), from + 200))}, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.FrameCount() == c.good + c.bad && win.BadCount() == c.bad; }, 10000))
            << win.FrameCount() << " " << win.BadCount();
        QTest::qWait(20);
        EXPECT_EQ(FindByName(window, QStringLiteral("StatusFrames"))->property("text").toString(), QLatin1String(c.frames));
        EXPECT_EQ(FindByName(window, QStringLiteral("StatusGood"))->property("text").toString(), QLatin1String(c.goodText));
        EXPECT_EQ(FindByName(window, QStringLiteral("StatusBad"))->property("text").toString(), QLatin1String(c.badText));
        // The top bar's verdict filter shows the same plain counts.
        EXPECT_EQ(FindByName(window, QStringLiteral("FilterAllCount"))->property("text").toString(), QLatin1String(c.frames));
        EXPECT_EQ(FindByName(window, QStringLiteral("FilterGoodCount"))->property("text").toString(), QLatin1String(c.goodText));
        EXPECT_EQ(FindByName(window, QStringLiteral("FilterRejectedCount"))->property("text").toString(), QLatin1String(c.badText));
        app.OnClosing();
        EXPECT_EQ(WarningCounter::Count(), warningsBefore);
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The recent folders: the start page's cards and the Recent flyout's rows are flat "recent"
// buttons whose tooltip lists every folder of the entry; the flyout's cross says what it leaves
// alone; the cards' block stands centred under its heading.
TEST_F(MainViewTest, RecentFolderCardsAndRows) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "recent";
        const QStringList folders = {QString::fromStdString((root / "M31" / "Ha").string()),
                                     QString::fromStdString((root / "M31" / "OIII").string()),
                                     QString::fromStdString((root / "M42").string())};
        auto entry = std::make_shared<RecentFolder>();
        entry->Path = folders.join(QLatin1Char(';')).toStdString();
        entry->Frames = 12;
        AppSettings::Current().RecentFolders = {entry};
        ASSERT_TRUE(QMetaObject::invokeMethod(model, "RefreshRecentFolders"));
        // List delegates hang in the item tree only, so they are looked for from the content item.
        QQuickItem* content = window->contentItem();
        auto shown = [&](const char* name) {
            auto* item = qobject_cast<QQuickItem*>(FindByName(content, QString::fromLatin1(name)));
            return item && item->isVisible();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("RecentFolderCard"); }, 2000));
        const QString tip = folders.join(QLatin1Char('\n'));
        auto tipOf = [](QObject* item) {
            return QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString();
        };
        auto* card = qobject_cast<QQuickItem*>(FindByName(content, QStringLiteral("RecentFolderCard")));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->property("classes").toStringList(), QStringList{QStringLiteral("recent")});
        // The card keeps its own width once the page has its place beside the list and the inspector.
        EXPECT_TRUE(QTest::qWaitFor([&] { return card->width() == 290; }, 2000)) << card->width();
        EXPECT_EQ(tipOf(card), tip);
        auto* wrap = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("StartRecentWrap")));
        auto* section = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("StartRecent")));
        ASSERT_TRUE(wrap && section);
        ASSERT_TRUE(QTest::qWaitFor([&] { return wrap->width() > 0; }, 2000));
        EXPECT_NEAR(wrap->mapToScene(QPointF(wrap->width() / 2, 0)).x(),
                    section->mapToScene(QPointF(section->width() / 2, 0)).x(), 1.0);
        EXPECT_NEAR(wrap->width(), 290, 0.5);

        Click(window, FindByName(window, QStringLiteral("RecentButton")));
        QObject* open = nullptr;
        QObject* forget = nullptr;
        // The flyout is a popup: its rows are found from the window's overlay.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QQuickItem* top : {window->contentItem(), window->contentItem()->parentItem()}) {
                if (!top) continue;
                if (!open) open = FindByName(top, QStringLiteral("RecentOpen"));
                if (!forget) forget = FindByName(top, QStringLiteral("RecentForget"));
            }
            return open && forget && qobject_cast<QQuickItem*>(open)->isVisible();
        }, 2000));
        ASSERT_TRUE(open && forget);
        EXPECT_EQ(open->property("classes").toStringList(), QStringList{QStringLiteral("recent")});
        EXPECT_EQ(tipOf(open), tip);
        EXPECT_EQ(tipOf(forget), QStringLiteral("Remove from this list (the folder is not touched)"));
        AppSettings::Current().RecentFolders.clear();
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Takes the addresses handed to the desktop for one scheme.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};

TEST_F(MainViewTest, PendingCrashReportShowsOverTheWindow) {
    CrashReports::ResetForTests();
    const auto report = CrashReports::Write(std::make_exception_ptr(std::runtime_error("index out of range")),
                                            "The scan stopped.");
    ASSERT_TRUE(report);
    CrashReports::MarkPending(*report);
    WarningCounter warnings;
    {
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(1440, 900);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "CrashOverlay"); }, 2000));
        EXPECT_EQ(FindByName(window, QStringLiteral("CrashPath"))->property("text").toString(),
                  QString::fromStdString(report->string()));
        QObject* copy = FindByName(window, QStringLiteral("CopyCrashButton"));
        ASSERT_TRUE(copy);
        QTest::qWait(50);
        const QImage grab = window->grabWindow();
        SaveScreen(grab, "main-crash.png");
        ExpectNotBlank(grab);
        Click(window, copy);
        EXPECT_EQ(copy->property("text").toString(), QStringLiteral("Copied"));
        EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("index out of range")));
        // "Open folder" hands the reports' folder to the desktop, wherever the shown report lies
        // and whatever its folder's name holds, and the overlay stays.
        {
            auto* panels = FeatureModel<PanelsViewModel>(app.Model(), "Panels");
            ASSERT_TRUE(panels);
            const fs::path elsewhere = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "moved #1" / "report.txt";
            panels->ShowCrash(QString::fromStdString(elsewhere.string()), QStringLiteral("Something went wrong"),
                              QStringLiteral("It kept running."));
            UrlRecorder desktop;
            QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "Open");
            Click(window, FindByName(window, QStringLiteral("OpenCrashFolderButton")));
            QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
            ASSERT_EQ(desktop.urls.size(), 1);
            EXPECT_EQ(desktop.urls[0].toLocalFile().toStdString(), CrashReports::Folder().string());
            EXPECT_TRUE(Visible(window, "CrashOverlay"));
        }
        // Close hides it for good; the window underneath is reachable again.
        Click(window, FindByName(window, QStringLiteral("CloseCrashButton")));
        EXPECT_FALSE(Visible(window, "CrashOverlay"));
        app.OnClosing();
    }
    CrashReports::ResetForTests();
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The setup and duplicate briefs give way to the strip's width and end in "…", leaving Details on
// the strip; the gap brief is never cut. With nothing to say the strip takes no height.
struct LongBriefCase {
    const char* what;
    const char* property;  // the strip's property that gets the long text
    const char* brief;     // the brief's object name
    bool cut;
};

const LongBriefCase kLongBriefs[] = {
    {"setup notice", "rigBrief", "RigBrief", true},
    {"duplicate notice", "copiesBrief", "CopiesBrief", true},
    {"gap notice", "gapBrief", "GapBrief", false},
};

TEST(NoticeStrip, LongBriefsAreCutExceptTheGapBrief) {
    WarningCounter warnings;
    for (const LongBriefCase& c : kLongBriefs) {
        SCOPED_TRACE(c.what);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(900, 40);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Views/NoticeStrip.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        std::unique_ptr<QObject> object(component.create());
        auto* strip = qobject_cast<QQuickItem*>(object.get());
        ASSERT_TRUE(strip);
        strip->setParentItem(window.contentItem());
        strip->setWidth(900);
        strip->setHeight(strip->implicitHeight());
        EXPECT_FALSE(strip->isVisible());
        EXPECT_EQ(strip->implicitHeight(), 0);

        const QString text = QString(300, QLatin1Char('g')).replace(40, 1, QLatin1Char(' '));
        strip->setProperty(c.property, text);
        strip->setHeight(strip->implicitHeight());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(strip->isVisible());
        EXPECT_GT(strip->implicitHeight(), 10);
        auto* details = strip->findChild<QQuickItem*>(QStringLiteral("NoticeDetails"));
        auto* brief = strip->findChild<QQuickItem*>(QLatin1String(c.brief));
        ASSERT_TRUE(details && brief);
        EXPECT_EQ(brief->property("text").toString(), text);
        EXPECT_EQ(brief->property("truncated").toBool(), c.cut);
        if (c.cut) {
            const QPointF right = details->mapToItem(strip, QPointF(details->width(), 0));
            EXPECT_LE(right.x(), strip->width());
            EXPECT_GT(details->width(), 20);
        } else {
            EXPECT_GE(brief->width(), brief->implicitWidth());  // the whole brief, pushing Details on
        }
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST(DisplayFormat, PercentRoundsHalfAwayAndCountsGroup) {
    EXPECT_EQ(DisplayFormat::percent(99.6), QStringLiteral("100%"));
    EXPECT_EQ(DisplayFormat::percent(42.4), QStringLiteral("42%"));
    EXPECT_EQ(DisplayFormat::percent(0.5), QStringLiteral("1%"));
    EXPECT_EQ(DisplayFormat::percent(0), QStringLiteral("0%"));
    EXPECT_EQ(DisplayFormat::count(0), QStringLiteral("0"));
    EXPECT_EQ(DisplayFormat::count(12345), QStringLiteral("12,345"));
}

TEST(CrashReportText, ReadsTheReportOrFallsBackToItsPath) {
    const QString path = QString::fromStdString((fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "report.txt").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Exception: out of range\nat Scan\n");
    file.close();
    EXPECT_EQ(views::CrashReportText::read(path), QStringLiteral("Exception: out of range\nat Scan\n"));
    const QString gone = path + QStringLiteral(".missing");
    EXPECT_EQ(views::CrashReportText::read(gone), gone);
    EXPECT_EQ(views::CrashReportText::read(QString()), QString());
}

}  // namespace
}  // namespace halvora::app

#include "MainViewTests.moc"
