// Reading a night's frames: the cell values of fixture rows, the cell templates, the contact
// sheet's lines, and the frames list, results table and contact sheet over a real scan of
// generated frames (one of them unreadable) in the real window, without a warning.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "shell/App.h"
#include "shell/Theme.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"
#include "support/TextPixels.h"
#include "screening/FrameRowsModel.h"
#include "views/FrameCells.h"
#include "views/MainViewController.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;
using views::FrameCells;
namespace Role = views::FrameCellRole;

std::shared_ptr<FrameRow> Row(const std::string& name, const std::function<void(engine::FrameResult&)>& make) {
    auto result = std::make_shared<engine::FrameResult>();
    result->Path = "/night/" + name;
    result->ImageType = "Light Frame";
    make(*result);
    auto row = std::make_shared<FrameRow>(result);
    row->Refresh();
    return row;
}

QVariant Cell(const FrameRowsModel& rows, int row, int role) { return FrameCells::Data(&rows, row, role); }

struct CellCase {
    const char* what;
    std::function<void(engine::FrameResult&)> make;
    const char* mark;
    const char* verdict;
    const char* trail;
    const char* fwhm;
    bool reasonTags;
    bool pending;     // the star profile will still come
    bool noPreview;   // no thumbnail will come
};

const CellCase kCells[] = {
    {"unreadable", [](engine::FrameResult& r) { r.Error = "InvalidDataError: the file ends inside its header"; },
     "!", "ERROR", "-", "-", true, false, true},
    {"unmeasured", [](engine::FrameResult& r) { r.NStars = 0; }, "?", "-", "-", "-", false, false, false},
    {"rejected", [](engine::FrameResult& r) {
         r.Measured = true;
         r.NStars = 120;
         r.MedianFwhm = 3.2;
         r.Verdict = "bad";
         r.Reasons = {"trailed stars"};
     }, "\u2715", "REJECTED", "0%", "3.20 px", true, true, false},
    {"good", [](engine::FrameResult& r) {
         r.Measured = true;
         r.NStars = 1500;
         r.MedianFwhm = 2.5;
         r.Verdict = "good";
         r.Warnings = {"cloud glow 12%"};
     }, "\u25CF", "GOOD", "0%", "2.50 px", false, true, false},
};

TEST(FrameCells, FixtureRowsGiveTheirMarksTextsAndStates) {
    FrameRowsModel rows;
    std::vector<std::shared_ptr<FrameRow>> list;
    for (const CellCase& c : kCells) list.push_back(Row(std::string(c.what) + ".fits", c.make));
    rows.ReplaceAll(list);
    for (int i = 0; i < int(std::size(kCells)); ++i) {
        const CellCase& c = kCells[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Cell(rows, i, FrameRowsModel::VerdictMarkRole).toString(), QString::fromUtf8(c.mark));
        EXPECT_EQ(Cell(rows, i, FrameRowsModel::VerdictTextRole).toString(), QString::fromUtf8(c.verdict));
        EXPECT_EQ(Cell(rows, i, FrameRowsModel::TrailPercentRole).toString(), QString::fromUtf8(c.trail));
        EXPECT_EQ(Cell(rows, i, FrameRowsModel::FwhmCellRole).toString(), QString::fromUtf8(c.fwhm));
        EXPECT_EQ(Cell(rows, i, Role::HasReasonTags).toBool(), c.reasonTags);
        EXPECT_EQ(Cell(rows, i, Role::ProfilePending).toBool(), c.pending);
        EXPECT_EQ(Cell(rows, i, Role::NoPreview).toBool(), c.noPreview);
        // Exactly one of picture, "···" and "-".
        EXPECT_EQ(int(Cell(rows, i, Role::HasProfile).toBool()) + int(Cell(rows, i, Role::ProfilePending).toBool()) +
                      int(Cell(rows, i, Role::ShowNoProfile).toBool()),
                  1);
        EXPECT_EQ(Cell(rows, i, Role::RowIndex).toInt(), i);
    }
    // The unreadable frame: its error as the reasons (the table's Reasons cell shows it as its tag
    // line, with it as the tooltip) and as the Shape box's tooltip.
    const QString error = QStringLiteral("InvalidDataError: the file ends inside its header");
    EXPECT_EQ(Cell(rows, 0, FrameRowsModel::ReasonsRole).toString(), error);
    EXPECT_EQ(Cell(rows, 0, FrameRowsModel::ReasonsBriefRole).toString(), error);
    EXPECT_EQ(Cell(rows, 0, Role::ReasonsTip).toString(), error);
    EXPECT_EQ(Cell(rows, 0, Role::ProfileTip).toString(), error);
    EXPECT_FALSE(Cell(rows, 0, Role::HasTileStats).toBool());
    EXPECT_FALSE(Cell(rows, 1, Role::HasTileStats).toBool());
    EXPECT_EQ(Cell(rows, 1, Role::ProfileTip).toString(), QStringLiteral("No star profile - too few usable stars in this frame."));
    EXPECT_EQ(Cell(rows, 2, Role::ProfileTip).toString(), QStringLiteral("Star profile renders when the frame is shown."));
    // Reasons first, then the notes; none without either.
    EXPECT_EQ(Cell(rows, 2, Role::ReasonsTip).toString(), QStringLiteral("trailed stars"));
    EXPECT_EQ(Cell(rows, 3, Role::ReasonsTip).toString(), QStringLiteral("note: cloud glow 12%"));
    EXPECT_TRUE(Cell(rows, 1, Role::ReasonsTip).toString().isEmpty());
    EXPECT_TRUE(Cell(rows, 3, Role::HasWarnings).toBool());
    EXPECT_EQ(Cell(rows, 3, Role::TileStats).toString(), QStringLiteral("FWHM 2.50 px \u00B7 1,500 stars"));
    // A frame whose pictures were made without a thumbnail will not get one.
    list[3]->SetImages({}, {}, true);
    EXPECT_TRUE(Cell(rows, 3, Role::NoPreview).toBool());
    EXPECT_TRUE(Cell(rows, 3, Role::ShowNoProfile).toBool());
}

