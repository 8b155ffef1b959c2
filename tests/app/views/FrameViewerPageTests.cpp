// The frame viewer page on a real main view model, headless: the hint without a selection, a
// generated frame's picture in the rounded viewport, zoom and pan that move the picture without
// sending its pixels again, the tool strip's states, the wrap layout's rows, and the floating
// panels' placement and slider resets. Every grab is saved under the test root for a look.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "app/shell/WarningCounter.h"
#include "frames/FitsReader.h"
#include "measure/FrameAnalyzer.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "screening/FrameRowsModel.h"
#include "shell/NightVision.h"
#include "shell/Theme.h"
#include "support/QtTestMain.h"
#include "support/GeneratedFixtures.h"
#include "support/QuickClicks.h"
#include "solve/PlateSolution.h"
#include "stores/ScanCache.h"
#include "app/stacking/StackControls.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StackingSession.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/OpenWithViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "views/ClipboardService.h"
#include "views/CodeMenuModel.h"
#include "views/SkyLook.h"
#include "views/HeroPicture.h"
#include "views/HeroViewport.h"
#include "views/MainViewController.h"
#include "views/SkyOverlay.h"
#include "views/ViewerPage.h"
#include "views/WrapLayout.h"
#include "ViewsTestSupport.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::Click;
using orvella::testsupport::FindByName;

// ---- the wrap layout ----

const char* const kWrap = R"(
import QtQuick
import Orvella.Views

Item {
    width: 1000; height: 400
    WrapLayout {
        objectName: "left"
        itemSpacing: 3; lineSpacing: 3; availableWidth: 600
        Repeater { model: 5; Rectangle { width: 150; height: 20 } }
    }
    WrapLayout {
        objectName: "right"
        y: 200
        packEnd: true; maximumWidth: 600; availableWidth: 1000
        itemSpacing: 8; lineSpacing: 8
        Rectangle { objectName: "wide"; width: 400; height: 30 }
        Rectangle { objectName: "narrow"; width: 300; height: 20 }
    }
}
)";

TEST(WrapLayout, RowsKeepBothSpacingsAndPackRight) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(kWrap, QUrl(QStringLiteral("qrc:/tests/Wrap.qml")));
    ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root);
    auto* left = qobject_cast<WrapLayout*>(FindByName(root.get(), "left"));
    auto* right = qobject_cast<WrapLayout*>(FindByName(root.get(), "right"));
    ASSERT_TRUE(left && right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->RowCount() == 2 && right->RowCount() == 2; }, 2000));
    // 150 + 3 + 150 + 3 + 150 = 456 fits in 600; a fourth (609) does not.
    std::vector<QPointF> at;
    for (QQuickItem* child : left->childItems())
        if (child->width() == 150) at.push_back(child->position());
    ASSERT_EQ(at.size(), 5u);
    const std::vector<QPointF> expected = {{0, 0}, {153, 0}, {306, 0}, {0, 23}, {153, 23}};
    EXPECT_EQ(at, expected);
    EXPECT_EQ(left->implicitHeight(), 43);
    // In one row the five would take 5 × 150 + 4 × 3, however they wrap.
    EXPECT_DOUBLE_EQ(left->OneRowWidth(), 762);
    EXPECT_DOUBLE_EQ(right->OneRowWidth(), 708);
    // 400 + 8 + 300 passes 600: two rows, each against the right edge of the widest.
    auto* wide = qobject_cast<QQuickItem*>(FindByName(right, "wide"));
    auto* narrow = qobject_cast<QQuickItem*>(FindByName(right, "narrow"));
    EXPECT_EQ(wide->position(), QPointF(0, 0));
    EXPECT_EQ(narrow->position(), QPointF(100, 38));
    EXPECT_LE(right->implicitWidth(), 600);
}

TEST(ViewerPage, LeftOutFramesAreCounted) {
    EXPECT_EQ(ViewerPage::NotUsedText(1), QStringLiteral("1 frame not used"));
    EXPECT_EQ(ViewerPage::NotUsedText(12), QStringLiteral("12 frames not used"));
}

// ---- the page on a real view model ----

fs::path Frame(const std::string& name, int seed) {
    const fs::path stem = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-page" / name;
    const fs::path out = stem.string() + ".fits";
    if (fs::exists(out)) return out;
    fs::create_directories(out.parent_path());
    const fs::path made = orvella::test::GeneratedFixtures(
        "starfield.py", "--out {out}/field --width 320 --height 240 --stars 40 --seed " + std::to_string(seed) +
                            " --header EXPTIME=120.0 --header FILTER=L > /dev/null");
    EXPECT_NO_THROW(orvella::test::CopyGeneratedFiles(made, "field", stem));
    return out;
}

const char* const kPage = R"(
import QtQuick
import Orvella.ViewModels
import Orvella.Views

Rectangle {
    id: root
    required property MainViewModel vm
    width: 1100; height: 760
    color: page.backdrop
    MainViewController { id: controller; viewModel: root.vm }
    FrameViewerPage {
        id: page
        objectName: "page"
        anchors.fill: parent
        vm: root.vm
        controller: controller
        visible: root.vm.ViewMode === 0
    }
}
)";

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        QGuiApplication::setFont(font);
        vm = std::make_unique<MainViewModel>();
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl(QStringLiteral("qrc:/tests/ViewerPage.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"vm", QVariant::fromValue(vm.get())}})));
        ASSERT_TRUE(root);
        window.resize(1100, 760);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        viewport = qobject_cast<HeroViewport*>(Find("HeroViewport"));
        picture = qobject_cast<HeroPicture*>(Find("HeroImage"));
        ASSERT_TRUE(viewport && picture);
    }
    void TearDown() override {
        root.reset();
        vm.reset();
    }
    QObject* Find(const char* name) { return FindByName(root.get(), QLatin1String(name)); }
    bool Visible(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(Find(name));
        return item && item->isVisible();
    }
    bool Enabled(const char* name) {
        auto* item = qobject_cast<QQuickItem*>(Find(name));
        return item && item->isEnabled();
    }
    // Loads generated frames as rows and selects the first; waits for its picture.
    void SelectFrame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            const fs::path path = Frame("f" + std::to_string(i), 20 + i);
            const engine::FitsImage image = engine::FitsReader::Read(path);
            vm->Enqueue(std::make_shared<engine::FrameResult>(engine::FrameAnalyzer::Analyze(image, path.string(), nullptr)),
                        vm->ScanGeneration());
        }
        vm->DrainPending();
        vm->ApplyFilter();
        ASSERT_EQ(vm->Rows()->Count(), count);
        vm->SetSelectedRow(vm->Rows()->Items().front());
        ASSERT_TRUE(QTest::qWaitFor([&] { return picture->Status() == 1 && viewport->Zoom() > 0; }, 20000));
        QTest::qWait(50);
    }
    // Saved under the test root (never the working folder) for a look.
    QImage Grab(const QString& name) {
        const QImage grab = window.grabWindow();
        const char* root = std::getenv("ORVELLA_TEST_ROOT");
        const fs::path folder = fs::path(root ? root : fs::temp_directory_path().string()) / "viewer-page";
        fs::create_directories(folder);
        grab.save(QString::fromStdString((folder / name.toStdString()).string()));
        return grab;
    }
    // The item's box in the coordinates of `within`.
    QRectF BoxIn(const char* name, QQuickItem* within) {
        auto* item = qobject_cast<QQuickItem*>(Find(name));
        if (!item) throw std::runtime_error(std::string("no item ") + name);
        return item->mapRectToItem(within, QRectF(0, 0, item->width(), item->height()));
    }
    QPoint InWindow(double x, double y) { return viewport->mapToScene(QPointF(x, y)).toPoint(); }

    std::unique_ptr<MainViewModel> vm;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    HeroViewport* viewport = nullptr;
    HeroPicture* picture = nullptr;
};

