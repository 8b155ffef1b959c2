// The info panel and the night report page in the real window over a screened night: generated
// frames with planted faults (trailing, cloud, no stars, one unreadable), and a night read without
// measuring. What the user sees is read off the named items, and the window is grabbed.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "reports/NightReports.h"
#include "screening/AiScoreViewModel.h"
#include "screening/FrameRow.h"
#include "shell/App.h"
#include "shell/Theme.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/NightReportViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StacksMenuModel.h"
#include "app/stacking/StackListItems.h"
#include "app/stacking/StoredStacks.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

QQuickItem* Item(QQuickWindow* window, const char* name) {
    return qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
}

bool Visible(QQuickWindow* window, const char* name) {
    QQuickItem* item = Item(window, name);
    return item && item->isVisible();
}

// The first text below an item (the item's own first).
QString TextIn(QQuickItem* item) {
    if (!item) return {};
    if (const QVariant text = item->property("text"); text.isValid() && !text.toString().isEmpty()) return text.toString();
    for (QQuickItem* child : item->childItems())
        if (const QString text = TextIn(child); !text.isEmpty()) return text;
    return {};
}

// The shown texts under an item (the item's own first).
void ShownTexts(QQuickItem* item, std::vector<QQuickItem*>& texts) {
    if (!item || !item->isVisible()) return;
    if (item->inherits("QQuickText")) texts.push_back(item);
    for (QQuickItem* child : item->childItems()) ShownTexts(child, texts);
}

// Saved beside the test's files for a look, and checked to hold more than a background.
void ExpectNotBlank(QQuickWindow* window, const fs::path& png) {
    const QImage grab = window->grabWindow();
    ASSERT_FALSE(grab.isNull());
    grab.save(QString::fromStdString(png.string()));
    int differing = 0;
    const QRgb first = grab.pixel(0, 0);
    for (int y = 0; y < grab.height(); y += 4)
        for (int x = 0; x < grab.width(); x += 4) differing += grab.pixel(x, y) != first;
    EXPECT_GT(differing, grab.width() * grab.height() / 16 / 20) << png;
}

// The shown stat tiles are equally wide and fill their row between them.
void ExpectTilesShareTheRow(QQuickWindow* window, std::initializer_list<const char*> tiles) {
    QQuickItem* first = Item(window, *tiles.begin());
    ASSERT_TRUE(first && first->parentItem() && first->parentItem()->parentItem());
    const double row = first->parentItem()->parentItem()->width();
    double sum = 0;
    for (const char* name : tiles) {
        QQuickItem* tile = Item(window, name);
        ASSERT_TRUE(tile && tile->isVisible()) << name;
        EXPECT_NEAR(tile->width(), first->width(), 0.5) << name;
        sum += tile->width();
    }
    EXPECT_NEAR(sum + 10.0 * double(tiles.size() - 1), row, 1.0);
}

// The gap between a button's icon and its text, as laid out inside its content.
double ScoreIconGap(QQuickItem* button) {
    auto* content = button ? button->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content || content->childItems().isEmpty()) return -1;
    const QList<QQuickItem*> parts = content->childItems().front()->childItems();
    if (parts.size() < 2) return -1;
    return parts[1]->x() - (parts[0]->x() + parts[0]->width());
}

class InfoPanelReportTest : public MainWindowTest {
protected:
    static void SetUpTestSuite() {
        root_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "report-window";
        fs::remove_all(root_);
        const std::string python = "PYENV_VERSION=system " ORVELLA_PYTHON " " ORVELLA_FIXTURES;
        ready_ = std::system((python + "/tiny_cnn_models.py '" + root_.string() + "/models'").c_str()) == 0;
        try {
            orvella::test::CopyGeneratedFixtures("screening_night.py", "--optics --size 128 --out {out} > /dev/null",
                                                 root_ / "screened");
            orvella::test::CopyGeneratedFixtures("small_night.py", "{out} 3 > /dev/null", root_ / "unmeasured");
        } catch (const std::exception&) {
            ready_ = false;
        }
    }
    void SetUp() override {
        MainWindowTest::SetUp();
        report::NightReports::Install();
    }
    void TearDown() override {
        NightReportViewModel::UseNightReports(nullptr);
        MainWindowTest::TearDown();
    }
    static void Scan(const MainWindowDriver& win, const fs::path& folder, bool metrics) {
        win.SetCalculateMetrics(metrics);
        win.SetFolderPath(QString::fromStdString(folder.string()));
        win.AnalyseCommand()->execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.IsRunning(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsBusy() && win.HasResults(); }, 90000)) << win.Status().toStdString();
    }
    static QString Model(const char* name) {
        return QString::fromStdString((root_ / "models" / name / "model.onnx").string());
    }
    static inline fs::path root_;
    static inline bool ready_ = false;
};