// The "Angle" and "Alt" cells (and the inspector's "Trail angle" and "Altitude"): whole degrees
// with the degree sign, and "-" for a frame without an altitude.
TEST(FrameCells, AngleAndAltitudeAreWholeDegrees) {
    struct Case {
        const char* what;
        double angle;
        std::optional<double> altitude;
        const char* angleText;
        const char* altitudeText;
    } cases[] = {
        {"no altitude", 0.0, std::nullopt, "0\u00B0", "-"},
        {"rounded down", 12.4, 41.2, "12\u00B0", "41\u00B0"},
        {"rounded up", 179.6, 89.5, "180\u00B0", "90\u00B0"},
        {"below the horizon", 45.0, -3.0, "45\u00B0", "-3\u00B0"},
    };
    FrameRowsModel rows;
    std::vector<std::shared_ptr<FrameRow>> list;
    for (const Case& c : cases)
        list.push_back(Row(std::string(c.what) + ".fits", [&c](engine::FrameResult& r) {
            r.Measured = true;
            r.NStars = 300;
            r.TrailAngle = c.angle;
            r.Altitude = c.altitude;
        }));
    rows.ReplaceAll(list);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(Cell(rows, i, FrameRowsModel::TrailAngleRole).toString(), QString::fromUtf8(cases[i].angleText));
        EXPECT_EQ(Cell(rows, i, FrameRowsModel::AltitudeRole).toString(), QString::fromUtf8(cases[i].altitudeText));
    }
}

// The cell templates, each made alone with the row's members as its properties.
class CellTemplates : public ::testing::Test {
protected:
    void SetUp() override { engine_.addImportPath(QStringLiteral("qrc:/")); }
    std::unique_ptr<QQuickItem> Make(const char* file, const QVariantMap& properties) {
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Orvella/Views/") + QString::fromLatin1(file)));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        return std::unique_ptr<QQuickItem>(item);
    }
    static bool Shown(QQuickItem* root, const char* name) {
        auto* item = qobject_cast<QQuickItem*>(FindByName(root, QString::fromLatin1(name)));
        return item && item->isVisible();
    }
    QQmlEngine engine_;
};