TEST_F(PageTest, WithoutSelectionOnlyTheHintShows) {
    WarningCounter warnings;
    EXPECT_TRUE(Visible("HintText"));
    EXPECT_EQ(Find("HintText")->property("text").toString(), QStringLiteral("Select a frame to preview it."));
    EXPECT_FALSE(Visible("ToolStrip"));
    EXPECT_FALSE(Visible("BottomBar"));
    EXPECT_FALSE(Visible("FrameActions"));
    const QImage grab = Grab(QStringLiteral("viewer-page-empty.png"));
    const QColor viewportColour = Theme::colour(QStringLiteral("C_07090D"));
    EXPECT_EQ(grab.pixelColor(InWindow(viewport->width() / 2, viewport->height() / 4)), viewportColour);
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(PageTest, ASelectedFrameShowsInTheRoundedViewport) {
    WarningCounter warnings;
    SelectFrame();
    EXPECT_FALSE(Visible("HintText"));
    EXPECT_TRUE(Visible("ToolStrip"));
    EXPECT_TRUE(Visible("BottomBar"));
    EXPECT_TRUE(Visible("FrameActions"));
    EXPECT_EQ(Find("ZoomLabel")->property("text").toString(), QStringLiteral("Fit"));
    const QColor viewportColour = Theme::colour(QStringLiteral("C_07090D"));
    const QColor behind = Find("page")->property("backdrop").value<QColor>();

    QImage grab = Grab(QStringLiteral("viewer-page-frame.png"));
    const QPoint centre = InWindow(viewport->width() / 2, viewport->height() / 2);
    EXPECT_NE(grab.pixelColor(centre), viewportColour);
    std::set<QRgb> colours;
    for (int y = 0; y < grab.height(); y += 3)
        for (int x = 0; x < grab.width(); x += 3) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 50u);
    const int uploads = picture->Uploads();
    EXPECT_EQ(uploads, 1);

    // Four times the zoom, then dragged far down and right: the picture covers the viewport, and
    // the corners outside the rounded edge still show what lies behind it.
    viewport->ZoomAt(viewport->width() / 2, viewport->height() / 2, 4);
    EXPECT_NE(Find("ZoomLabel")->property("text").toString(), QStringLiteral("Fit"));
    const QPoint from = InWindow(viewport->width() / 2 - 150, viewport->height() / 2 - 100);
    for (int drag = 0; drag < 8 && viewport->OffsetX() <= 40; ++drag) {
        QTest::mousePress(&window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(&window, from + QPoint(30 * step, 20 * step));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, from + QPoint(300, 200));
    }
    EXPECT_GT(viewport->OffsetX(), 40);  // the picture's left edge is well inside the viewport
    QTest::qWait(50);
    grab = Grab(QStringLiteral("viewer-page-zoomed.png"));
    EXPECT_EQ(grab.pixelColor(InWindow(0.5, 0.5)), behind);
    EXPECT_EQ(grab.pixelColor(InWindow(viewport->width() - 1, viewport->height() - 1)), behind);
    EXPECT_EQ(grab.pixelColor(InWindow(viewport->width() - 1, 0.5)), behind);
    // Inside the curve the viewport's own dark shows (the picture moved off this corner).
    EXPECT_EQ(grab.pixelColor(InWindow(12, 40)), viewportColour);
    EXPECT_EQ(picture->Uploads(), uploads);  // zoom and pan moved the texture, never re-sent it
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(PageTest, ToolStripFollowsTheViewModel) {
    WarningCounter warnings;
    SelectFrame(2);
    FrameViewer* viewer = vm->Viewer();
    // No sky data: the annotations menu is off, and the toggle follows whether the frame can be
    // annotated; with sky data both are on.
    EXPECT_FALSE(Enabled("AnnotateMenuButton"));
    EXPECT_EQ(Enabled("AnnotateToggle"), viewer->CanAnnotate());
    viewer->SetHasSkyData(true);
    EXPECT_TRUE(Enabled("AnnotateMenuButton"));
    EXPECT_TRUE(Enabled("AnnotateToggle"));
    EXPECT_TRUE(Enabled("SaveMenuButton"));
    // A frame of the list, not a stack: nothing to hand to the editor; outside the viewer mode
    // the open-with and mosaic buttons show. The strip holds the entries it names and no others.
    EXPECT_FALSE(Visible("EditButton"));
    EXPECT_TRUE(Visible("OpenWithButton"));
    EXPECT_TRUE(Visible("MosaicButton"));
    EXPECT_EQ(Find("ColourPictureButton"), nullptr);

    viewer->SetSkyObjects(true);
    EXPECT_TRUE(Enabled("SkyVisibleOnlyCheck"));
    viewer->SetSkyObjects(false);
    EXPECT_FALSE(Enabled("SkyVisibleOnlyCheck"));

    // The sliders' double-click puts back the defaults: density 1, horizon 0.6.
    viewer->SetSkyHorizonOn(false);
    QMetaObject::invokeMethod(Find("AnnotateMenu"), "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find("AnnotateMenu")->property("opened").toBool(); }, 2000));
    EXPECT_FALSE(Visible("HorizonRow"));
    viewer->SetSkyHorizonOn(true);
    EXPECT_TRUE(Visible("HorizonRow"));
    viewer->SetSkyDensity(0.3);
    viewer->SetSkyHorizon(0.3);
    QTest::qWait(50);
    const auto middleOf = [&](const char* name) {
        auto* item = qobject_cast<QQuickItem*>(Find(name));
        return item->mapToScene(QPointF(item->width() * 0.2, item->height() / 2)).toPoint();
    };
    QTest::mouseDClick(&window, Qt::LeftButton, {}, middleOf("SkyDensitySlider"));
    EXPECT_DOUBLE_EQ(viewer->SkyDensity(), 1.0);
    QTest::mouseDClick(&window, Qt::LeftButton, {}, middleOf("SkyHorizonSlider"));
    EXPECT_DOUBLE_EQ(viewer->SkyHorizon(), 0.6);
    EXPECT_EQ(Find("SkyHorizonText")->property("text").toString(), viewer->SkyHorizonText());
    QMetaObject::invokeMethod(Find("AnnotateMenu"), "close");

    // A double-click on a heads-up button leaves the zoom alone; on the picture it fits again.
    viewport->ZoomAt(viewport->width() / 2, viewport->height() / 2, 2);
    const double zoomed = viewport->Zoom();
    auto* stacks = qobject_cast<QQuickItem*>(Find("StacksButton"));
    QTest::mouseDClick(&window, Qt::LeftButton, {}, stacks->mapToScene(QPointF(stacks->width() / 2, stacks->height() / 2)).toPoint());
    EXPECT_DOUBLE_EQ(viewport->Zoom(), zoomed);
    QTest::mouseDClick(&window, Qt::LeftButton, {}, InWindow(viewport->width() / 2, viewport->height() / 2));
    EXPECT_DOUBLE_EQ(viewport->Zoom(), viewport->FitZoom());
    EXPECT_EQ(Find("ZoomLabel")->property("text").toString(), QStringLiteral("Fit"));

    // Blink wants a reference; disabled, its tooltip still shows on hover.
    EXPECT_TRUE(Visible("PlaybackBox"));
    EXPECT_FALSE(Enabled("BlinkToggle"));
    auto* tip = qobject_cast<QQuickItem*>(Find("BlinkTip"));
    QTest::mouseMove(&window, tip->mapToScene(QPointF(tip->width() / 2, tip->height() / 2)).toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip->property("hovered").toBool(); }, 2000));

    // A pinned reference enables blink and brings its align toggle, clear button and box, the
    // box's tag only while the reference is on screen and its align line only with a text;
    // clearing it takes them away again.
    QImage reference(16, 16, QImage::Format_RGB32);
    reference.fill(Qt::gray);
    viewer->SetReferencePreview(reference);
    viewer->SetReferenceLabel(QStringLiteral("Reference · f3.fits"));
    for (const bool showing : {false, true}) {
        viewer->SetIsShowingReference(showing);
        EXPECT_TRUE(Enabled("BlinkToggle"));
        EXPECT_TRUE(Visible("AlignToggle"));
        EXPECT_TRUE(Visible("ClearReferenceButton"));
        EXPECT_TRUE(Visible("ReferenceBadge"));
        EXPECT_EQ(Visible("RefTag"), showing);
    }
    // The align toggle says its state with its tick box: an outlined square while off, a filled
    // accent square with the tick while on, on the same dark face with muted text.
    {
        auto* align = qobject_cast<QQuickItem*>(Find("AlignToggle"));
        auto* box = qobject_cast<QQuickItem*>(FindByName(align, QStringLiteral("TickBox")));
        auto* mark = qobject_cast<QQuickItem*>(FindByName(align, QStringLiteral("TickMark")));
        ASSERT_TRUE(box && mark);
        EXPECT_EQ(box->width(), 12);
        EXPECT_EQ(box->height(), 12);
        EXPECT_DOUBLE_EQ(align->property("leftPadding").toDouble(), 6);
        EXPECT_DOUBLE_EQ(align->property("rightPadding").toDouble(), 8);
        EXPECT_EQ(align->height(), 22);
        const auto boxBorder = [&] { return box->property("border").value<QObject*>()->property("color").value<QColor>(); };
        const auto boxFill = [&] { return box->property("color").value<QColor>(); };
        const auto text = [&] { return FindByName(align, QStringLiteral("TickText"))->property("color").value<QColor>(); };
        const auto face = [&] {
            return align->property("background").value<QQuickItem*>()->property("fill").value<QColor>();
        };
        for (const bool on : {false, true, false}) {
            SCOPED_TRACE(on ? "on" : "off");
            if (viewer->BlinkAligned() != on) Click(&window, align);
            EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->BlinkAligned() == on; }, 2000));
            EXPECT_EQ(align->property("checked").toBool(), on);
            EXPECT_EQ(mark->isVisible(), on);
            EXPECT_EQ(boxBorder(), on ? Theme::Named(QStringLiteral("AccentBrush")) : Theme::colour(QStringLiteral("C_39424F")));
            EXPECT_EQ(boxFill().alpha() == 0, !on);
            if (on) {
                EXPECT_EQ(boxFill(), Theme::Named(QStringLiteral("AccentBrush")));
            }
            EXPECT_EQ(text(), Theme::Named(QStringLiteral("TextMutedBrush")));
            // Away from the pointer: the plain toggle's face, not the checked toggle's purple.
            QTest::mouseMove(&window, QPoint(2, 2));
            EXPECT_TRUE(QTest::qWaitFor([&] { return face() == Theme::colour(QStringLiteral("C_151A23")); }, 2000))
                << face().name().toStdString();
        }
    }
    viewer->SetIsShowingReference(false);
    viewer->SetReferencePreview(QImage());
    EXPECT_FALSE(Enabled("BlinkToggle"));
    EXPECT_FALSE(Visible("AlignToggle"));
    EXPECT_FALSE(Visible("ClearReferenceButton"));
    EXPECT_FALSE(Visible("ReferenceBadge"));

    // No picture: the save menu stays in the strip but cannot be used.
    viewer->SetHeroDisplay(QImage());
    EXPECT_FALSE(Enabled("SaveMenuButton"));
    EXPECT_TRUE(Visible("SaveMenuButton"));
    Grab(QStringLiteral("viewer-page-strip.png"));
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(PageTest, NarrowViewerWrapsTheStripAndTheBottomBar) {
    SelectFrame(2);
    // A viewer under 600 wide: both the strip and the playback-and-zoom pair wrap.
    window.resize(500, 700);
    root->setWidth(500);
    auto* strip = qobject_cast<WrapLayout*>(Find("ToolStripWrap"));
    auto* bottom = qobject_cast<WrapLayout*>(Find("BottomRightWrap"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->RowCount() > 1 && bottom->RowCount() == 2; }, 3000))
        << strip->RowCount() << " " << bottom->RowCount() << " " << bottom->AvailableWidth() << " " << strip->AvailableWidth();
    // The strip's rows start at its left edge, 3 apart.
    std::vector<QQuickItem*> visible;
    for (QQuickItem* child : strip->childItems())
        if (child->isVisible()) visible.push_back(child);
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front()->position(), QPointF(0, 0));
    double firstRowHeight = 0, secondRowTop = -1;
    for (QQuickItem* child : visible) {
        if (child->y() == 0) firstRowHeight = std::max(firstRowHeight, child->height());
        else if (secondRowTop < 0 && child->x() == 0) secondRowTop = child->y();
    }
    EXPECT_DOUBLE_EQ(secondRowTop, firstRowHeight + 3);
    // Playback and zoom: two rows packed against the right edge, at most 600 wide.
    EXPECT_LE(bottom->implicitWidth(), 600);
    for (QQuickItem* child : bottom->childItems()) {
        if (child->isVisible()) {
            EXPECT_DOUBLE_EQ(child->x() + child->width(), bottom->width())
                << child->objectName().toStdString() << " " << bottom->implicitWidth();
        }
    }
    Grab(QStringLiteral("viewer-page-narrow.png"));
}