// The shown storage summary rows, top to bottom, as scene rectangles.
std::vector<QRectF> SummaryRows(QQuickItem* item) {
    std::vector<QRectF> rows;
    if (!item || !item->isVisible()) return rows;
    if (item->objectName() == QStringLiteral("SummaryGroupRow"))
        rows.push_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    for (QQuickItem* child : item->childItems())
        for (const QRectF& r : SummaryRows(child)) rows.push_back(r);
    std::sort(rows.begin(), rows.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    return rows;
}

// Two nights of two filters give two rows; after the frame view and a second scan the summary
// shows them again one under the other, each with a height of its own, as the first time.
TEST_F(InfoPanelReportTest, TheSummaryRowsStandApartAfterAnotherScan) {
    ASSERT_TRUE(ready_) << "the fixture scripts write the night and the models";
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    win.SetScanSubfolders(true);
    size_t firstCount = 0;
    const auto expectRowsApart = [&](const char* when) {
        SCOPED_TRACE(when);
        win.SetViewMode(4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return SummaryRows(window->contentItem()).size() >= 2; }, 20000));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QTest::qWait(0);
        const std::vector<QRectF> rows = SummaryRows(window->contentItem());
        ASSERT_GE(rows.size(), 2u);
        if (firstCount == 0) firstCount = rows.size();
        EXPECT_EQ(rows.size(), firstCount);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_GT(rows[i].height(), 20) << i;
            if (i > 0) {
                EXPECT_GE(rows[i].top(), rows[i - 1].bottom() - 0.5) << i;
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "screened", true));
    ASSERT_NO_FATAL_FAILURE(expectRowsApart("first scan"));
    win.SetViewMode(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return SummaryRows(window->contentItem()).empty(); }, 20000));
    ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "screened", true));
    ASSERT_NO_FATAL_FAILURE(expectRowsApart("second scan"));
}

// Every shown text under `item` that is wider than its box, or that reaches sideways past a box
// that clips it, as "text (why)".
void CutTexts(QQuickItem* item, std::vector<std::pair<double, double>> clips, QStringList& cut) {
    if (!item || !item->isVisible() || item->opacity() == 0) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
        const QString text = item->property("text").toString();
        const double wide = item->property("contentWidth").toDouble();
        if (wide > item->width() + 1) cut << text + QStringLiteral(" (wider than its box)");
        const double left = box.left(), right = box.left() + std::min(wide, item->width());
        for (const auto& [l, r] : clips)
            if (left < l - 1 || right > r + 1) {
                cut << text + QStringLiteral(" (cut at a clipping edge)");
                break;
            }
    }
    if (item->clip()) clips.emplace_back(box.left(), box.right());
    for (QQuickItem* child : item->childItems()) CutTexts(child, clips, cut);
}

// The start page in laptop windows and the program's own, before a scan and after the results
// are cleared with the side panels open: every word of the invitation, the start actions and the
// recent folders shows whole, and the invitation's words keep a column wide enough to read.
TEST_F(InfoPanelReportTest, TheStartPageShowsWholeAfterTheResultsAreCleared) {
    ASSERT_TRUE(ready_) << "the fixture scripts write the night and the models";
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    const auto expectWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QQuickItem* page = Item(window, "StartPage");
        ASSERT_TRUE(QTest::qWaitFor([&] { return page && page->isVisible(); }, 20000));
        QTest::qWait(0);
        QStringList cut;
        CutTexts(page, {}, cut);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
        QQuickItem* words = Item(window, "StartInvitationText");
        ASSERT_TRUE(words);
        QQuickItem* invitation = Item(window, "StartInvitation");
        ASSERT_TRUE(invitation);
        EXPECT_GE(words->width(), std::min(200.0, invitation->width())) << words->width() << " of " << invitation->width();
    };
    const QSize sizes[] = {{1358, 732}, {1280, 800}, {1600, 975}};
    const char* folders[] = {"night1", "night2", "."};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::to_string(sizes[i].width()) + "x" + std::to_string(sizes[i].height()));
        window->resize(sizes[i]);
        ASSERT_NO_FATAL_FAILURE(expectWhole("before a scan"));
        ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "screened" / folders[i], false));
        QQuickItem* clear = Item(window, "ClearButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return clear && clear->isEnabled(); }, 20000));
        orvella::testsupport::Click(window, clear);
        ASSERT_NO_FATAL_FAILURE(expectWhole("after clearing"));
    }
}