TEST_F(CellTemplates, ShapeBoxShowsExactlyOneOfPictureDotsAndDash) {
    WarningCounter warnings;
    QImage profile(20, 20, QImage::Format_RGB32);
    profile.fill(Qt::gray);
    struct Case {
        bool has, pending, none;
        const char* shown;
    } cases[] = {{true, false, false, "ProfilePicture"}, {false, true, false, "ProfileDots"}, {false, false, true, "ProfileNone"}};
    for (const Case& c : cases) {
        auto cell = Make("ShapeCell.qml", {{"row", 0},
                                           {"rowTint", QColor(Qt::transparent)},
                                           {"profile", c.has ? QVariant::fromValue(profile) : QVariant()},
                                           {"hasProfile", c.has},
                                           {"profilePending", c.pending},
                                           {"showNoProfile", c.none},
                                           {"profileTip", QStringLiteral("tip")}});
        ASSERT_TRUE(cell);
        cell->setVisible(true);
        int shown = 0;
        for (const char* name : {"ProfilePicture", "ProfileDots", "ProfileNone"}) shown += Shown(cell.get(), name);
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(Shown(cell.get(), c.shown)) << c.shown;
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

TEST_F(CellTemplates, ListCellShowsMarksByHand) {
    WarningCounter warnings;
    for (const bool manual : {true, false})
        for (const bool listMark : {true, false}) {
            auto cell = Make("FrameNameCell.qml", {{"row", 0},
                                                   {"rowTint", QColor(Qt::transparent)},
                                                   {"nameTip", QStringLiteral("/night/a.fits")},
                                                   {"filterBrush", QColor(Qt::transparent)},
                                                   {"filterText", QString()},
                                                   {"verdictMark", QStringLiteral("!")},
                                                   {"hasListMark", listMark},
                                                   {"verdictTip", QStringLiteral("Could not be read")},
                                                   {"verdictForeground", QColor(Qt::red)},
                                                   {"listName", QStringLiteral("a")},
                                                   {"isManual", manual}});
            ASSERT_TRUE(cell);
            EXPECT_EQ(Shown(cell.get(), "ManualMark"), manual);
            EXPECT_EQ(Shown(cell.get(), "VerdictMark"), listMark);
            // The filter bar keeps its place without a colour.
            EXPECT_TRUE(Shown(cell.get(), "FilterBar"));
        }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// ---- the pages in the real window over a scanned night ----

bool Visible(QQuickWindow* window, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
    return item && item->isVisible();
}

void CollectNamed(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    if (item->objectName() == name) out.push_back(item);
    for (QQuickItem* child : item->childItems()) CollectNamed(child, name, out);
}

std::vector<QQuickItem*> Named(QQuickWindow* window, const char* name) {
    std::vector<QQuickItem*> out;
    CollectNamed(window->contentItem(), QString::fromLatin1(name), out);
    return out;
}

int VisibleCount(QQuickWindow* window, const char* name) {
    int n = 0;
    for (QQuickItem* item : Named(window, name)) n += item->isVisible();
    return n;
}

// The header title of the shown results table whose text starts with `title`, among the cells the
// two headers have loaded: a cell a header has put aside for reuse (after a scroll or a re-sort)
// keeps its place and its old text while no longer drawn, so the items are not searched.
QQuickItem* LoadedHeaderTitle(QQuickWindow* window, const QString& title) {
    for (const char* name : {"ResultsFrozenHeader", "ResultsHeader"}) {
        QObject* header = FindByName(window, QString::fromLatin1(name));
        if (!header) continue;
        const int columns = header->property("columns").toInt();
        for (int c = 0; c < columns; ++c) {
            QQuickItem* cell = nullptr;
            QMetaObject::invokeMethod(header, "itemAtCell", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(QPoint, QPoint(c, 0)));
            if (!cell || !cell->isVisible() || cell->width() <= 0) continue;
            auto* text = qobject_cast<QQuickItem*>(FindByName(cell, QStringLiteral("HeaderTitle")));
            if (text && text->property("text").toString().startsWith(title)) return text;
        }
    }
    return nullptr;
}

// The same, once the headers have laid out the cells of the table's columns in view.
QQuickItem* HeaderTitle(QQuickWindow* window, const QString& title) {
    QQuickItem* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = LoadedHeaderTitle(window, title)) != nullptr; }, 10000)) return nullptr;
    return found;
}

void ExpectNotBlank(const QImage& grab) {
    ASSERT_FALSE(grab.isNull());
    std::set<QRgb> colours;
    int bright = 0;
    const QColor background = Theme::Named(QStringLiteral("AppBgBrush"));
    for (int y = 0; y < grab.height(); y += 2)
        for (int x = 0; x < grab.width(); x += 2) {
            const QColor c = grab.pixelColor(x, y);
            colours.insert(c.rgb());
            if (c.lightness() > background.lightness() + 80) ++bright;
        }
    EXPECT_GT(colours.size(), 16u);
    EXPECT_GT(bright, 400);
}