// A viewer column narrower than the verdict buttons (a small window with the rail, the list and
// the inspector open): the picture keeps to the page, the buttons go under the frame's name, and
// the strip, the bottom bar's boxes and the reference badge stay inside the picture.
TEST_F(PageTest, ANarrowViewerColumnKeepsEverythingInside) {
    WarningCounter warnings;
    SelectFrame(2);
    vm->ApproveFrame();
    vm->Viewer()->SetReference();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->Viewer()->HasReference(); }, 10000));
    // The approval is judged again on a worker: the header shows the manual verdict once it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible("AutoButton"); }, 10000));
    for (const double width : {1100.0, 420.0, 230.0, 160.0}) {
        SCOPED_TRACE(width);
        window.resize(int(width), 700);
        root->setSize({width, 700});
        QTest::qWait(100);
        auto* page = qobject_cast<QQuickItem*>(Find("page"));
        const QRectF picture = viewport->mapRectToItem(page, QRectF(0, 0, viewport->width(), viewport->height()));
        EXPECT_NEAR(picture.left(), 14, 0.5);
        EXPECT_NEAR(picture.right(), width - 14, 0.5);
        const QRectF name = BoxIn("FrameNameText", page);
        const QRectF actions = BoxIn("FrameActions", page);
        const bool under = actions.top() >= name.bottom();
        // Side by side while the names keep 120 pixels beside the buttons in one row; else the
        // buttons go under them, in as many rows as the width needs.
        const double row = Find("FrameActions")->property("oneRowWidth").toDouble();
        EXPECT_GT(row, 150);
        EXPECT_EQ(under, width - 28 < row + 8 + 120) << row;
        EXPECT_LE(actions.right(), width - 14 + 0.5);
        const QRectF pill = BoxIn("VerdictPill", page);
        EXPECT_GE(pill.left(), 14 - 0.5);
        EXPECT_LE(pill.right(), width - 14 + 0.5);
        if (under) {
            EXPECT_NEAR(actions.left(), 14, 0.5);
        } else {
            EXPECT_NEAR(actions.right(), width - 14, 0.5);
            EXPECT_LE(name.right(), actions.left());
        }
        EXPECT_TRUE(Visible("AutoButton"));
        EXPECT_TRUE(Visible("VerdictPill"));
        const QRectF inside(0, 0, viewport->width(), viewport->height());
        for (const char* box : {"ToolStripBox", "PlaybackBox", "ZoomBox", "StarMarksButton", "ReferenceBadge"}) {
            const QRectF r = BoxIn(box, viewport);
            // The zoom box is one row of five buttons: in a picture narrower than it (a viewer
            // beside the rail, the list and the inspector of a 1280 × 720 screen) it stays packed
            // against the right edge.
            if (std::string(box) == "ZoomBox" && r.width() > inside.width()) {
                EXPECT_NEAR(r.right(), inside.right() - 8, 0.5);
                continue;
            }
            EXPECT_TRUE(inside.contains(r)) << box << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        }
        // The frame's name and path end inside the page, cut with an ellipsis, never by its edge.
        for (const char* text : {"FrameNameText", "FramePathText"}) {
            const QRectF r = BoxIn(text, page);
            EXPECT_LE(r.right(), width - 14 + 0.5) << text;
            // Both lines keep their start and end in the ellipsis (a path keeps its drive and folders).
            EXPECT_EQ(Find(text)->property("elide").toInt(), int(Qt::ElideRight)) << text;
        }
        // The badge never lies over the strip.
        EXPECT_FALSE(BoxIn("ReferenceBadge", viewport).intersects(BoxIn("ToolStripBox", viewport)));
        // The bottom bar's boxes do not cover one another.
        const QRectF play = BoxIn("PlaybackBox", viewport), zoom = BoxIn("ZoomBox", viewport),
                     stars = BoxIn("StarMarksButton", viewport);
        EXPECT_FALSE(play.intersects(zoom));
        EXPECT_FALSE(zoom.intersects(stars));
        EXPECT_FALSE(play.intersects(stars));
    }
    Grab(QStringLiteral("viewer-page-column.png"));
    vm->Viewer()->ClearReference();
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(PageTest, PanelsArePlacedAndResetTheirSliders) {
    WarningCounter warnings;
    SelectFrame();
    FrameViewer* viewer = vm->Viewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->StretchAvailable(); }, 20000));
    auto* page = qobject_cast<QQuickItem*>(Find("page"));
    auto* display = qobject_cast<QQuickItem*>(Find("DisplayPanel"));
    auto* header = qobject_cast<QQuickItem*>(Find("HeaderPanel"));
    ASSERT_TRUE(display && header);
    EXPECT_FALSE(display->isVisible());
    Click(&window, Find("HistogramToggle"));
    EXPECT_TRUE(viewer->DisplayPanelOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->isVisible() && display->width() == 300; }, 2000));
    QTest::qWait(50);
    // Its right edge 20 inside the viewport's, its top 44 below the viewport's top.
    const QPointF corner = viewport->mapToItem(page, QPointF(viewport->width() - 300 - 20, 44));
    EXPECT_NEAR(display->x(), corner.x(), 0.5);
    EXPECT_NEAR(display->y(), corner.y(), 0.5);
    EXPECT_GE(display->property("maxHeight").toDouble(), std::max(160.0, page->height() - display->y()) - 0.5);
    // The file histogram's caption gives the plotted range as the view model words it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->HistogramHasFile() && !viewer->HistogramRangeText().isEmpty(); }, 20000));
    EXPECT_EQ(Find("HistogramRangeText")->property("text").toString(), viewer->HistogramRangeText());

    // Double-clicks: strength 0.1, black −2.8, white 1.
    viewer->SetStretchStrength(0.3);
    viewer->SetStretchBlack(1.0);
    viewer->SetStretchWhite(0.5);
    QTest::qWait(50);
    const auto on = [&](const char* name) {
        auto* item = qobject_cast<QQuickItem*>(Find(name));
        return item->mapToScene(QPointF(item->width() * 0.6, item->height() / 2)).toPoint();
    };
    QTest::mouseDClick(&window, Qt::LeftButton, {}, on("StretchStrengthSlider"));
    QTest::mouseDClick(&window, Qt::LeftButton, {}, on("StretchBlackSlider"));
    QTest::mouseDClick(&window, Qt::LeftButton, {}, on("StretchWhiteSlider"));
    EXPECT_DOUBLE_EQ(viewer->StretchStrength(), 0.1);
    EXPECT_DOUBLE_EQ(viewer->StretchBlack(), -2.8);
    EXPECT_DOUBLE_EQ(viewer->StretchWhite(), 1.0);
    Grab(QStringLiteral("viewer-page-display-panel.png"));

    // Dragged by its title row, closed and opened again: back where the user left it.
    auto* handle = qobject_cast<QQuickItem*>(Find("DisplayPanelHandle"));
    const QPoint grabAt = handle->mapToScene(QPointF(40, handle->height() / 2)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, grabAt);
    for (int step = 1; step <= 5; ++step) QTest::mouseMove(&window, grabAt - QPoint(60 * step, -10 * step));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, grabAt - QPoint(300, -50));
    const QPointF left = display->position();
    EXPECT_NEAR(left.x(), corner.x() - 300, 1);
    viewer->SetDisplayPanelOpen(false);
    viewer->SetDisplayPanelOpen(true);
    QTest::qWait(50);
    EXPECT_EQ(display->position(), left);
    // The contact sheet hides it; the single view shows it again.
    vm->SetViewMode(1);
    EXPECT_FALSE(display->isVisible());
    vm->SetViewMode(0);
    EXPECT_TRUE(display->isVisible());

    // Narrower than the panel: X 0; lower than 120: Y 0.
    root->setSize(QSizeF(250, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->x() == 0 && display->y() == 0; }, 2000));
    root->setSize(QSizeF(1100, 760));

    // The header: "exp" finds EXPTIME; a blank filter counts all cards.
    viewer->SetHeaderOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->isVisible() && !viewer->HeaderShown().empty(); }, 20000));
    const int all = int(viewer->HeaderShown().size());
    // Each card: its keyword in a 92 px column, then its value and comment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find("HeaderKeyword") != nullptr; }, 5000));
    auto* keyword = qobject_cast<QQuickItem*>(Find("HeaderKeyword"));
    EXPECT_EQ(keyword->width(), 92);
    EXPECT_EQ(keyword->property("text").toString(), viewer->HeaderShown().front()->Keyword);
    EXPECT_EQ(Find("HeaderValue")->property("text").toString(), viewer->HeaderShown().front()->Value);
    // Keywords and values in the first installed monospaced family, so the columns line up.
    for (const char* name : {"HeaderKeyword", "HeaderValue"}) {
        const QFont font = Find(name)->property("font").value<QFont>();
        const QFontMetricsF metrics(font);
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Mono")) << name;
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("INSTRUME")),
                         metrics.horizontalAdvance(QStringLiteral("DATE-OBS"))) << name;
    }
    auto* filter = qobject_cast<QQuickItem*>(Find("HeaderFilterBox"));
    filter->forceActiveFocus();
    for (const char key : {'e', 'x', 'p'}) QTest::keyClick(&window, key);
    EXPECT_EQ(viewer->HeaderFilter(), QStringLiteral("exp"));
    bool found = false;
    for (const QString& line : viewer->HeaderShownTexts()) found = found || line.startsWith(QStringLiteral("EXPTIME"));
    EXPECT_TRUE(found);
    EXPECT_LT(int(viewer->HeaderShown().size()), all);
    viewer->SetHeaderFilter(QStringLiteral("   "));
    EXPECT_EQ(int(viewer->HeaderShown().size()), all);
    Grab(QStringLiteral("viewer-page-header-panel.png"));
    EXPECT_EQ(warnings.Count(), 0);
}