// In a laptop window the Scan and clear buttons stay where they were while a scan fills the
// counts and brings the Move button, and again on the next scan: a click aimed at Scan never
// lands on the clear button, which clears at once.
TEST_F(InfoPanelReportTest, TheScanAndClearButtonsKeepTheirPlaceThroughAScan) {
    ASSERT_TRUE(ready_) << "the fixture scripts write the night and the models";
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    window->resize(1358, 732);
    const auto place = [&](const char* name) {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QQuickItem* item = Item(window, name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    QTest::qWait(0);
    const QRectF scan = place("ScanCell"), clear = place("ClearButton");
    ASSERT_FALSE(scan.isEmpty());
    ASSERT_FALSE(clear.isEmpty());
    for (const char* night : {"night1", "night2"}) {
        SCOPED_TRACE(night);
        ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "screened" / night, true));
        EXPECT_TRUE(Visible(window, "MoveButton"));
        const QRectF scanNow = place("ScanCell"), clearNow = place("ClearButton");
        EXPECT_EQ(scanNow.left(), scan.left());
        EXPECT_EQ(scanNow.right(), scan.right());
        EXPECT_EQ(clearNow.left(), clear.left());
        EXPECT_EQ(clearNow.right(), clear.right());
    }
}

// Right after a stack, and after another one, the viewer's Stacks list holds what the store
// holds, as My Stacks does.
TEST_F(InfoPanelReportTest, TheStacksListShowsAStackRightAfterItIsMade) {
    ASSERT_TRUE(ready_) << "the fixture scripts write the night and the models";
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    auto* stacking = FeatureModel<StackingViewModel>(model, "Stacking");
    win.SetScanSubfolders(true);
    ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "screened", true));
    std::shared_ptr<SessionGroup> session;
    for (const auto& s : win.Screening().SessionGroups())
        if (s && !s->Frames.empty() && s->Target.contains(QStringLiteral("M31")) && !session) session = s;
    ASSERT_TRUE(session);
    win.SetViewMode(0);
    win.SelectRow(session->Frames.front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "StacksButton"); }, 20000));
    // Opened once before there is any stack of this night: it says so.
    {
        orvella::testsupport::Click(window, Item(window, "StacksButton"));
        QObject* flyout = FindByName(window, QStringLiteral("StacksFlyout"));
        ASSERT_TRUE(flyout);
        ASSERT_TRUE(QTest::qWaitFor([&] { return flyout->property("opened").toBool(); }, 5000));
        auto* menu = flyout->property("menu").value<views::StacksMenuModel*>();
        ASSERT_TRUE(menu);
        ASSERT_FALSE(menu->Lines().empty());
        EXPECT_EQ(menu->Lines().front().Text, QStringLiteral("No stacks yet."));
        QMetaObject::invokeMethod(flyout, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flyout->property("visible").toBool(); }, 5000));
    }
    for (int set : {StackSets::kGood, StackSets::kAll}) {
        SCOPED_TRACE(set);
        win.SelectRow(session->Frames.front());
        stacking->OpenStackDialog(set, session);
        const QFuture<void> run = stacking->RunStackAsync().Future;
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.isFinished(); }, 120000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "StacksButton"); }, 20000));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const size_t stored = stacking->AllStacks().size();
        orvella::testsupport::Click(window, Item(window, "StacksButton"));
        QObject* flyout = FindByName(window, QStringLiteral("StacksFlyout"));
        ASSERT_TRUE(flyout);
        ASSERT_TRUE(QTest::qWaitFor([&] { return flyout->property("opened").toBool(); }, 5000));
        auto* menu = flyout->property("menu").value<views::StacksMenuModel*>();
        ASSERT_TRUE(menu);
        QStringList notes;
        size_t rows = 0;
        for (const auto& line : menu->Lines()) {
            if (line.Type == views::StacksMenuLine::Kind::Note) notes << line.Text;
            if (line.Type == views::StacksMenuLine::Kind::Row) rows += line.Toggles.size();
        }
        EXPECT_TRUE(notes.isEmpty()) << notes.join(QStringLiteral("; ")).toStdString();
        EXPECT_GE(stored, 1u);
        EXPECT_GE(rows, 1u);
        QMetaObject::invokeMethod(flyout, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flyout->property("visible").toBool(); }, 5000));
    }
}