class FramePagesTest : public MainWindowTest {};

TEST_F(FramePagesTest, AScannedNightFillsTheListTableAndSheet) {
    const fs::path night = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "pages-night";
    ASSERT_NO_THROW(orvella::test::CopyGeneratedFixtures("small_night.py", "{out} 20 > /dev/null", night));
    // One frame that cannot be read.
    std::ofstream((night / "M31_OIII_0099.fits").string()) << "SIMPLE  =                    T";
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* rows = FeatureModel<FrameRowsModel>(model, "Rows");
        auto* controller = qobject_cast<views::MainViewController*>(FindByName(window, QStringLiteral("MainViewController")));
        ASSERT_TRUE(controller);

        win.SetCalculateMetrics(true);
        win.SetFolderPath(QString::fromStdString(night.string()));
        win.AnalyseCommand()->execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.IsRunning(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsRunning() && win.HasResults(); }, 60000))
            << win.Status().toStdString();
        const int count = rows->Count();
        ASSERT_EQ(count, 21) << "20 frames and the unreadable one";

        // The results table: every row, Frame and Verdict frozen beside the scrolling columns.
        win.SetViewMode(2);
        QTest::qWait(200);
        EXPECT_TRUE(Visible(window, "ResultsPage"));
        EXPECT_FALSE(Visible(window, "ResultsEmpty"));
        auto* table = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ResultsGrid")));
        auto* frozen = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ResultsGridFrozen")));
        ASSERT_TRUE(table && frozen);
        EXPECT_EQ(table->property("rows").toInt(), count);
        EXPECT_EQ(frozen->property("rows").toInt(), count);
        EXPECT_GE(VisibleCount(window, "VerdictPill"), 10);
        // Exactly one error pill among them, once the table is scrolled to its end (only the rows
        // in view have cells).
        // A delegate the table is about to reuse can stay in place beside the one now showing the
        // same cell, so rows are counted, not items; the rows at the end have cells once the
        // frozen columns have followed the scroll.
        const auto errorRows = [&] {
            std::set<int> found;
            for (QQuickItem* word : Named(window, "VerdictWord")) {
                if (!word->isVisible() || word->property("text").toString() != QStringLiteral("ERROR")) continue;
                QQuickItem* cell = word;
                while (cell && !cell->property("row").isValid()) cell = cell->parentItem();
                found.insert(cell ? cell->property("row").toInt() : -1);
            }
            return found;
        };
        // The row the end of the scan picks is brought into view when it is picked, which can come
        // after this scroll: the scroll is made again until the last rows show.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            table->setProperty("contentY", table->property("contentHeight").toDouble() - table->height());
            return !errorRows().empty();
        }, 10000));
        EXPECT_EQ(errorRows(), std::set<int>{count - 1});
        table->setProperty("contentY", 0.0);
        QTest::qWait(50);
        // Sideways: the frozen columns stay where they are.
        const double frozenX = frozen->mapToScene({0, 0}).x();
        table->setProperty("contentX", 200.0);
        QTest::qWait(50);
        EXPECT_DOUBLE_EQ(frozen->mapToScene({0, 0}).x(), frozenX);
        // Back to the start, so the headers below are in view beside the rail.
        table->setProperty("contentX", 0.0);
        QTest::qWait(50);
        EXPECT_TRUE(HeaderTitle(window, QStringLiteral("Frame")));

        // FWHM twice: ascending, then descending, on that header alone; Shape stays inert.
        QQuickItem* fwhm = HeaderTitle(window, QStringLiteral("FWHM"));
        ASSERT_TRUE(fwhm);
        // A re-sort may hand the header's cells out again, so each look finds the title anew.
        orvella::testsupport::Click(window, fwhm);
        fwhm = HeaderTitle(window, QStringLiteral("FWHM"));
        ASSERT_TRUE(fwhm);
        EXPECT_EQ(fwhm->property("text").toString(), QStringLiteral("FWHM  \u25B2"));
        orvella::testsupport::Click(window, fwhm);
        fwhm = HeaderTitle(window, QStringLiteral("FWHM"));
        ASSERT_TRUE(fwhm);
        EXPECT_EQ(fwhm->property("text").toString(), QStringLiteral("FWHM  \u25BC"));
        // Stars keeps its plain title; it lies to the right, in view once the table is scrolled.
        table->setProperty("contentX", 200.0);
        QQuickItem* stars = HeaderTitle(window, QStringLiteral("Stars"));
        ASSERT_TRUE(stars);
        EXPECT_EQ(stars->property("text").toString(), QStringLiteral("Stars"));
        table->setProperty("contentX", 0.0);
        const int sort = win.SortIndex();
        QQuickItem* shape = HeaderTitle(window, QStringLiteral("Shape"));
        ASSERT_TRUE(shape);
        orvella::testsupport::Click(window, shape);
        EXPECT_EQ(win.SortIndex(), sort);
        ExpectNotBlank(window->grabWindow());

        // The contact sheet: tiles a line from the sheet's width, the unreadable frame still.
        win.SetViewMode(1);
        QTest::qWait(300);
        EXPECT_TRUE(Visible(window, "ContactSheetPage"));
        auto* lines = qobject_cast<views::SheetLinesModel*>(FindByName(window, QStringLiteral("SheetLines")));
        ASSERT_TRUE(lines);
        for (const auto& [width, columns] : std::vector<std::pair<double, int>>{{1024, 5}, {1023, 4}, {200, 1}}) {
            controller->sheetResized(width);
            QTest::qWait(0);
            QCoreApplication::processEvents();
            EXPECT_EQ(model->property("SheetColumns").toInt(), columns) << width;
            EXPECT_EQ(lines->rowCount(), (count + columns - 1) / columns) << width;
        }
        auto* sheet = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ContactSheet")));
        ASSERT_TRUE(sheet);
        controller->sheetResized(sheet->width());
        EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleCount(window, "TileBox") >= 5; }, 10000));
        // A press with any button, the middle one too, selects its tile and gives the sheet the keys.
        QQuickItem* third = nullptr;
        for (QQuickItem* box : Named(window, "TileBox"))
            if (box->isVisible() && box->parentItem()->property("rowIndex").toInt() == 2) third = box;
        ASSERT_TRUE(third);
        const QPoint middle = third->mapToScene(QPointF(third->width() / 2, third->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::MiddleButton, {}, middle);
        QTest::mouseRelease(window, Qt::MiddleButton, {}, middle);
        EXPECT_EQ(controller->selectedIndex(), 2);
        EXPECT_TRUE(sheet->hasActiveFocus());
        // The unreadable frame's tile may sit on a line below the ones made so far.
        QMetaObject::invokeMethod(FindByName(window, QStringLiteral("ContactSheetLines")), "positionViewAtEnd");
        EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleCount(window, "NoPreview") == 1; }, 3000))
            << VisibleCount(window, "NoPreview");
        // Every thumbnail comes, and then nothing says "rendering…" any more.
        EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleCount(window, "Rendering") == 0; }, 20000));
        ExpectNotBlank(window->grabWindow());
        // A tile's texts at their sizes: the name 12, the figures 10.5, the verdict line and the
        // filter badge 10.
        for (const auto& [name, pixels] : {std::pair{"TileName", 12.0}, std::pair{"TileStats", 10.5},
                                           std::pair{"TileVerdict", 10.0}, std::pair{"FilterBadge", 10.0}}) {
            const std::vector<QQuickItem*> texts = Named(window, name);
            ASSERT_FALSE(texts.empty()) << name;
            QQuickItem* text = texts.front();
            if (!text->inherits("QQuickText"))
                text = orvella::testsupport::FindItem(text, [](QQuickItem* i) { return i->inherits("QQuickText"); });
            EXPECT_DOUBLE_EQ(orvella::testsupport::TextPixels(text), pixels) << name;
        }

        // The frames list beside the viewer; viewer mode keeps only the Frame column.
        win.SetViewMode(0);
        QTest::qWait(200);
        auto* grid = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("FramesGrid")));
        ASSERT_TRUE(grid && grid->isVisible());
        EXPECT_EQ(grid->property("rows").toInt(), count);
        double width = 0;
        QMetaObject::invokeMethod(grid, "columnWidth", Q_RETURN_ARG(double, width), Q_ARG(int, 0));
        EXPECT_DOUBLE_EQ(width, 200);
        win.SetViewerMode(true);
        QTest::qWait(100);
        QMetaObject::invokeMethod(grid, "columnWidth", Q_RETURN_ARG(double, width), Q_ARG(int, 0));
        EXPECT_DOUBLE_EQ(width, grid->width());
        QMetaObject::invokeMethod(grid, "columnWidth", Q_RETURN_ARG(double, width), Q_ARG(int, 1));
        EXPECT_LE(width, 0);  // hidden
        // Viewer mode swaps the sort choices; an entry chosen writes its place in the viewer's labels.
        auto* sortChoice = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("SortChoice")));
        auto* viewerSortChoice = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ViewerSortChoice")));
        ASSERT_TRUE(sortChoice && viewerSortChoice);
        EXPECT_FALSE(sortChoice->isVisible());
        EXPECT_TRUE(viewerSortChoice->isVisible());
        EXPECT_EQ(viewerSortChoice->property("model").toStringList(), model->property("ViewerSortLabels").toStringList());
        const int viewerSort = model->property("ViewerSortIndex").toInt(), listSort = win.SortIndex();
        const int viewerPick = viewerSort == 2 ? 3 : 2;
        QMetaObject::invokeMethod(viewerSortChoice, "activated", Q_ARG(int, viewerPick));
        EXPECT_EQ(model->property("ViewerSortIndex").toInt(), viewerPick);
        EXPECT_EQ(win.SortIndex(), listSort);
        win.SetViewerMode(false);
        QTest::qWait(100);
        EXPECT_TRUE(sortChoice->isVisible());
        EXPECT_FALSE(viewerSortChoice->isVisible());
        EXPECT_EQ(sortChoice->property("model").toStringList(), model->property("SortLabels").toStringList());
        const int listPick = win.SortIndex() == 5 ? 4 : 5;  // "Stars" or "FWHM"
        QMetaObject::invokeMethod(sortChoice, "activated", Q_ARG(int, listPick));
        EXPECT_EQ(win.SortIndex(), listPick);
        EXPECT_EQ(model->property("ViewerSortIndex").toInt(), viewerPick);
        QMetaObject::invokeMethod(grid, "columnWidth", Q_RETURN_ARG(double, width), Q_ARG(int, 0));
        EXPECT_DOUBLE_EQ(width, 200);
        QMetaObject::invokeMethod(grid, "columnWidth", Q_RETURN_ARG(double, width), Q_ARG(int, 5));
        EXPECT_LE(width, 0);  // the AI column stays hidden
        ExpectNotBlank(window->grabWindow());
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The contact sheet's header in the window of a first start on 1280 × 720 and 1366 × 768 screens
// and a wide one, drawn wide first and then narrowed: one line while it fits; else the options and
// the summary go on a second line, under the label and the filter box, whatever width came before.
// Nothing lies over anything else or past the sheet's right edge, and a line holds the tiles that
// fit beside the inspector.
TEST_F(FramePagesTest, TheSheetsHeaderKeepsItsControlsApartInANarrowSheet) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        std::vector<engine::FramePtr> results;
        for (int i = 0; i < 12; ++i) {
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = "/data/n/L_" + std::to_string(1000 + i) + ".fits";
            r->Measured = true;
            r->NStars = 100;
            r->Object = "M31";
            r->Filter = "L";
            r->DateObs = "2024-10-05T23:00:00";
            results.push_back(r);
        }
        win.SetViewMode(1);
        win.ShowResults(results, true);
        const auto rect = [&](const char* name) {
            auto* item = qobject_cast<QQuickItem*>(FindByName(window, QString::fromLatin1(name)));
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };
        const struct {
            int width, height;
            bool oneRow;
        } sizes[] = {{1440, 900, true}, {1216, 684, false}, {1280, 730, false}, {1600, 950, true}, {1216, 684, false}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
            window->resize(size.width, size.height);
            QTest::qWait(80);
            // The page's cell in the workspace, between the frames' rail and the inspector.
            const QRectF sheet = rect("PageHost").adjusted(14, 0, -14, 0), filter = rect("SheetFilter"),
                         options = rect("SheetOptions"), summary = rect("SheetSummary");
            ASSERT_FALSE(sheet.isEmpty());
            EXPECT_FALSE(filter.intersects(options));
            EXPECT_FALSE(filter.intersects(summary));
            EXPECT_FALSE(options.intersects(summary));
            for (const QRectF& r : {filter, options, summary}) EXPECT_LE(r.right(), sheet.right() + 0.5);
            // The tiles' area keeps to the page too, and holds as many tiles a line as fit in it.
            const QRectF tiles = rect("ContactSheet");
            EXPECT_LE(tiles.right(), sheet.right() + 0.5);
            EXPECT_EQ(model->property("SheetColumns").toInt(), std::max(1, int((tiles.width() - 14) / 202)));
            EXPECT_GE(filter.width(), 120 - 0.5);
            EXPECT_LE(filter.width(), 240 + 0.5);
            EXPECT_EQ(std::abs(options.center().y() - filter.center().y()) < 2, size.oneRow);
            // On the second line the summary follows the options.
            EXPECT_NEAR(summary.center().y(), options.center().y(), 2);
            EXPECT_GE(summary.left(), options.right());
            const QString said = FindByName(window, QStringLiteral("SheetSummary"))->property("text").toString();
            EXPECT_FALSE(said.isEmpty());
            EXPECT_EQ(said, model->property("ResultSummary").toString());
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The contact sheet scrolled down stays where it is while a scan's rows keep coming in, and
// after a look at the table it opens again at the line it showed.
TEST_F(FramePagesTest, TheSheetKeepsItsPlaceWhileRowsComeInAndAcrossPages) {
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        const auto frames = [](int first, int count) {
            std::vector<engine::FramePtr> results;
            for (int i = first; i < first + count; ++i) {
                auto r = std::make_shared<engine::FrameResult>();
                r->Path = "/data/n/L_" + std::to_string(1000 + i) + ".fits";
                r->Measured = true;
                r->NStars = 100;
                r->Object = "M31";
                r->Filter = "L";
                r->DateObs = "2024-10-05T23:00:00";
                results.push_back(r);
            }
            return results;
        };
        win.SetViewMode(1);
        win.ShowResults(frames(0, 160), false);
        auto* lines = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ContactSheetLines")));
        ASSERT_TRUE(lines);
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines->property("contentHeight").toDouble() > 3 * lines->height(); }, 5000));
        lines->setProperty("contentY", 900.0);
        QTest::qWait(50);
        const auto topLine = [&] {
            int line = -1;
            QMetaObject::invokeMethod(lines, "indexAt", Q_RETURN_ARG(int, line), Q_ARG(qreal, 0.0),
                                      Q_ARG(qreal, lines->property("contentY").toDouble() + 1));
            return line;
        };
        const int shown = topLine();
        ASSERT_GT(shown, 2);
        // Rows coming in after the shown ones, a few batches as the scan's drain ticks hand them over.
        for (int batch = 0; batch < 3; ++batch) {
            win.ShowResults(frames(160 + 20 * batch, 20), false);
            QTest::qWait(30);
            EXPECT_NEAR(lines->property("contentY").toDouble(), 900.0, 1.0) << "batch " << batch;
            EXPECT_EQ(topLine(), shown) << "batch " << batch;
        }
        // The table, then the sheet again.
        win.SetViewMode(2);
        QTest::qWait(30);
        win.SetViewMode(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return topLine() == shown; }, 3000)) << "the sheet opened at line " << topLine();
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Where a tile's picture area (in scene coordinates) shows its thumbnail: the bounding box of
// the pixel columns and rows inside the area that are not mostly the area's own dark background.
QRectF ShownPicture(const QImage& grab, const QRectF& area) {
    const QColor background = Theme::colour(QStringLiteral("C_07090D"));
    const auto isPicture = [&](int x, int y) {
        const QColor c = grab.pixelColor(x, y);
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                   std::abs(c.blue() - background.blue()) > 6;
    };
    // Whole pixels only: the tile's border runs through the ones the area's edges cut.
    const int x0 = int(std::ceil(area.left())), x1 = int(std::floor(area.right()));
    const int y0 = int(std::ceil(area.top())), y1 = int(std::floor(area.bottom()));
    int left = x1, right = x0 - 1, top = y1, bottom = y0 - 1;
    for (int x = x0; x < x1; ++x) {
        int n = 0;
        for (int y = y0; y < y1; ++y) n += isPicture(x, y);
        if (8 * n > y1 - y0) left = std::min(left, x), right = std::max(right, x);
    }
    for (int y = y0; y < y1; ++y) {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += isPicture(x, y);
        if (8 * n > x1 - x0) top = std::min(top, y), bottom = std::max(bottom, y);
    }
    return right < left || bottom < top ? QRectF() : QRectF(left, top, right - left + 1, bottom - top + 1);
}