// The stacks popup without any stack: all stacks, none yet, no toggle and no search; then the
// mosaic stitcher, which leaves the popup for the stitcher, and the hint on making a stack.
TEST_F(PageTest, TheStacksPopupWithoutStacksOffersTheMosaicAndTheHint) {
    WarningCounter warnings;
    SelectFrame();
    QSignalSpy mosaic(Find("page"), SIGNAL(mosaicClicked()));
    Click(&window, Find("StacksButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible("StacksHeader"); }, 2000));
    EXPECT_EQ(Find("StacksHeader")->property("text").toString(), QStringLiteral("ALL STACKS \u00B7 0"));
    EXPECT_FALSE(Visible("StacksShowAll"));
    EXPECT_FALSE(Visible("StacksSearch"));
    EXPECT_EQ(Find("StacksSearch")->property("placeholderText").toString(), QStringLiteral("Filter by target or filter\u2026"));
    EXPECT_FALSE(Visible("StacksCompare"));
    ASSERT_TRUE(Visible("StacksHint"));
    EXPECT_TRUE(Visible("StacksMosaic"));
    bool noneYet = false;
    std::function<void(QQuickItem*)> look = [&](QQuickItem* item) {
        noneYet = noneYet || (item->isVisible() && item->property("text").toString() == QStringLiteral("No stacks yet."));
        for (QQuickItem* child : item->childItems()) look(child);
    };
    look(window.contentItem());
    EXPECT_TRUE(noneYet);
    Grab(QStringLiteral("viewer-page-stacks-empty.png"));
    Click(&window, Find("StacksMosaic"));
    EXPECT_EQ(mosaic.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Visible("StacksHeader"); }, 2000));
    EXPECT_EQ(warnings.Count(), 0);
}