TEST_F(InfoPanelReportTest, AScreenedNightInTheInspectorAndTheReport) {
    ASSERT_TRUE(ready_) << "the fixture scripts write the night and the models";
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    auto* aiScore = FeatureModel<AiScoreViewModel>(model, "AiScore");
    auto* nightReport = FeatureModel<NightReportViewModel>(model, "Report");
    ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "screened" / "night1", true));
    const auto trailed = win.RowOf((root_ / "screened" / "night1" / "M31_Ha_0007.fits").string());
    ASSERT_TRUE(trailed);
    ASSERT_EQ(trailed->Verdicts().Verdict, "bad");

    // The table with the trailed frame selected: verdict, reasons in the warning colour, profile,
    // the field section, the file and measurement tables.
    win.SetViewMode(2);
    win.SelectRow(trailed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "InspectorProfileFrame"); }, 20000));
    EXPECT_TRUE(Visible(window, "InspectorDock"));
    EXPECT_TRUE(Visible(window, "InspectorSplitter"));
    EXPECT_FALSE(Visible(window, "InspectorStrip"));
    EXPECT_TRUE(Visible(window, "InspectorFrameHeader"));
    EXPECT_EQ(TextIn(Item(window, "InspectorFrameName")), QStringLiteral("M31_Ha_0007.fits"));
    EXPECT_EQ(TextIn(Item(window, "InspectorVerdictBadge")), trailed->VerdictText());
    ASSERT_TRUE(Visible(window, "InspectorReasons"));
    EXPECT_EQ(Item(window, "InspectorReasons")->property("color").value<QColor>(), Theme::colour(QStringLiteral("WarnBrush")));
    EXPECT_FALSE(Visible(window, "InspectorPrompt"));
    FrameViewer* viewer = FeatureModel<FrameViewer>(model, "Viewer");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(Visible(window, "InspectorFieldSection"), viewer->HasOptics());
    EXPECT_EQ(Visible(window, "InspectorRegionTiles"), !viewer->RegionTiles().empty());
    EXPECT_EQ(Visible(window, "InspectorFieldMap"), viewer->FieldMap() != nullptr);
    EXPECT_EQ(Visible(window, "InspectorFieldLegend"), viewer->FieldMap() != nullptr);
    EXPECT_TRUE(Visible(window, "InspectorFileTable"));
    EXPECT_FALSE(Visible(window, "InspectorNotMeasured"));
    EXPECT_TRUE(Visible(window, "InspectorMeasureSection"));
    EXPECT_FALSE(Visible(window, "InspectorAiSection")) << "no model offered";

    // The move buttons name the rejected and good counts.
    const int bad = win.BadCount();
    ASSERT_GT(bad, 0);
    QQuickItem* moveRejected = Item(window, "MoveRejectedButton");
    ASSERT_TRUE(moveRejected);
    EXPECT_EQ(TextIn(moveRejected), QStringLiteral("Move %1 rejected frame%2…").arg(bad).arg(bad == 1 ? "" : "s"));
    EXPECT_TRUE(moveRejected->isEnabled());
    ExpectNotBlank(window, root_ / "info-panel-frame.png");

    // One model: the score section without a model list, and the button's three faces.
    aiScore->OfferCnnModels({{QStringLiteral("tinynet"), Model("tinynet")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "InspectorAiSection"); }, 2000));
    EXPECT_FALSE(Visible(window, "InspectorCnnModels"));
    QQuickItem* score = Item(window, "ScoreButton");
    ASSERT_TRUE(score);
    EXPECT_EQ(score->property("text").toString(), QStringLiteral("Score this frame with AI"));
    EXPECT_NEAR(ScoreIconGap(score), 7, 0.01);
    QStringList faces;
    bool pressableWhileScoring = false;
    QObject::connect(aiScore, &AiScoreViewModel::IsAiScoringChanged, [&] {
        QCoreApplication::processEvents();
        faces << score->property("text").toString();
        if (aiScore->IsAiScoring()) pressableWhileScoring |= score->isEnabled();
    });
    QMetaObject::invokeMethod(score, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !aiScore->IsAiScoring() && trailed->Result().CnnModel.has_value(); }, 30000))
        << win.Status().toStdString();
    EXPECT_TRUE(faces.contains(QStringLiteral("Scoring…"))) << faces.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(pressableWhileScoring) << "a running score keeps its button disabled";
    EXPECT_TRUE(QTest::qWaitFor([&] { return score->property("text").toString() == QStringLiteral("Score again with tinynet"); }, 2000))
        << score->property("text").toString().toStdString();
    aiScore->OfferCnnModels({{QStringLiteral("tinynet"), Model("tinynet")}, {QStringLiteral("othernet"), Model("othernet")}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return Visible(window, "InspectorCnnModels"); }, 2000));

    // The night report: four tiles sharing the width, the timeline and the table on one frame.
    win.SetViewMode(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "ReportScroll"); }, 5000));
    EXPECT_FALSE(Visible(window, "ReportEmpty"));
    ExpectTilesShareTheRow(window, {"TileKept", "TileIntegration", "TileLost", "TileFwhm"});
    EXPECT_TRUE(Visible(window, "RejectedFor"));
    // Every text of the legend, the rejection kinds' too, at 11.5 px.
    std::vector<QQuickItem*> legend;
    ShownTexts(Item(window, "ReportLegend"), legend);
    EXPECT_GE(legend.size(), 6u);  // "Kept", "Rejected for", a kind, "Height: FWHM", "Brightness", "Altitude"
    for (QQuickItem* text : legend) {
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), -1) << text->property("text").toString().toStdString();
        EXPECT_DOUBLE_EQ(font.pointSizeF() * 96 / 72, 11.5) << text->property("text").toString().toStdString();
    }
    QQuickItem* ribbon = Item(window, "ReportRibbon");
    ASSERT_TRUE(ribbon);
    ASSERT_GE(nightReport->ReportFrameIndex(), 0);
    EXPECT_EQ(nightReport->ReportFrameRow(), win.Screening().SelectedRow());
    EXPECT_EQ(ribbon->property("selectedFrame").toInt(), nightReport->ReportFrameIndex());
    // A row picked in the table moves the timeline and the frame card.
    const auto first = win.RowOf((root_ / "screened" / "night1" / "M31_Ha_0001.fits").string());
    win.SelectRow(first);
    EXPECT_EQ(nightReport->ReportFrameRow(), first);
    EXPECT_EQ(ribbon->property("selectedFrame").toInt(), nightReport->ReportFrameIndex());
    EXPECT_TRUE(TextIn(Item(window, "FrameTitle")).startsWith(QStringLiteral("Frame 0001")))
        << TextIn(Item(window, "FrameTitle")).toStdString();
    // The detail cards' texts between whole pixels: the frame's verdict and title, the optics
    // caption at 11.5, the sampling sentence at 12.5.
    for (const auto& [name, pixels] : {std::pair{"FrameVerdict", 11.5}, std::pair{"FrameTitle", 11.5},
                                       std::pair{"SamplingText", 12.5}, std::pair{"OpticsCaption", 11.5}}) {
        QQuickItem* text = Item(window, name);
        if (!text) continue;  // the optics card shows only with an optics report
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.pixelSize(), -1) << name;
        EXPECT_DOUBLE_EQ(font.pointSizeF() * 96 / 72, pixels) << name;
    }
    EXPECT_TRUE(Item(window, "FrameVerdict") && Item(window, "SamplingText"));
    // The info panel's FWHM: pixels, then arc seconds where the plate scale is known, and nothing
    // after the pixels where it is not.
    ASSERT_TRUE(first->Result().FwhmArcsec());
    EXPECT_EQ(Item(window, "InspectorFwhm")->property("value").toString(), QString::number(first->Result().StarFwhm(), 'f', 2));
    EXPECT_TRUE(first->FwhmCell().endsWith(QChar(0x2033))) << first->FwhmCell().toStdString();
    EXPECT_EQ(Item(window, "InspectorFwhm")->property("extra").toString(), first->FwhmCell());
    const auto scale = std::exchange(first->Shared()->PixelScale, std::nullopt);
    win.SelectRow(win.RowOf((root_ / "screened" / "night1" / "M31_Ha_0002.fits").string()));
    win.SelectRow(first);
    EXPECT_NE(Item(window, "InspectorFwhm")->property("value").toString(), QStringLiteral("-"));
    EXPECT_EQ(Item(window, "InspectorFwhm")->property("extra").toString(), QString());
    first->Shared()->PixelScale = scale;
    win.SelectRow(win.RowOf((root_ / "screened" / "night1" / "M31_Ha_0002.fits").string()));
    win.SelectRow(first);
    // A bar picked on the timeline selects its row.
    ribbon->setProperty("selectedFrame", 2);
    EXPECT_EQ(nightReport->ReportFrameIndex(), 2);
    EXPECT_EQ(win.Screening().SelectedRow(), nightReport->ReportFrameRow());
    // → steps on, also for the info panel beside it.
    window->requestActivate();
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(nightReport->ReportFrameIndex(), 3);
    EXPECT_EQ(win.Screening().SelectedRow(), nightReport->ReportFrameRow());
    ExpectNotBlank(window, root_ / "report.png");

    // The starless frame has no verdict of its own: the report keeps it, shows it as kept in the
    // kept colour, and gives its reason in the colour of a note. Kept: all but the trailed frame,
    // the only one the checks reject.
    const auto starless = win.RowOf((root_ / "screened" / "night1" / "M31_Ha_0009.fits").string());
    ASSERT_TRUE(starless);
    ASSERT_EQ(starless->Verdicts().Verdict, "unknown");
    win.SelectRow(starless);
    ASSERT_EQ(nightReport->ReportFrameRow(), starless);
    EXPECT_EQ(nightReport->NightReport()->property("keptFramesText").toString(), QStringLiteral("8 of 9"));
    EXPECT_EQ(TextIn(Item(window, "FrameVerdict")), QStringLiteral("Kept"));
    EXPECT_EQ(Item(window, "FrameVerdict")->property("color").value<QColor>(), QColor(0x3F, 0xB9, 0x50));
    EXPECT_FALSE(Visible(window, "FrameNothingWrong"));
    ASSERT_TRUE(Visible(window, "FrameReasons"));
    QQuickItem* reason = Item(window, "FrameReasons")->childItems().value(0);
    ASSERT_TRUE(reason && !reason->childItems().isEmpty());
    EXPECT_TRUE(TextIn(reason).startsWith(QStringLiteral("No stars detected"))) << TextIn(reason).toStdString();
    EXPECT_EQ(reason->childItems().front()->property("color").value<QColor>(), QColor(0xE3, 0xB3, 0x41));
    // The info panel beside the report measured no star size in it: a dash, not "0.00".
    ASSERT_TRUE(Visible(window, "InspectorMeasureSection"));
    ASSERT_TRUE(Item(window, "InspectorFwhm"));
    EXPECT_EQ(Item(window, "InspectorFwhm")->property("value").toString(), QStringLiteral("-"));

    // One night only: no all-nights line and no divider above it.
    EXPECT_TRUE(nightReport->NightReport()->property("allNights").toString().isEmpty());
    EXPECT_FALSE(Visible(window, "AllNightsBox"));
    // Sharing as text changes nothing on the page; saving the picture writes the card at twice its
    // size through the share host, which is empty again afterwards.
    QQuickItem* page = Item(window, "ReportPage");
    ASSERT_TRUE(page);
    const QObject* report = nightReport->NightReport();
    const int shown = nightReport->ReportFrameIndex();
    QMetaObject::invokeMethod(page, "copyText");
    EXPECT_EQ(win.Status(), QStringLiteral("Report copied as text."));
    EXPECT_EQ(nightReport->NightReport(), report);
    EXPECT_EQ(nightReport->ReportFrameIndex(), shown);
    const fs::path saved = root_ / "shared.png";
    QMetaObject::invokeMethod(page, "saveImage", Q_ARG(QVariant, QVariant(QUrl::fromLocalFile(QString::fromStdString(saved.string())))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(saved); }, 10000)) << win.Status().toStdString();
    const QImage card(QString::fromStdString(saved.string()));
    EXPECT_EQ(card.width(), 2 * 1200);
    EXPECT_TRUE(Item(window, "ShareHost")->childItems().isEmpty());

    // Every frame kept by hand: nothing lost, and nothing left to move.
    for (const auto& row : win.Screening().AllRows())
        if (row->Verdicts().Verdict == "bad") win.SetManualVerdict(row, "good");
    ASSERT_TRUE(QTest::qWaitFor([&] { return win.BadCount() == 0 && !win.IsBusy(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Visible(window, "RejectedFor"); }, 5000));
    EXPECT_EQ(nightReport->NightReport()->property("lostTimeText").toString(), QStringLiteral("none"));
    EXPECT_EQ(nightReport->NightReport()->property("lostCauseText").toString(), QStringLiteral("every frame was kept"));
    EXPECT_EQ(Item(window, "TileLost")->property("value").toString(), QStringLiteral("none"));
    EXPECT_TRUE(Visible(window, "NothingLost"));
    EXPECT_EQ(TextIn(moveRejected), QStringLiteral("Move 0 rejected frames…"));
    EXPECT_FALSE(moveRejected->isEnabled());
    EXPECT_TRUE(moveRejected->isVisible());

    // Entering opens the shown frame in the single-frame view.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(win.ViewMode(), 0);
    EXPECT_EQ(warnings.Count(), 0);
}

