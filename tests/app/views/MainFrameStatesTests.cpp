// The main window's scan cell, notice strip and start gallery through the real program window: the states a
// scan and the star database go through, put in place directly so each one holds while it is
// looked at.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <QFont>
#include <QColor>
#include <QQuickItem>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "projects/ProjectStore.h"
#include "shell/App.h"
#include "shell/Theme.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/NoticesViewModel.h"
#include "viewmodels/SummaryViewModel.h"

namespace halvora::app {

// The summary's offer and focus put in place without a scan or a pick.
struct SummaryViewModelTestAccess {
    static void NextSteps(SummaryViewModel& summary, const QString& text) {
        summary.nextStepsText_ = text;
        summary.nextStepsVisible_ = true;
        emit summary.NextStepsChanged();
    }
    static void Pulse(SummaryViewModel& summary) {
        summary.viewsPulse_ = true;
        emit summary.NextStepsChanged();
    }
    static void Focus(SummaryViewModel& summary, const QString& title) {
        summary.focus_.emplace();
        summary.focusTitle_ = title;
        emit summary.FocusChanged();
    }
};

namespace {

using orvella::testsupport::FindByName;

QQuickItem* Item(QQuickWindow* window, const char* name) {
    return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
}

bool Visible(QQuickWindow* window, const char* name) {
    QQuickItem* item = Item(window, name);
    return item && item->isVisible();
}

QString Text(QQuickWindow* window, const char* name) {
    QQuickItem* item = Item(window, name);
    return item ? item->property("text").toString() : QString();
}

class MainFrameStatesTest : public MainWindowTest {};

struct ScanCellCase {
    const char* what;
    bool running, listing, cancelling;
    double progress;
    // What the cell shows.
    bool scanButton, stopEnabled;
    const char* label;    // "Cancel", or empty when hidden
    const char* percent;  // empty when hidden
    bool stopping, indeterminate, warningBar;
};

const ScanCellCase kScanCell[] = {
    {"idle", false, false, false, 0, true, false, "", "", false, false, false},
    {"measuring", true, false, false, 42.4, false, true, "Cancel", "42%", false, false, false},
    {"nearly done", true, false, false, 99.6, false, true, "Cancel", "100%", false, false, false},
    {"listing", true, true, false, 0, false, true, "Cancel", "0%", false, true, false},
    {"stopping", true, false, true, 42.4, false, false, "", "", true, false, true},
    {"stopping while listing", true, true, true, 0, false, false, "", "", true, true, true},
};

TEST_F(MainFrameStatesTest, ScanCellFollowsTheScan) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        for (const ScanCellCase& c : kScanCell) {
            SCOPED_TRACE(c.what);
            win.ShowScanState(c.running, c.listing, c.cancelling, c.progress);
            QTest::qWait(20);
            EXPECT_EQ(Visible(window, "ScanButton"), c.scanButton);
            EXPECT_EQ(Visible(window, "StopButton"), !c.scanButton);
            if (!c.scanButton) {
                EXPECT_EQ(Item(window, "StopButton")->isEnabled(), c.stopEnabled);
            }
            EXPECT_EQ(Visible(window, "StopLabel"), *c.label != 0);
            if (*c.label) {
                EXPECT_EQ(Text(window, "StopLabel"), QString::fromUtf8(c.label));
            }
            EXPECT_EQ(Visible(window, "StopPercent"), *c.percent != 0);
            if (*c.percent) {
                EXPECT_EQ(Text(window, "StopPercent"), QString::fromUtf8(c.percent));
                EXPECT_EQ(Text(window, "ScanPercent"), QString::fromUtf8(c.percent));
            }
            // The progress strip keeps its figure while stopping; listing has none.
            EXPECT_EQ(Visible(window, "ScanPercent"), c.running && !c.listing);
            EXPECT_EQ(Visible(window, "StoppingLabel"), c.stopping);
            if (c.stopping) {
                EXPECT_EQ(Text(window, "StoppingLabel"), QStringLiteral("Stopping…"));
            }
            EXPECT_EQ(Visible(window, "ScanBar"), c.running);
            if (c.running) {
                QQuickItem* bar = Item(window, "ScanBar");
                EXPECT_EQ(bar->property("indeterminate").toBool(), c.indeterminate);
                const QColor fill = bar->property("fill").value<QColor>();
                EXPECT_EQ(fill == Theme().Warn(), c.warningBar) << fill.name().toStdString();
            }
            if (std::string(c.what) == "measuring") {
                QTest::qWait(50);
                const QImage grab = window->grabWindow();
                SaveScreen(grab, "main-scanning.png");
                ExpectNotBlank(grab);
            }
        }
        win.ShowScanState(false, false, false, 0);
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The gap between a button's icon and its text, as laid out inside its content.
double BannerIconGap(QQuickItem* button) {
    auto* content = button ? button->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content || content->childItems().isEmpty()) return -1;
    const QList<QQuickItem*> parts = content->childItems().front()->childItems();
    if (parts.size() < 2) return -1;
    return parts[1]->x() - (parts[0]->x() + parts[0]->width());
}

// The two banners under the toolbar come and go with the view model and push the workspace down.
TEST_F(MainFrameStatesTest, NextStepsAndFocusBannersComeAndGo) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* summary = FeatureModel<SummaryViewModel>(model, "Summary");
        QQuickItem* workspace = Item(window, "Workspace");
        ASSERT_TRUE(workspace);
        const double top = workspace->mapToScene(QPointF(0, 0)).y();
        EXPECT_FALSE(Visible(window, "NextStepsBanner"));
        EXPECT_FALSE(Visible(window, "FocusBanner"));