// Each floating panel of the page at its own default spot, dragged by its title row to where the
// pointer takes it, never by a right-button press; only the sky style's height is left uncapped.
TEST_F(PageTest, EveryFloatingPanelMovesByItsHandle) {
    WarningCounter warnings;
    SelectFrame();
    FrameViewer* viewer = vm->Viewer();
    auto* page = qobject_cast<QQuickItem*>(Find("page"));
    struct Case {
        const char* panel;
        std::function<void(bool)> open;
        std::function<QPointF(double)> spot;  // in the viewport, from the panel's width
        bool capped;
    };
    const double vw = viewport->width();
    const Case cases[] = {
        {"SkyStylePanel", [&](bool on) { viewer->SetSkyStyleOpen(on); }, [](double) { return QPointF(14, 58); }, false},
        {"DisplayPanel", [&](bool on) { viewer->SetDisplayPanelOpen(on); }, [vw](double w) { return QPointF(vw - w - 20, 44); }, true},
        {"HeaderPanel", [&](bool on) { viewer->SetHeaderOpen(on); }, [](double) { return QPointF(14, 58); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        auto* panel = qobject_cast<QQuickItem*>(Find(c.panel));
        ASSERT_TRUE(panel);
        c.open(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible() && panel->width() > 0; }, 2000));
        QTest::qWait(50);
        const QPointF spot = viewport->mapToItem(page, c.spot(panel->width()));
        EXPECT_NEAR(panel->x(), spot.x(), 0.5);
        EXPECT_NEAR(panel->y(), spot.y(), 0.5);
        const double maxHeight = panel->property("maxHeight").toDouble();
        if (c.capped)
            EXPECT_NEAR(maxHeight, std::max(160.0, page->height() - panel->y()), 0.5);
        else
            EXPECT_GT(maxHeight, page->height());

        auto* handle = qobject_cast<QQuickItem*>(Find((std::string(c.panel) + "Handle").c_str()));
        ASSERT_TRUE(handle);
        const QPoint grabAt = handle->mapToScene(QPointF(30, handle->height() / 2)).toPoint();
        // A right-button drag leaves the panel where it is.
        QTest::mousePress(&window, Qt::RightButton, {}, grabAt);
        QTest::mouseMove(&window, grabAt + QPoint(120, 90));
        QTest::mouseRelease(&window, Qt::RightButton, {}, grabAt + QPoint(120, 90));
        EXPECT_NEAR(panel->x(), spot.x(), 0.5);
        EXPECT_NEAR(panel->y(), spot.y(), 0.5);
        // A left-button drag takes it along by as much as the pointer moved.
        const QPoint by(spot.x() > 200 ? -150 : 150, 80);
        QTest::mousePress(&window, Qt::LeftButton, {}, grabAt);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(&window, grabAt + by * step / 4);
        QTest::mouseRelease(&window, Qt::LeftButton, {}, grabAt + by);
        EXPECT_NEAR(panel->x(), spot.x() + by.x(), 1);
        EXPECT_NEAR(panel->y(), spot.y() + by.y(), 1);
        EXPECT_EQ(panel->property("closeTip").toString(), QStringLiteral("Close"));
        c.open(false);
    }
    // The build-up's close button ends the build-up display, and says so.
    ASSERT_TRUE(Find("BuildUpPanel"));
    EXPECT_EQ(Find("BuildUpPanel")->property("closeTip").toString(), QStringLiteral("Close the build-up"));
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(PageTest, PlaybackStepsThroughTheFramesAndHidesTheCaption) {
    WarningCounter warnings;
    SelectFrame(3);
    FrameViewer* viewer = vm->Viewer();
    EXPECT_TRUE(Visible("CaptionStrip"));
    auto* speed = Find("SpeedBox");
    EXPECT_EQ(speed->property("currentIndex").toInt(), 1);  // "Normal" at start
    viewer->SetPlaybackInterval(180);
    Click(&window, Find("PlayToggle"));
    EXPECT_TRUE(viewer->IsPlaying());
    EXPECT_FALSE(Visible("CaptionStrip"));
    // Through the list and round to the start.
    std::set<QString> seen;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        seen.insert(vm->SelectedName());
        return seen.size() == 3;
    }, 20000));
    Click(&window, Find("PlayToggle"));
    EXPECT_FALSE(viewer->IsPlaying());
    EXPECT_TRUE(Visible("CaptionStrip"));
    const QString stopped = vm->SelectedName();
    QTest::qWait(400);
    EXPECT_EQ(vm->SelectedName(), stopped);
    EXPECT_EQ(warnings.Count(), 0);
}