// Frames of any shape show whole in their tiles: the whole frame shrunk to fit the picture area,
// its shape kept and the rest of the area left dark; a detail fills the area.
TEST_F(FramePagesTest, EveryTileShowsItsWholeFrameWhateverItsShape) {
    const fs::path night = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "sheet-shapes";
    const struct {
        const char* name;
        int width, height;
    } shapes[] = {{"wide", 512, 256}, {"square", 384, 384}, {"tall", 256, 512}};
    fs::create_directories(night);
    for (const auto& shape : shapes) {
        const fs::path made = orvella::test::GeneratedFixtures(
            "starfield.py", "--out {out}/frame --width " + std::to_string(shape.width) + " --height " +
                                std::to_string(shape.height) +
                                " --stars 40 --header IMAGETYP=Light --header OBJECT=M42 --header EXPTIME=120.0"
                                " --header DATE-OBS=2025-01-20T22:00:00");
        fs::copy_file(made / "frame.fits", night / (std::string(shape.name) + ".fits"),
                      fs::copy_options::overwrite_existing);
    }
    WarningCounter warnings;
    {
        App app;
        ShellViewModel* model = nullptr;
        QQuickWindow* window = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
        const MainWindowDriver win(model);
        auto* rows = FeatureModel<FrameRowsModel>(model, "Rows");
        win.SetSheetDetail(false);
        win.SetFolderPath(QString::fromStdString(night.string()));
        win.AnalyseCommand()->execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return win.IsRunning(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsRunning() && win.HasResults(); }, 60000))
            << win.Status().toStdString();
        win.SetViewMode(1);
        const auto tiles = [&] {
            // By the frame's file name.
            std::map<std::string, QQuickItem*> out;
            for (QQuickItem* box : Named(window, "TileBox")) {
                const int row = box->parentItem()->property("rowIndex").toInt();
                if (box->isVisible() && row >= 0 && row < rows->Count())
                    out[fs::path(rows->At(row)->Result().Path).stem().string()] = box->parentItem();
            }
            return out;
        };
        // Every tile shows its picture of the kind asked for: detail windows are 220 x 143.
        const auto allLoaded = [&](bool detail) {
            const auto shown = tiles();
            return shown.size() == std::size(shapes) && std::all_of(shown.begin(), shown.end(), [&](const auto& t) {
                       const QImage thumbnail = t.second->property("thumbnail").template value<QImage>();
                       return t.second->property("isThumbnailLoaded").toBool() && !thumbnail.isNull() &&
                              (thumbnail.size() == QSize(220, 143)) == detail;
                   });
        };
        for (const bool detail : {false, true}) {
            SCOPED_TRACE(detail ? "detail" : "whole frame");
            win.SetSheetDetail(detail);
            ASSERT_TRUE(QTest::qWaitFor([&] { return allLoaded(detail); }, 20000)) << tiles().size();
            const QImage grab = window->grabWindow();
            const auto shown = tiles();
            for (const auto& shape : shapes) {
                SCOPED_TRACE(shape.name);
                const auto tile = shown.find(shape.name);
                ASSERT_NE(tile, shown.end());
                QQuickItem* areaItem = orvella::testsupport::FindItem(
                    tile->second, [](QQuickItem* i) { return i->objectName() == QStringLiteral("PictureArea"); });
                ASSERT_TRUE(areaItem);
                const QRectF area = areaItem->mapRectToScene(QRectF(0, 0, areaItem->width(), areaItem->height()));
                const QRectF picture = ShownPicture(grab, area);
                ASSERT_FALSE(picture.isEmpty());
                // The shape the picture must have on screen: the frame's own, or the area's for a detail.
                const double aspect = detail ? area.width() / area.height() : double(shape.width) / shape.height;
                const double width = std::min(area.width(), area.height() * aspect),
                             height = std::min(area.height(), area.width() / aspect);
                EXPECT_NEAR(picture.width(), width, 2.5) << picture.width() << "x" << picture.height();
                EXPECT_NEAR(picture.height(), height, 2.5) << picture.width() << "x" << picture.height();
                EXPECT_NEAR(picture.center().x(), area.center().x(), 1.5);
                EXPECT_NEAR(picture.center().y(), area.center().y(), 1.5);
            }
        }
        app.OnClosing();
    }
    EXPECT_EQ(WarningCounter::Count(), 0);
}

}  // namespace
}  // namespace halvora::app