        SummaryViewModelTestAccess::NextSteps(*summary, QStringLiteral("Scan finished: 7 good, 2 rejected."));
        QTest::qWait(30);
        EXPECT_TRUE(Visible(window, "NextStepsBanner"));
        EXPECT_EQ(Text(window, "NextStepsText"), QStringLiteral("Scan finished: 7 good, 2 rejected."));
        for (const char* name : {"NextStepReport", "NextStepSummary", "NextStepGrid", "NextStepsNever"})
            EXPECT_TRUE(Visible(window, name)) << name;
        // The three next steps stack from the left edge of their column, 12 after the text, 8
        // apart.
        QTest::qWait(30);
        const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const QRectF hint = sceneRect(Item(window, "NextStepsHint"));
        const QRectF report = sceneRect(Item(window, "NextStepReport"));
        const QRectF summaryStep = sceneRect(Item(window, "NextStepSummary"));
        const QRectF grid = sceneRect(Item(window, "NextStepGrid"));
        EXPECT_NEAR(report.left() - hint.right(), 12, 0.5);
        EXPECT_NEAR(summaryStep.left() - report.right(), 8, 0.5);
        EXPECT_NEAR(grid.left() - summaryStep.right(), 8, 0.5);
        // Each next step's icon stands 8 before its text.
        for (const char* name : {"NextStepReport", "NextStepSummary", "NextStepGrid"})
            EXPECT_NEAR(BannerIconGap(Item(window, name)), 8, 0.01) << name;
        EXPECT_GT(workspace->mapToScene(QPointF(0, 0)).y(), top);
        orvella::testsupport::Click(window, Item(window, "NextStepsClose"));
        EXPECT_FALSE(summary->NextStepsVisible());
        EXPECT_FALSE(Visible(window, "NextStepsBanner"));
        // A next step opens its view and ends the offer.
        SummaryViewModelTestAccess::NextSteps(*summary, QStringLiteral("Scan finished: 1 good, 0 rejected."));
        QTest::qWait(30);
        orvella::testsupport::Click(window, Item(window, "NextStepSummary"));
        EXPECT_EQ(win.ViewMode(), 4);
        EXPECT_FALSE(Visible(window, "NextStepsBanner"));
        win.SetViewCommand()->execute(QStringLiteral("single"));