// The bottom bar's pin button pins the frame on screen and its blink toggle starts and stops the
// blink through the page's controller: the reference takes turns with the frame on screen, and
// once stopped the frame stays.
TEST_F(PageTest, TheBlinkToggleStartsAndStopsTheBlink) {
    WarningCounter warnings;
    SelectFrame(2);
    FrameViewer* viewer = vm->Viewer();
    auto* controller = root->findChild<MainViewController*>();
    ASSERT_TRUE(controller);
    auto* toggle = qobject_cast<QQuickItem*>(Find("BlinkToggle"));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isEnabled());
    Click(&window, Find("PinReferenceButton"));
    ASSERT_TRUE(viewer->HasReference());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isEnabled(); }, 2000));
    for (const bool on : {true, false, true, false}) {
        SCOPED_TRACE(on ? "clicked on" : "clicked off");
        Click(&window, toggle);
        EXPECT_EQ(controller->Blinking(), on);
        EXPECT_EQ(toggle->property("checked").toBool(), on);
        if (on) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->IsShowingReference(); }, 5000)) << "the reference never came";
            EXPECT_TRUE(QTest::qWaitFor([&] { return !viewer->IsShowingReference(); }, 5000)) << "the frame never came back";
        } else {
            EXPECT_FALSE(viewer->IsShowingReference());
        }
    }
    EXPECT_EQ(warnings.Count(), 0);
}

// Under the picture: the reasons and warnings of the selected frame and the preview's caption,
// each wrapping within the viewer; the tooltips give the full reasons and warnings one a line.
TEST_F(PageTest, TheCaptionStripWrapsAndItsTipsGiveOneReasonALine) {
    WarningCounter warnings;
    SelectFrame();
    const auto row = vm->Rows()->Items().front();
    FrameRow::Judged judged;
    judged.Verdict = "bad";
    judged.Reasons = {"FWHM 4.1 px is 1.6 times the session's best", "Only 12 stars, a third of the session's median"};
    judged.Warnings = {"Sky 40 % brighter than the session", "Stars 20 % dimmer: thin cloud?"};
    row->SetVerdicts(judged);
    row->Refresh();
    // As a verdict pass announces it: the row changed, and with it the selected frame's texts.
    vm->Rows()->RowChanged(0);
    vm->UpdateSelectedReasons();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Visible("ReasonsText"));
    ASSERT_TRUE(Visible("WarningsText"));
    const auto tip = [&](const char* name) {
        QObject* item = Find(name);
        return QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString();
    };
    EXPECT_EQ(tip("ReasonsText"), QStringLiteral("FWHM 4.1 px is 1.6 times the session's best\n"
                                                 "Only 12 stars, a third of the session's median"));
    EXPECT_EQ(tip("WarningsText"), QStringLiteral("Sky 40 % brighter than the session\nStars 20 % dimmer: thin cloud?"));
    // A narrow viewer: the caption takes more lines instead of ending in an ellipsis.
    root->setWidth(380);
    QTest::qWait(50);
    for (const char* name : {"ReasonsText", "WarningsText", "PreviewCaptionText"}) {
        auto* text = qobject_cast<QQuickItem*>(Find(name));
        EXPECT_EQ(text->property("wrapMode").toInt(), 4) << name;   // Text.Wrap
        EXPECT_EQ(text->property("elide").toInt(), 3) << name;      // Text.ElideNone
    }
    auto* caption = qobject_cast<QQuickItem*>(Find("PreviewCaptionText"));
    ASSERT_FALSE(caption->property("text").toString().isEmpty());
    EXPECT_GE(caption->property("lineCount").toInt(), 2);
    EXPECT_FALSE(caption->property("truncated").toBool());
    root->setWidth(1100);
    EXPECT_EQ(warnings.Count(), 0);
}