// A screened frame in the frame view of the window at its first-start size (1216 × 684), maximised
// on a 1280 × 720 and a 1366 × 768 screen, and wide: the panes keep their widths, and in the
// narrow picture between them the wrapped tool strip ends above the wrapped bottom bar, its rows
// scrolling inside it, every tool reachable by scrolling and by the keyboard's focus.
TEST_F(InfoPanelReportTest, InASmallWindowTheViewersToolStripEndsAboveItsBottomBar) {
    ASSERT_TRUE(ready_) << "the fixture scripts write the night and the models";
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "screened" / "night1", true));
    win.SetViewMode(0);
    win.SelectRow(win.RowOf((root_ / "screened" / "night1" / "M31_Ha_0007.fits").string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "ToolStripBox") && Visible(window, "PlaybackBox"); }, 20000));
    const auto rect = [&](const char* name) {
        QQuickItem* item = Item(window, name);
        return item && item->isVisible() ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    const struct {
        int width, height;
        bool scrolls;  // too short a picture for every row of the strip above the bar
    } sizes[] = {{1216, 684, true}, {1280, 695, true}, {1366, 740, false}, {1440, 900, false}, {1216, 684, true}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        window->resize(size.width, size.height);
        // Laid out anew at the new size: on a busy machine that takes longer than any fixed wait.
        (void)QTest::qWaitFor([&] {
            const QRectF picture = rect("HeroViewport"), strip = rect("ToolStripBox");
            return window->contentItem()->width() == size.width && !strip.isEmpty() && picture.contains(strip) &&
                   Item(window, "ToolStripScroller")->property("scrolls").toBool() == size.scrolls;
        }, 20000);
        QTest::qWait(150);
        EXPECT_EQ(Item(window, "FramesPane")->width(), 460);
        EXPECT_EQ(Item(window, "InspectorDock")->width(), 292);
        const QRectF picture = rect("HeroViewport");
        const QRectF strip = rect("ToolStripBox");
        ASSERT_FALSE(strip.isEmpty());
        EXPECT_TRUE(picture.contains(strip)) << strip.bottom() << " in " << picture.bottom();
        // The bar's boxes as they show inside it (its rows scroll in a picture too short for them).
        const QRectF bar = rect("BottomBar");
        EXPECT_TRUE(picture.contains(bar));
        EXPECT_GE(bar.top(), strip.bottom() + 6 - 0.5);
        for (const char* box : {"PlaybackBox", "ZoomBox", "StarMarksButton", "StarLegend"}) {
            const QRectF r = rect(box).intersected(bar);
            if (r.isEmpty()) continue;
            EXPECT_FALSE(strip.intersects(r)) << box << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                              << " under the strip " << strip.x() << "," << strip.y() << " " << strip.width() << "x"
                                              << strip.height();
        }
        // Scrolled or not, the bar shows its bottom row whole (the star marks, and the zoom box
        // where the picture is wide enough for it), and its scroll bar lies right of its boxes.
        const bool barScrolls = Item(window, "BottomBarScroller")->property("scrolls").toBool();
        EXPECT_EQ(Visible(window, "BottomBarScrollBar"), barScrolls);
        EXPECT_TRUE(bar.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect("StarMarksButton")));
        if (barScrolls) {
            for (const char* box : {"PlaybackBox", "ZoomBox", "StarMarksButton"})
                EXPECT_LE(rect(box).right(), rect("BottomBarScrollBar").left()) << box;
        }
        QQuickItem* scroller = Item(window, "ToolStripScroller");
        ASSERT_TRUE(scroller);
        EXPECT_EQ(scroller->property("scrolls").toBool(), size.scrolls);
        EXPECT_EQ(Visible(window, "ToolStripScrollBar"), size.scrolls);
        if (size.scrolls) {
            // The scroll bar sits beside the rows, inside the box and the picture.
            const QRectF bar = rect("ToolStripScrollBar");
            EXPECT_GE(bar.left(), rect("ToolStripWrap").right());
            EXPECT_LE(bar.right(), strip.right());
        }
        // Where the picture holds every row, the strip's last tools show whole inside the window
        // and the picture without any scrolling, above the bar's boxes.
        if (!size.scrolls) {
            const QRectF inside(0, 0, window->contentItem()->width(), window->contentItem()->height());
            for (const char* tool : {"OpenWithButton", "MosaicButton"}) {
                const QRectF r = rect(tool);
                ASSERT_FALSE(r.isEmpty()) << tool;
                EXPECT_TRUE(inside.contains(r)) << tool << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
                EXPECT_TRUE(picture.contains(r)) << tool;
                EXPECT_LE(r.bottom(), bar.top()) << tool;
            }
        }
        // The last tool, focused (as Tab reaches it), is scrolled into the strip's view; the first
        // likewise, back at the top.
        for (const char* tool : {"MosaicButton", "HistogramToggle"}) {
            QQuickItem* item = Item(window, tool);
            ASSERT_TRUE(item && item->isVisible()) << tool;
            item->forceActiveFocus(Qt::TabFocusReason);
            QTest::qWait(50);
            const QRectF r = rect(tool);
            EXPECT_TRUE(rect("ToolStripScroller").adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                << tool << " at " << r.y() << ".." << r.bottom() << " in the strip's view " << rect("ToolStripScroller").y() << ".."
                << rect("ToolStripScroller").bottom();
        }
    }
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(InfoPanelReportTest, AnUnmeasuredNightShowsTheNoteAndThreeTiles) {
    ASSERT_TRUE(ready_);
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    ASSERT_NO_FATAL_FAILURE(Scan(win, root_ / "unmeasured", false));
    win.SetViewMode(1);
    win.SelectRow(win.Screening().AllRows().front());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "InspectorFileTable"); }, 5000));
    EXPECT_TRUE(Visible(window, "InspectorNotMeasured"));
    EXPECT_FALSE(Visible(window, "InspectorMeasureSection"));

    win.SetViewMode(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible(window, "ReportScroll"); }, 5000));
    EXPECT_FALSE(Visible(window, "TileFwhm"));
    ExpectTilesShareTheRow(window, {"TileKept", "TileIntegration", "TileLost"});
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(InfoPanelReportTest, TheColumnShowsTheDockTheStripOrNothingByView) {
    WarningCounter warnings;
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    QObject* facts = FindByName(window, QStringLiteral("InspectorFacts"));
    ASSERT_TRUE(facts);
    for (const bool open : {true, false}) {
        facts->setProperty("inspectorVisible", open);
        for (int view = 0; view <= 8; ++view) {
            win.SetViewMode(view);
            QCoreApplication::processEvents();
            const bool frameView = view <= 3;
            SCOPED_TRACE(testing::Message() << "view " << view << (open ? " open" : " folded"));
            EXPECT_EQ(Visible(window, "InspectorDock"), frameView && open);
            EXPECT_EQ(Visible(window, "InspectorSplitter"), frameView && open);
            EXPECT_EQ(Visible(window, "InspectorStrip"), frameView && !open);
        }
        // The summary view leaves the fold state as it was.
        win.SetViewMode(4);
        win.SetViewMode(0);
        EXPECT_EQ(facts->property("inspectorVisible").toBool(), open);
    }
    facts->setProperty("inspectorVisible", true);
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app