        SummaryViewModelTestAccess::Focus(*summary, QStringLiteral("M31 · Ha · rejected"));
        QTest::qWait(30);
        EXPECT_TRUE(Visible(window, "FocusBanner"));
        EXPECT_EQ(Text(window, "FocusTitle"), QStringLiteral("M31 · Ha · rejected"));
        orvella::testsupport::Click(window, Item(window, "ShowAllFrames"));
        EXPECT_FALSE(summary->HasFocus());
        EXPECT_FALSE(Visible(window, "FocusBanner"));
        QTest::qWait(30);
        EXPECT_DOUBLE_EQ(workspace->mapToScene(QPointF(0, 0)).y(), top);
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

struct ViewChoiceCase {
    const char* word;
    int mode;
    const char* toggle;  // the rail toggle clicked, or none for the shortcut
    Qt::Key key;
};

// Each view chosen again while it is on screen, by its rail toggle or by its shortcut.
const ViewChoiceCase kSameViewChoice[] = {
    {"single", 0, "railSingle", Qt::Key_unknown},     {"grid", 1, "railGrid", Qt::Key_unknown},
    {"table", 2, "railTable", Qt::Key_unknown},       {"report", 3, "railReport", Qt::Key_unknown},
    {"summary", 4, "railSummary", Qt::Key_unknown},   {"mosaics", 5, "railMosaics", Qt::Key_unknown},
    {"annotate", 6, "railAnnotate", Qt::Key_unknown}, {"stacks", 7, "railStacks", Qt::Key_unknown},
    {"projects", 8, "railProjects", Qt::Key_unknown}, {"single", 0, nullptr, Qt::Key_1},
    {"table", 2, nullptr, Qt::Key_3},
};

// Choosing a view answers the next-steps offer and stops the glow, also when the view chosen is
// the one already on screen.
TEST_F(MainFrameStatesTest, ChoosingTheViewOnScreenEndsTheNextStepsOffer) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* summary = FeatureModel<SummaryViewModel>(model, "Summary");
        for (const ViewChoiceCase& c : kSameViewChoice) {
            SCOPED_TRACE(std::string(c.word) + (c.toggle ? " by its toggle" : " by its shortcut"));
            win.SetViewCommand()->execute(QString::fromLatin1(c.word));
            ASSERT_EQ(win.ViewMode(), c.mode);
            SummaryViewModelTestAccess::NextSteps(*summary, QStringLiteral("Scan finished: 5 good, 1 rejected."));
            SummaryViewModelTestAccess::Pulse(*summary);
            QTest::qWait(30);
            ASSERT_TRUE(Visible(window, "NextStepsBanner"));
            ASSERT_TRUE(Visible(window, "ViewsGlow"));
            if (c.toggle) {
                orvella::testsupport::Click(window, Item(window, c.toggle));
            } else {
                QTest::keyClick(window, c.key, Qt::ControlModifier);
            }
            QTest::qWait(30);
            EXPECT_EQ(win.ViewMode(), c.mode);
            EXPECT_FALSE(summary->NextStepsVisible());
            EXPECT_FALSE(summary->ViewsPulse());
            EXPECT_FALSE(Visible(window, "NextStepsBanner"));
            EXPECT_FALSE(Visible(window, "ViewsGlow"));
        }
        win.SetViewCommand()->execute(QStringLiteral("single"));
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The glow round the frame views casts a violet shadow onto the rail beside its outline.
TEST_F(MainFrameStatesTest, TheViewsGlowCastsAVioletShadow) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* summary = FeatureModel<SummaryViewModel>(model, "Summary");
        QQuickItem* glow = Item(window, "ViewsGlow");
        ASSERT_TRUE(glow);
        // The frame views' group is the glow's parent; its outline lies 1 outside the group, and
        // 4 further out, above it, lies bare rail.
        QQuickItem* group = glow->parentItem();
        const QRectF groupRect = group->mapRectToScene(QRectF(0, 0, group->width(), group->height()));
        const QPoint probe(int(groupRect.center().x()), int(groupRect.top()) - 5);
        const auto sample = [&] {
            const QImage grab = window->grabWindow();
            const double dpr = grab.devicePixelRatio();
            return grab.pixelColor(int(probe.x() * dpr), int(probe.y() * dpr));
        };
        QTest::qWait(30);
        const QColor bare = sample();
        SummaryViewModelTestAccess::Pulse(*summary);
        QTest::qWait(30);
        ASSERT_TRUE(Visible(window, "ViewsGlow"));
        const QColor lit = sample();
        SaveScreen(window->grabWindow(), "rail-glow.png");
        EXPECT_GE(lit.blue() - bare.blue(), 6) << bare.name().toStdString() << " " << lit.name().toStdString();
        EXPECT_GT(lit.blue() - bare.blue(), lit.green() - bare.green());
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Long words under the toolbar end in an ellipsis inside their box: the percentage and the
// banner's buttons stay whole and inside the window.
TEST_F(MainFrameStatesTest, LongScanDetailAndFocusTitleAreCutInsideTheirBoxes) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        window->resize(1366, 768);
        const QString longWords = QStringLiteral("M31_Ha_0001.fits, ").repeated(60);
        win.ShowScanWords(QStringLiteral("Measuring frames"), longWords);
        win.ShowScanState(true, false, false, 42.4);
        QTest::qWait(30);
        QQuickItem* strip = Item(window, "ScanProgress");
        QQuickItem* detail = Item(window, "ScanDetail");
        QQuickItem* percent = Item(window, "ScanPercent");
        ASSERT_TRUE(strip && detail && percent);
        EXPECT_TRUE(detail->property("truncated").toBool());
        EXPECT_EQ(Text(window, "ScanPercent"), QStringLiteral("42%"));
        const QRectF box = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
        const QRectF shown = percent->mapRectToScene(QRectF(0, 0, percent->width(), percent->height()));
        EXPECT_LE(shown.right(), box.right() - 14 + 0.5);
        EXPECT_GT(shown.width(), 0);
        EXPECT_LE(detail->mapRectToScene(QRectF(0, 0, detail->width(), 1)).right(), shown.left() + 0.5);
        win.ShowScanState(false, false, false, 0);