// Records what was copied, or fails like a clipboard another program holds.
class RecordingClipboard : public ClipboardService {
public:
    bool Available() const override { return true; }
    void SetText(const QString& text) override {
        if (fail) throw std::runtime_error("the clipboard is busy");
        this->text = text;
    }
    void SetImage(const QImage& image) override {
        if (fail) throw std::runtime_error("the clipboard is busy");
        this->image = image;
    }
    QString text;
    QImage image;
    bool fail = false;
};

TEST_F(PageTest, CopiesTheShownHeaderAndThePicture) {
    SelectFrame();
    FrameViewer* viewer = vm->Viewer();
    RecordingClipboard clipboard;
    auto* state = root->findChild<ViewerPage*>();
    ASSERT_TRUE(state);
    state->SetClipboard(&clipboard);
    viewer->SetHeaderOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->HeaderShown().empty(); }, 20000));
    viewer->SetHeaderFilter(QStringLiteral("filter"));
    QTest::qWait(50);
    Click(&window, Find("CopyHeaderButton"));
    EXPECT_EQ(clipboard.text, viewer->HeaderText());
    EXPECT_TRUE(clipboard.text.startsWith(QStringLiteral("FILTER")));
    EXPECT_EQ(clipboard.text.trimmed().count(QLatin1Char('\n')), 0);  // one card shown, one line

    EXPECT_TRUE(state->copyPicture(QVariant::fromValue(viewer->HeroDisplay())));
    EXPECT_EQ(clipboard.image.cacheKey(), viewer->HeroDisplay().cacheKey());
    // A busy clipboard: nothing copied, and the status line says why.
    clipboard.fail = true;
    EXPECT_FALSE(state->copyHeader());
    EXPECT_TRUE(vm->IsError());
    EXPECT_EQ(vm->Status(), QStringLiteral("Could not copy the header: the clipboard is busy"));
}


// The picture's sky layer draws what the viewer holds, in the colours the user chose; the style
// panel lists one colour per layer and puts them all back with "Back to the defaults".
TEST_F(PageTest, TheSkyLayerDrawsTheViewersDataInTheChosenColours) {
    WarningCounter warnings;
    AppSettings& settings = AppSettings::Current();
    const AppSettings saved = settings;
    SelectFrame();
    FrameViewer* viewer = vm->Viewer();
    auto* sky = qobject_cast<SkyOverlay*>(Find("SkyLayer"));
    ASSERT_TRUE(sky);
    // As the sky pipeline gives them: the data, and the flag that a sky solution stands behind it.
    viewer->SetSkyAnnotationData(testing::BuiltAnnotations(320, 240, 9));
    viewer->SetHasSkyData(true);
    EXPECT_TRUE(sky->HasAnnotations());
    EXPECT_TRUE(Enabled("AnnotateMenuButton"));
    EXPECT_TRUE(Enabled("AnnotateToggle"));

    SkyColourSetting* grid = nullptr;
    for (SkyColourSetting* setting : viewer->SkyColourSettings())
        if (setting->Key() == QStringLiteral("grid")) grid = setting;
    ASSERT_TRUE(grid);
    grid->SetSelectedIndex(3);  // the palette's third colour
    EXPECT_EQ(sky->Look().GridBrush, NightVision::Map(QColor(QStringLiteral("#") + grid->SelectedHex())));
    viewer->SetSkyTextScale(1.6);
    EXPECT_DOUBLE_EQ(sky->Look().TextScale, 1.6);

    viewer->SetSkyStyleOpen(true);
    QTest::qWait(50);
    ASSERT_TRUE(Visible("SkyColourList"));
    int boxes = 0;
    std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("ColourSettingBox")) ++boxes;
        for (QQuickItem* child : item->childItems()) count(child);
    };
    count(qobject_cast<QQuickItem*>(Find("SkyColourList")));
    EXPECT_EQ(boxes, int(SkyLayers().size()));
    Grab(QStringLiteral("viewer-page-sky-style.png"));
    Click(&window, Find("SkyStyleResetButton"));
    EXPECT_FALSE(grid->IsCustom());
    EXPECT_EQ(sky->Look().GridBrush, SkyLook::Default().GridBrush);
    EXPECT_DOUBLE_EQ(sky->Look().TextScale, 1.0);
    EXPECT_EQ(warnings.Count(), 0);
    settings = saved;
    settings.Save();
}

// "Open with" lists the outside programs below its button, and the one chosen gets the frame.
TEST_F(PageTest, OpenWithListsTheProgramsBelowItsButton) {
    WarningCounter warnings;
    SelectFrame();
    vm->OpenWithModel()->SetOutsidePrograms({ExternalApp{"Siril", "/bin/true", {}}, ExternalApp{"PixInsight", "/bin/true", {}}});
    ASSERT_TRUE(Visible("OpenWithButton"));
    EXPECT_FALSE(Visible("StackCompareGroup"));  // no stack on screen
    Click(&window, Find("OpenWithButton"));
    QObject* menu = Find("OpenWithMenu");
    ASSERT_TRUE(menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 2000));
    auto* model = menu->property("model").value<CodeMenuModel*>();
    ASSERT_TRUE(model);
    QStringList labels;
    for (const QVariant& item : model->Items()) labels << item.toMap().value(QStringLiteral("label")).toString();
    EXPECT_EQ(labels, (QStringList{"OPEN THE FRAME IN", "Siril", "PixInsight"}));
    model->run(1);
    EXPECT_TRUE(vm->Status().startsWith(QStringLiteral("Opened f0.fits in Siril."))) << vm->Status().toStdString();
    EXPECT_EQ(warnings.Count(), 0);
}

// A stack building up shows on the viewer: each step's picture, the sky placed by the reference
// frame's stored solution (not the selected frame's), and the marker on the step's close-up; after
// the run the replay slider's step shows there too.
TEST_F(PageTest, TheBuildUpShowsOnTheViewerUnderTheReferenceSkyWithTheCloseUpMarker) {
    WarningCounter warnings;
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "viewer-page" / "build-up";
    fs::remove_all(dir);
    fs::create_directories(dir / "night");
    const fs::path made = orvella::test::GeneratedFixtures(
        "stacking_run_frames.py",
        "--out {out} --count 5 --width 640 --height 420 --stars 60 --shift 6 --seed 12 --wcs 148.93,69.37,2");
    vm->SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
    ASSERT_TRUE(vm->Cache());
    vm->Stacking().SaveSettings = [] {};
    vm->Stacking().UseGpu = false;
    AppSettings& settings = AppSettings::Current();
    const AppSettings saved = settings;
    settings.ShowBuildUp = true;
    settings.KeepStacks = false;
    std::vector<std::string> paths;
    for (int k = 0; k < 5; ++k) {
        const std::string name = "frame_0" + std::to_string(k) + ".fits";
        fs::copy_file(made / name, dir / "night" / name);
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = (dir / "night" / name).string();
        r->ImageType = "LIGHT";
        r->Object = "M 81";
        r->Filter = "L";
        r->ExpTime = "60";
        r->DateObs = "2024-01-05T22:00:0" + std::to_string(k);
        r->Width = 640;
        r->Height = 420;
        r->Measured = true;
        r->NStars = 60;
        r->MedianFwhm = k == 0 ? 2.0 : 3.0 + 0.1 * k;  // frame 0 is the reference
        r->Verdict = "good";
        const auto plate = engine::solve::PlateSolution::FromFitsHeader(
            engine::FitsReader::ReadHeaderOnly(r->Path).Header, 640, 420);
        ASSERT_TRUE(plate);
        r->Plate = std::make_shared<engine::solve::PlateSolution>(*plate);
        paths.push_back(r->Path);
        vm->Enqueue(r, vm->ScanGeneration());
    }
    vm->DrainPending();
    vm->RebuildSessions();
    vm->ApplyFilter();
    const auto selected = vm->RowOf(paths[2]);
    ASSERT_TRUE(selected);
    vm->SetSelectedRow(selected);
    vm->SetSelectedRows({selected});
    FrameViewer* viewer = vm->Viewer();
    viewer->SetShowSky(true);
    auto* sky = qobject_cast<SkyOverlay*>(Find("SkyLayer"));
    auto* marker = qobject_cast<CropMarker*>(Find("CropLayer"));
    ASSERT_TRUE(sky && marker);
    const engine::solve::PlateSolution frameSky = *selected->Result().Plate;
    const engine::solve::PlateSolution referenceSky = *vm->RowOf(paths[0])->Result().Plate;
    ASSERT_NE(frameSky.RaDeg, referenceSky.RaDeg);

    StackDialogViewModel& d = *vm->StackDialog();
    int drawn = 0, onViewer = 0, skyOfReference = 0, markedCloseUp = 0;
    // Five small frames stack faster than the viewer draws them on a quick machine: the worker
    // waits after each step until the UI thread has drawn a picture for it (or a few seconds),
    // so several steps are seen however fast the run is.
    struct Pacing {
        std::atomic<int> Drawn = 0, Posted = 0;
    };
    const auto pacing = std::make_shared<Pacing>();
    vm->Stacking().AfterBuildUpStep = [pacing] {
        const int posted = ++pacing->Posted;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pacing->Drawn < posted && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    QObject::connect(&d, &StackDialogViewModel::HeroDisplayChanged, &d, [&] {
        if (!d.IsStacking() || d.HeroDisplay().isNull()) return;
        ++drawn;
        ++pacing->Drawn;
        if (picture->Image() == d.HeroDisplay()) ++onViewer;
        const auto& shown = sky->Annotations();
        if (shown && shown->Projection && std::fabs(shown->Projection->RaRad() - referenceSky.RaDeg * M_PI / 180) < 1e-12 &&
            sky->isVisible())
            ++skyOfReference;
        const auto& step = vm->Stacking().Display.Steps().back();
        const QRectF rect = marker->Rect();
        if (marker->isVisible() && std::fabs(rect.left() - double(step.CropX) / step.SensorWidth) < 1e-9 &&
            std::fabs(rect.top() - double(step.CropY) / step.SensorHeight) < 1e-9)
            ++markedCloseUp;
    });
    vm->StackingModel()->OpenStackDialog(0, nullptr);
    const QFuture<void> run = vm->StackingModel()->RunStackAsync().Future;
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.isFinished(); }, 120000));
    QObject::disconnect(&d, &StackDialogViewModel::HeroDisplayChanged, &d, nullptr);
    vm->Stacking().AfterBuildUpStep = nullptr;
    ASSERT_EQ(d.StackProblem().toStdString(), "");
    // Steps that arrive while one is being drawn are drawn once, as the newest: how many are
    // drawn depends on the machine's load, so the count only has to show several steps.
    ASSERT_GE(drawn, 2);
    EXPECT_EQ(onViewer, drawn);
    EXPECT_EQ(skyOfReference, drawn);
    EXPECT_EQ(markedCloseUp, drawn);

    // Replayed after the run, the first step shows on the viewer in place of the stack.
    // The step's picture is drawn off the UI thread: until it arrives the stack stays on screen.
    d.SetBuildUpIndex(1);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !d.HeroDisplay().isNull() && d.HeroDisplay() != d.StackPicture() && picture->Image() == d.HeroDisplay();
    }, 20000));
    EXPECT_NE(picture->Image(), d.StackPicture());
    Grab(QStringLiteral("viewer-page-build-up.png"));

    // The header names the stack on screen in its set's colours, and goes back and forth
    // between the frame and the session's stack.
    StackingViewModel& stacking = *vm->StackingModel();
    d.CloseBuildUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible("StackControls"); }, 5000));
    // The playback box stands as over any list of more than one frame: the stack does not hide it.
    EXPECT_TRUE(Visible("PlaybackBox"));
    EXPECT_EQ(Find("StackTitleText")->property("text").toString(), stacking.ShownStackTitle());
    EXPECT_TRUE(stacking.ShownStackTitle().startsWith(QStringLiteral("Stack · "))) << stacking.ShownStackTitle().toStdString();
    EXPECT_EQ(Find("StackBadgeText")->property("text").toString(), stacking.ShownStackBadge());
    EXPECT_NE(stacking.ShownStackBadge(), QStringLiteral("Stack"));
    EXPECT_EQ(Find("StackBadge")->property("color").value<QColor>(), stacking.ShownStackSoft());
    EXPECT_EQ(Find("StackBadgeText")->property("color").value<QColor>(), stacking.ShownStackAccent());
    EXPECT_EQ(Find("BackFromStackButton")->property("text").toString(), QStringLiteral("Back to frame"));
    Click(&window, Find("BackFromStackButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible("FrameActions") && Visible("BackToStackButton"); }, 5000));
    EXPECT_FALSE(Visible("StackControls"));
    Click(&window, Find("BackToStackButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Visible("StackControls"); }, 10000));
    EXPECT_FALSE(Visible("FrameActions"));
    EXPECT_FALSE(d.StackVisible());  // the stack itself, not the stack dialog
    EXPECT_EQ(warnings.Count(), 0);
    viewer->SetShowSky(false);
    settings = saved;
    settings.Save();
}

}  // namespace
}  // namespace halvora::app::views