        auto* summary = FeatureModel<SummaryViewModel>(model, "Summary");
        SummaryViewModelTestAccess::Focus(*summary, longWords);
        QTest::qWait(30);
        QQuickItem* banner = Item(window, "FocusBanner");
        ASSERT_TRUE(banner && banner->isVisible());
        EXPECT_TRUE(Item(window, "FocusTitle")->property("truncated").toBool());
        const QRectF bar = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
        for (const char* name : {"BackToSummary", "ShowAllFrames"}) {
            QQuickItem* button = Item(window, name);
            ASSERT_TRUE(button) << name;
            const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            EXPECT_GE(at.left(), bar.left()) << name;
            EXPECT_LE(at.right(), bar.right() - 14 + 0.5) << name;
            EXPECT_GE(button->width(), button->implicitWidth() - 0.5) << name;
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

struct PromptCase {
    const char* what;
    bool missing, downloadable, busy;
    // What the notice strip shows.
    bool strip, text, download, choose, busyText, cancel;
};

const PromptCase kPrompt[] = {
    {"installed", false, true, false, false, false, false, false, false, false},
    {"missing, downloadable", true, true, false, true, true, true, true, false, false},
    {"missing, file only", true, false, false, true, true, false, true, false, false},
    {"busy", true, true, true, true, false, false, false, true, true},
    {"busy without an address", true, false, true, true, false, false, false, true, true},
};

TEST_F(MainFrameStatesTest, StarDatabasePromptSitsInTheNoticeStrip) {
    WarningCounter warnings;
    for (const PromptCase& c : kPrompt) {
        SCOPED_TRACE(c.what);
        // The address is read afresh each time; the window is started after it is set.
        if (c.downloadable)
            setenv("HALVORA_STARDB_URL", "http://127.0.0.1:9/listing.json", 1);
        else
            unsetenv("HALVORA_STARDB_URL");
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        auto* notices = FeatureModel<NoticesViewModel>(model, "Notices");
        FrameViewer* viewer = FeatureModel<FrameViewer>(model, "Viewer");
        viewer->SetStarDbMissing(c.missing);
        viewer->SetIsStarDbBusy(c.busy);
        viewer->SetStarDbProgress(0.4);
        QTest::qWait(30);
        EXPECT_EQ(notices->HasNotices(), c.strip);
        EXPECT_EQ(Visible(window, "NoticeStrip"), c.strip);
        if (!c.strip) {
            EXPECT_EQ(Item(window, "NoticeStrip")->implicitHeight(), 0);  // the layout gives it no room
        }
        EXPECT_EQ(Visible(window, "StarDatabasePrompt"), c.strip);
        EXPECT_EQ(Visible(window, "StarDbText"), c.text);
        EXPECT_EQ(Visible(window, "StarDbDownload"), c.download);
        EXPECT_EQ(Visible(window, "StarDbChooseFile"), c.choose);
        EXPECT_EQ(Visible(window, "StarDbBusyText"), c.busyText);
        EXPECT_EQ(Visible(window, "StarDbProgress"), c.busyText);
        EXPECT_EQ(Visible(window, "StarDbCancel"), c.cancel);
        if (c.strip) {
            EXPECT_TRUE(Visible(window, "NoticeDetails"));
        }
        if (c.text) {
            // With room to spare on the strip the prompt's sentence shows whole.
            EXPECT_FALSE(Item(window, "StarDbText")->property("truncated").toBool());
        }
        if (c.choose) {
            // The prompt's buttons are plain buttons, not the flat tool look of the close buttons.
            EXPECT_EQ(Item(window, "StarDbChooseFile")->property("classes").toStringList(), QStringList());
        }
        if (c.busy) {
            EXPECT_DOUBLE_EQ(Item(window, "StarDbProgress")->property("value").toDouble(), 0.4);
        }
        viewer->SetIsStarDbBusy(false);
        app.OnClosing();
    }
    unsetenv("HALVORA_STARDB_URL");
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The start page's gallery with no project and no stack: the projects side shows its hint and
// the "All projects…" link over an empty gallery; the stacks toggle moves both toggles, hides
// the hint, the link and the projects, and says that there is no stack yet; and back.
TEST_F(MainFrameStatesTest, TheStartGalleryTogglesBetweenEmptyProjectsAndEmptyStacks) {
    WarningCounter warnings;
    std::filesystem::remove_all(ProjectStore::Root());
    AppSettings::Current().StartShowsRecentStacks = false;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "StartGallery"); }, 2000));
    // The page lies in the centre beside the list and the inspector: it is laid out again at the
    // window's size before its toggles stand where a click finds them.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* toggle = Item(window, "StartStacksToggle");
        QQuickItem* page = Item(window, "StartPage");
        return toggle && page && toggle->mapToScene(QPointF(0, toggle->height())).y() < window->height() &&
               toggle->mapToScene(QPointF(toggle->width(), 0)).x() <= page->mapToScene(QPointF(page->width(), 0)).x();
    }, 2000));
    struct Side {
        const char* toggle;
        bool stacks;
    };
    for (const Side& side : {Side{"StartStacksToggle", true}, Side{"StartProjectsToggle", false}, Side{"StartStacksToggle", true}}) {
        SCOPED_TRACE(side.toggle);
        orvella::testsupport::Click(window, Item(window, side.toggle));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "StartNoStacks") == side.stacks; }, 2000));
        EXPECT_EQ(AppSettings::Current().StartShowsRecentStacks, side.stacks);
        EXPECT_EQ(Item(window, "StartStacksToggle")->property("checked").toBool(), side.stacks);
        EXPECT_EQ(Item(window, "StartProjectsToggle")->property("checked").toBool(), !side.stacks);
        EXPECT_EQ(Visible(window, "StartProjectsHint"), !side.stacks);
        EXPECT_EQ(Visible(window, "StartAllProjects"), !side.stacks);
        EXPECT_EQ(Visible(window, "StartProjectsWrap"), !side.stacks);
        EXPECT_EQ(Visible(window, "StartStacksWrap"), side.stacks);
        EXPECT_EQ(Item(window, "StartProjectCard"), nullptr);
        EXPECT_EQ(Item(window, "StartStackCard"), nullptr);
    }
    // The two toggles sit in one framed segment box, one pixel apart, small
    // (11 px text, 22 px high).
    QQuickItem* box = Item(window, "StartGallerySwitch");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->property("classes").toStringList(), QStringList{QStringLiteral("segment")});
    QQuickItem* projects = Item(window, "StartProjectsToggle");
    QQuickItem* stacks = Item(window, "StartStacksToggle");
    const QRectF inBox = projects->mapRectToItem(box, QRectF(0, 0, projects->width(), projects->height()));
    const QRectF next = stacks->mapRectToItem(box, QRectF(0, 0, stacks->width(), stacks->height()));
    EXPECT_GT(inBox.left(), 0.0);
    EXPECT_LT(next.right(), box->width());
    EXPECT_DOUBLE_EQ(next.left() - inBox.right(), 1.0);
    for (QQuickItem* toggle : {projects, stacks}) {
        EXPECT_DOUBLE_EQ(toggle->property("font").value<QFont>().pixelSize(), 11);
        EXPECT_DOUBLE_EQ(toggle->height(), 22.0);
        EXPECT_DOUBLE_EQ(toggle->property("leftPadding").toDouble(), 9.0);
        EXPECT_DOUBLE_EQ(toggle->property("topPadding").toDouble(), 1.0);
    }
    app.OnClosing();
    AppSettings::Current().StartShowsRecentStacks = false;
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
