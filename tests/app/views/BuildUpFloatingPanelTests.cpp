// The floating build-up panel over the frame viewer while the processor stacks six generated
// frames for real: it shows during the run, its replay slider runs from 1 to the step count once
// the stack is done, and moving the slider shows that step.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include "MainWindowFixture.h"
#include "app/shell/WarningCounter.h"
#include "base/AppSettings.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "stores/ScanCache.h"
#include "support/StackTruth.h"
#include "support/QtTestMain.h"
#include "app/stacking/StackingViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "app/stacking/StoredStacks.h"
#include "views/HeroViewport.h"
#include "app/stacking/StackingSession.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;
using orvella::testsupport::FindByName;

const char* const kPage = R"(
import QtQuick
import Orvella.ViewModels
import Orvella.Views

Rectangle {
    id: root
    required property MainViewModel vm
    width: 1300; height: 820
    color: page.backdrop
    // As in the window: the build-up floats in the area round the page, left of the picture.
    FrameViewerPage { id: page; objectName: "page"; anchors.fill: parent; anchors.leftMargin: 420; vm: root.vm; panelHost: root }
}
)";

bool WaitFor(const QFuture<void>& future, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.isFinished();
}

// Six generated frames of one session, measured and judged good, copied into `folder`.
std::shared_ptr<SessionGroup> StackableSession(const fs::path& folder) {
    auto truth = orvella::test::StackTruth::Make(
        "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    auto session = std::make_shared<SessionGroup>();
    session->Key = "cam\x1FM 31\x1FL\x1F" "300\x1F" "2024-01-05";
    session->Target = QStringLiteral("M 31");
    session->Filter = "L";
    session->Night = "2024-01-05";
    for (size_t i = 0; i < truth.Frames.size(); ++i) {
        const fs::path copy = folder / truth.Frames[i].filename();
        fs::copy_file(truth.Frames[i], copy, fs::copy_options::overwrite_existing);
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = copy.string();
        r->Measured = true;
        r->NStars = 30;
        r->MedianFwhm = 3.0 + 0.1 * double(i);
        r->Width = truth.Width;
        r->Height = truth.Height;
        r->ExpTime = "300";
        r->Filter = "L";
        auto row = std::make_shared<FrameRow>(r);
        FrameRow::Judged judged;
        judged.Verdict = "good";
        row->SetVerdicts(judged);
        row->SetTargetName(session->Target);
        row->SetSession(session);
        session->Frames.push_back(row);
    }
    return session;
}

TEST(BuildUpFloatingPanel, FollowsARealStackAndReplaysIt) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "build-up-panel";
    fs::create_directories(dir / "night");
    const auto vm = MakeMainModel();
    auto* stacking = FeatureModel<StackingViewModel>(vm.get(), "Stacking");
    vm->SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
    ASSERT_TRUE(vm->Cache());
    stacking->Session().SaveSettings = [] {};
    stacking->Session().UseGpu = false;
    AppSettings::Current().ShowBuildUp = true;
    AppSettings::Current().KeepStacks = false;
    const auto session = StackableSession(dir / "night");

    WarningCounter warnings;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(kPage, QUrl(QStringLiteral("qrc:/tests/BuildUpPage.qml")));
    ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
    std::unique_ptr<QQuickItem> root(
        qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"vm", QVariant::fromValue(vm.get())}})));
    ASSERT_TRUE(root);
    QQuickWindow window;
    window.resize(1300, 820);
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* panel = qobject_cast<QQuickItem*>(FindByName(root.get(), "BuildUpPanel"));
    auto* replay = qobject_cast<QQuickItem*>(FindByName(root.get(), "BuildUpReplaySlider"));
    ASSERT_TRUE(panel && replay);
    EXPECT_FALSE(panel->isVisible());

    MainWindowDriver(vm.get()).SelectRow(session->Frames.front());
    stacking->OpenStackDialog(StackSets::kGood, session);
    StackDialogViewModel& dialog = *FeatureModel<StackDialogViewModel>(vm.get(), "StackDialog");
    bool seenWhileStacking = false;
    const auto look = [&] { seenWhileStacking = seenWhileStacking || (dialog.IsStacking() && panel->isVisible()); };
    for (const auto signal : {&StackDialogViewModel::IsStackingChanged, &StackDialogViewModel::BuildUpVisibleChanged,
                              &StackDialogViewModel::StackProgressChanged})
        QObject::connect(&dialog, signal, look);
    ASSERT_TRUE(WaitFor(stacking->RunStackAsync().Future));
    ASSERT_EQ(dialog.StackProblem().toStdString(), "") << vm->Status().toStdString();
    EXPECT_TRUE(seenWhileStacking);
    ASSERT_TRUE(panel->isVisible());
    // Left of the viewport, moved by the panel's width and 8, inside the host.
    auto* viewport = qobject_cast<QQuickItem*>(FindByName(root.get(), "HeroViewport"));
    // It floats in the area round the page, so it clears the picture instead of covering the stack.
    QQuickItem* host = panel->parentItem();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->objectName(), QString());  // the scene's root, not the page
    EXPECT_NEAR(panel->x(), std::max(0.0, viewport->mapToItem(host, QPointF(0, 0)).x() - panel->width() - 8), 0.5);
    EXPECT_LE(panel->mapToItem(host, QPointF(panel->width(), 0)).x(), viewport->mapToItem(host, QPointF(0, 0)).x());

    // Replay: from 1 to the step count; the slider's end shows the last step, its start the first.
    const int count = dialog.BuildUpCount();
    ASSERT_GE(count, 6);
    EXPECT_EQ(replay->property("from").toDouble(), 1);
    EXPECT_EQ(replay->property("to").toDouble(), count);
    const auto at = [&](double f) { return replay->mapToScene(QPointF(replay->width() * f, replay->height() / 2)).toPoint(); };
    // The slider shows once the stack is done, and the panel grows to hold it only at a later
    // layout (its height follows its content one turn of the event loop late): until then the
    // panel clips the slider, and a click there reaches nothing. Each replayed step can change the
    // panel's height again.
    const auto reachable = [&](double f) {
        const QPointF point = at(f);
        for (QQuickItem* item = replay; item; item = item->parentItem())
            if ((item == replay || item->clip()) && !item->contains(item->mapFromScene(point))) return false;
        return true;
    };
    const auto clickable = [&] { return replay->isVisible() && reachable(0.005) && reachable(0.995); };
    ASSERT_TRUE(QTest::qWaitFor(clickable, 10000));
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(0.005));
    EXPECT_EQ(dialog.BuildUpIndex(), 1);
    ASSERT_TRUE(QTest::qWaitFor(clickable, 10000));
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(0.995));
    EXPECT_EQ(dialog.BuildUpIndex(), count);
    EXPECT_FALSE(FindByName(root.get(), "BuildUpStatus")->property("text").toString().isEmpty());
    // The stack on screen counts as something to look at: no hint, the strip and the outline show.
    const auto visible = [&](const char* name) { return qobject_cast<QQuickItem*>(FindByName(root.get(), name))->isVisible(); };
    EXPECT_FALSE(visible("HintText"));
    EXPECT_TRUE(visible("ToolStrip"));
    EXPECT_TRUE(visible("StackOutline"));
    // The outline and the tag take the shown stack's accent, the tag its text ("GOOD · 6 frames").
    const QString tagText = FindByName(root.get(), "StackTagText")->property("text").toString();
    EXPECT_EQ(tagText, stacking->ShownStackTag());
    EXPECT_TRUE(tagText.endsWith(QStringLiteral(" frames"))) << tagText.toStdString();
    EXPECT_EQ(FindByName(root.get(), "StackOutline")->property("border").value<QObject*>()->property("color").value<QColor>(),
              stacking->ShownStackAccent());
    // Once the stack is done the second-pass box shows exactly when there is a rejection map.
    EXPECT_EQ(visible("BuildUpShowRejectedBox"), dialog.CanShowRejected());
    EXPECT_FALSE(visible("FrameActions"));
    // A wheel turn over the stack's outline and tag zooms the picture below them.
    auto* viewer = qobject_cast<HeroViewport*>(viewport);
    auto* tag = qobject_cast<QQuickItem*>(FindByName(root.get(), "StackTag"));
    const double before = viewer->Zoom();
    const QPoint overTag = tag->mapToScene(QPointF(tag->width() / 2, tag->height() / 2)).toPoint();
    QWheelEvent wheel(overTag, window.mapToGlobal(overTag), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &wheel);
    EXPECT_NEAR(viewer->Zoom(), before * 1.15, 1e-9);
    window.grabWindow().save(QStringLiteral("build-up-panel.png"));
    // A narrower picture wraps the bottom bar's boxes onto more rows: the tag stays above them,
    // 56 above the bottom edge or higher, and inside the picture.
    stacking->StackDialog()->SetBuildUpVisible(false);
    for (const double width : {1300.0, 720.0, 680.0}) {
        SCOPED_TRACE(width);
        root->setWidth(width);
        QTest::qWait(100);
        const auto boxIn = [&](QQuickItem* item) {
            return item->mapRectToItem(viewport, QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF tagBox = boxIn(tag);
        EXPECT_TRUE(QRectF(0, 0, viewport->width(), viewport->height()).contains(tagBox));
        EXPECT_LE(tagBox.bottom(), viewport->height() - 56 + 0.5);
        for (const char* name : {"PlaybackBox", "ZoomBox", "StarMarksButton"}) {
            auto* box = qobject_cast<QQuickItem*>(FindByName(root.get(), name));
            ASSERT_TRUE(box) << name;
            if (box->isVisible()) {
                EXPECT_FALSE(tagBox.intersects(boxIn(box))) << name;
            }
        }
    }
    EXPECT_EQ(warnings.Count(), 0);
}

// A run started from another page with the build-up ticked goes to the frame viewer, where the
// build-up floats, and leaves it there with the finished build-up; without the build-up the page
// the user chose stays.
TEST(BuildUpFloatingPanel, ARunStartedFromAnotherPageShowsItsBuildUp) {
    struct Case {
        const char* name;
        int startView;  // 1 contact sheet, 2 results table
        bool buildUp;
        int viewAfter;
        bool panelWhileStacking;
    };
    const Case cases[] = {
        {"sheet with the build-up", 1, true, 0, true},
        {"table with the build-up", 2, true, 0, true},
        {"sheet without the build-up", 1, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "build-up-other-page" /
                             std::to_string(&c - cases);
        fs::remove_all(dir);
        fs::create_directories(dir / "night");
        const auto vm = MakeMainModel();
        auto* stacking = FeatureModel<StackingViewModel>(vm.get(), "Stacking");
        vm->SetCache(ScanCache::TryOpen((dir / "scans.db").string()));
        ASSERT_TRUE(vm->Cache());
        stacking->Session().SaveSettings = [] {};
        stacking->Session().UseGpu = false;
        AppSettings::Current().ShowBuildUp = c.buildUp;
        AppSettings::Current().KeepStacks = false;
        const auto session = StackableSession(dir / "night");

        WarningCounter warnings;
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl(QStringLiteral("qrc:/tests/BuildUpPage.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        std::unique_ptr<QQuickItem> root(
            qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"vm", QVariant::fromValue(vm.get())}})));
        ASSERT_TRUE(root);
        QQuickWindow window;
        window.resize(1300, 820);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* panel = qobject_cast<QQuickItem*>(FindByName(root.get(), "BuildUpPanel"));
        ASSERT_TRUE(panel);

        MainWindowDriver driver(vm.get());
        driver.SelectRow(session->Frames.front());
        driver.SetViewMode(c.startView);
        stacking->OpenStackDialog(StackSets::kGood, session);
        StackDialogViewModel& dialog = *FeatureModel<StackDialogViewModel>(vm.get(), "StackDialog");
        ASSERT_EQ(stacking->StackBuildUp(), c.buildUp);
        bool seenWhileStacking = false;
        const auto look = [&] { seenWhileStacking = seenWhileStacking || (dialog.IsStacking() && panel->isVisible()); };
        for (const auto signal : {&StackDialogViewModel::IsStackingChanged, &StackDialogViewModel::BuildUpVisibleChanged,
                                  &StackDialogViewModel::StackProgressChanged})
            QObject::connect(&dialog, signal, look);
        ASSERT_TRUE(WaitFor(stacking->RunStackAsync().Future));
        ASSERT_EQ(dialog.StackProblem().toStdString(), "") << vm->Status().toStdString();
        EXPECT_TRUE(stacking->StackShown());
        EXPECT_EQ(seenWhileStacking, c.panelWhileStacking);
        EXPECT_EQ(driver.ViewMode(), c.viewAfter);
        // After the run the finished build-up stays on screen until the user closes it.
        EXPECT_EQ(panel->isVisible(), c.buildUp);
        if (c.buildUp) {
            EXPECT_EQ(dialog.BuildUpCount(), 7);  // one step per frame and the final one
            EXPECT_EQ(dialog.BuildUpIndex(), dialog.BuildUpCount());
        }
        EXPECT_EQ(warnings.Count(), 0);
    }
}

// The panel's controls against a stack dialog whose state the test sets: what shows while a stack
// runs and after it, the wipe and its tags, the plots side by side, and the scroll area that keeps
// the replay slider within reach in a low window.
class BuildUpPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm = MakeMainModel();
        dialog = FeatureModel<StackDialogViewModel>(vm.get(), "StackDialog");
        stacking = FeatureModel<StackingViewModel>(vm.get(), "Stacking");
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kPage, QUrl(QStringLiteral("qrc:/tests/BuildUpPage.qml")));
        ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"vm", QVariant::fromValue(vm.get())}})));
        ASSERT_TRUE(root);
        window.resize(1300, 820);
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        panel = Item("BuildUpPanel");
        ASSERT_TRUE(panel);
    }
    QQuickItem* Item(const char* name) { return qobject_cast<QQuickItem*>(FindByName(root.get(), QLatin1String(name))); }
    bool Visible(const char* name) {
        QQuickItem* item = Item(name);
        return item && item->isVisible();
    }
    QString Tip(const char* name) {
        QQuickItem* item = Item(name);
        return item ? QQmlProperty(item, QStringLiteral("ToolTip.text"), qmlContext(item)).read().toString() : QString();
    }
    void MoveOverDetail(double x) {
        QQuickItem* detail = Item("BuildUpDetail");
        QTest::mouseMove(&window, detail->mapToScene(QPointF(x, 120)).toPoint());
        QCoreApplication::processEvents();
    }
    std::unique_ptr<ShellViewModel> vm;
    StackDialogViewModel* dialog = nullptr;
    StackingViewModel* stacking = nullptr;
    WarningCounter warnings;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QQuickItem* panel = nullptr;
};

TEST_F(BuildUpPanelTest, WhileStackingAndAfterwardsTheTitleRowAndTheLinesFollowTheRun) {
    dialog->SetIsStacking(true);
    dialog->SetBuildUpVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 2000));
    struct Case {
        const char* name;
        bool whileStacking, afterwards;
    };
    stacking->Session().CanBlink = true;
    emit stacking->StackTabsChanged();
    const Case cases[] = {
        {"BuildUpCancelButton", true, false},   {"BuildUpProgress", true, false},
        {"CompareStacksButton", false, true},   {"BuildUpPanelClose", false, true},
        {"BuildUpReplaySlider", false, true},   {"BuildUpShowRejectedBox", false, false},
        {"BuildUpStatus", true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(Visible(c.name), c.whileStacking) << c.name << " while stacking";
    dialog->SetIsStacking(false);
    QCoreApplication::processEvents();
    for (const Case& c : cases) EXPECT_EQ(Visible(c.name), c.afterwards) << c.name << " afterwards";
    // Without a second stack of the session there is nothing to compare.
    stacking->Session().CanBlink = false;
    emit stacking->StackTabsChanged();
    EXPECT_FALSE(Visible("CompareStacksButton"));

    // The tiles show together once there is a stars value; the pass line and the remaking line
    // show while they have something to say.
    EXPECT_FALSE(Visible("BuildUpTiles"));
    BuildUpTexts texts;
    texts.Text = "Frame 3 of 6";
    texts.Exposure = "15 min";
    texts.Stars = "212";
    texts.StarsGain = "+40 on one frame";
    texts.Cleaner = "1.7×";
    texts.StackLabel = "3 frames";
    dialog->SetBuildUpTexts(texts);
    EXPECT_TRUE(Visible("BuildUpTiles"));
    EXPECT_FALSE(Visible("BuildUpPass"));
    dialog->SetPassText(QStringLiteral("Second pass: frame 2 of 6"));
    EXPECT_TRUE(Visible("BuildUpPass"));
    EXPECT_EQ(Item("BuildUpPass")->property("text").toString(), dialog->BuildUpPass());
    EXPECT_FALSE(Visible("BuildUpRemaking"));
    dialog->SetIsRemakingCrop(true);
    EXPECT_TRUE(Visible("BuildUpRemaking"));
    EXPECT_EQ(Item("BuildUpRemaking")->property("text").toString(), QStringLiteral("Re-making the detail for this area…"));
    dialog->SetIsRemakingCrop(false);
    EXPECT_FALSE(Visible("BuildUpRemaking"));

    // "✕" ends the build-up display once the stack is done.
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      Item("BuildUpPanelClose")->mapToScene(QPointF(Item("BuildUpPanelClose")->width() / 2, 5)).toPoint());
    EXPECT_FALSE(dialog->BuildUpVisible());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(BuildUpPanelTest, TheWipeFollowsThePointerOnlyWhileComparingWithOneFrame) {
    dialog->SetIsStacking(false);
    dialog->SetBuildUpVisible(true);
    BuildUpTexts texts;
    texts.Stars = "212";
    texts.StackLabel = "6 frames";
    dialog->SetBuildUpTexts(texts);
    QImage crop(400, 300, QImage::Format_RGB32), single(400, 300, QImage::Format_RGB32);
    crop.fill(Qt::darkGray);
    single.fill(Qt::gray);
    dialog->SetBuildUpPictures(QImage(), crop, single);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 2000));
    QTest::qWait(50);
    // Off: no wipe, no tags, and the pointer changes nothing.
    const double before = dialog->CropWipeWidth();
    for (const char* name : {"BuildUpWipe", "BuildUpOneFrameTag", "BuildUpStackTag"}) EXPECT_FALSE(Visible(name)) << name;
    MoveOverDetail(100);
    EXPECT_EQ(dialog->CropWipeWidth(), before);

    QTest::mouseClick(&window, Qt::LeftButton, {}, Item("BuildUpCompareToggle")->mapToScene(QPointF(10, 5)).toPoint());
    ASSERT_TRUE(dialog->BuildUpCompare());
    for (const char* name : {"BuildUpWipe", "BuildUpOneFrameTag", "BuildUpStackTag"}) EXPECT_TRUE(Visible(name)) << name;
    EXPECT_EQ(Item("BuildUpOneFrameTag")->property("text").toString(), QStringLiteral("1 frame"));
    EXPECT_EQ(Item("BuildUpStackTag")->property("text").toString(), QStringLiteral("6 frames"));
    // The tags sit 6 in from the box's top corners.
    QQuickItem* detail = Item("BuildUpDetail");
    EXPECT_EQ(Item("BuildUpOneFrameTag")->position(), QPointF(6, 6));
    EXPECT_DOUBLE_EQ(Item("BuildUpStackTag")->x() + Item("BuildUpStackTag")->width(), detail->width() - 6);
    struct Case {
        double pointer, wipe;
    };
    for (const Case c : {Case{100, 100}, Case{250, 250}, Case{359, 359}}) {
        MoveOverDetail(c.pointer);
        EXPECT_EQ(dialog->CropWipeWidth(), c.wipe) << c.pointer;
        EXPECT_EQ(Item("BuildUpWipe")->width(), c.wipe) << c.pointer;
    }
    // Past the right edge: the full box width; past the left edge: 0.
    MoveOverDetail(375);
    EXPECT_EQ(dialog->CropWipeWidth(), 360);
    MoveOverDetail(4);
    EXPECT_EQ(dialog->CropWipeWidth(), 4);
    MoveOverDetail(-6);
    EXPECT_EQ(dialog->CropWipeWidth(), 0);
    EXPECT_EQ(detail->width(), 360);
    EXPECT_EQ(detail->height(), 240);
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(BuildUpPanelTest, ControlsCarryTheirTextsAndThePlotsShareARow) {
    dialog->SetIsStacking(false);
    dialog->SetBuildUpVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 2000));
    QTest::qWait(50);
    struct Case {
        const char* name;
        const char* text;
        const char* tip;
    };
    const Case cases[] = {
        {"CompareStacksButton", "Compare stacks",
         "Close the build-up and compare this session's stacks: blink, slider, difference and numbers"},
        {"BuildUpPanelClose", "✕", "Close the build-up"},
        {"BuildUpCompareToggle", "1 frame",
         "Compare with one frame: the left of the detail is the reference frame alone, up to the pointer"},
        {"CropMiddleButton", "Middle", "Back to the middle of the frame"},
        {"BuildUpShowRejectedBox", "Show what the second pass left out (red)",
         "On the finished stack: where pixels were left out as outliers - satellite trails, planes, cosmic rays, hot pixels"},
        {"BuildUpExposureTile", nullptr, "Exposure of the frames in the stack so far, from their headers"},
        {"BuildUpNoiseCurve", nullptr,
         "Noise of the stack against frames added. Dashed: what the weights say it should be. Color: thin red, green and blue "
         "lines for each plane"},
        {"BuildUpDrift", nullptr,
         "Where each frame pointed against the reference (the circle): dithering scatters around it, a drifting mount walks "
         "away. Below: the shown frame's shift and rotation"},
        {"BuildUpDetail", nullptr, "The middle of the frame at full size: this is where the noise goes away"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Item(c.name)) << c.name;
        if (c.text) {
            EXPECT_EQ(Item(c.name)->property("text").toString(), QString::fromUtf8(c.text)) << c.name;
        }
        EXPECT_EQ(Tip(c.name), QString::fromUtf8(c.tip)) << c.name;
    }
    EXPECT_TRUE(Item("BuildUpCompareToggle")->property("checkable").toBool());
    EXPECT_EQ(Item("BuildUpReplaySlider")->property("tip").toString(), QStringLiteral("Drag to replay: the stack after this many frames"));
    // The framed box is 392 wide; the plots: the noise curve takes what the 96 px drift plot leaves.
    EXPECT_EQ(Item("BuildUpPanelBox")->width(), 392);
    QQuickItem* noise = Item("BuildUpNoiseCurve");
    QQuickItem* drift = Item("BuildUpDrift");
    EXPECT_EQ(drift->width(), 96);
    EXPECT_EQ(noise->height(), 92);
    EXPECT_EQ(drift->height(), 92);
    EXPECT_DOUBLE_EQ(noise->width(), 392 - 20 - 96 - 8);
    EXPECT_DOUBLE_EQ(noise->mapToItem(panel, QPointF(0, 0)).y(), drift->mapToItem(panel, QPointF(0, 0)).y());
    EXPECT_EQ(warnings.Count(), 0);
}

TEST_F(BuildUpPanelTest, InALowWindowTheContentScrollsSoTheReplaySliderCanBeReached) {
    dialog->SetIsStacking(false);
    dialog->SetBuildUpVisible(true);
    BuildUpTexts texts;
    texts.Stars = "212";
    dialog->SetBuildUpTexts(texts);
    dialog->SetBuildUpCount(6);
    root->setHeight(520);
    window.resize(1300, 520);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 2000));
    QTest::qWait(100);
    auto* scroll = Item("BuildUpPanelScroll");
    QQuickItem* replay = Item("BuildUpReplaySlider");
    ASSERT_TRUE(scroll && replay);
    // Capped above the bottom of the page, with more content than that below.
    EXPECT_LE(panel->y() + panel->height(), 520.5);
    EXPECT_GT(scroll->property("contentHeight").toDouble(), panel->height());
    EXPECT_TRUE(panel->property("scrolling").toBool());
    const auto bottomOfReplay = [&] { return replay->mapToItem(panel, QPointF(0, replay->height())).y(); };
    EXPECT_GT(bottomOfReplay(), panel->height());
    // A wheel turn over the panel scrolls its content, up to the replay slider.
    const QPoint over = panel->mapToScene(QPointF(100, panel->height() / 2)).toPoint();
    for (int turn = 0; turn < 20; ++turn) {
        QWheelEvent wheel(over, window.mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bottomOfReplay() <= panel->height() + 0.5; }, 3000)) << bottomOfReplay();
    EXPECT_GE(replay->mapToItem(panel, QPointF(0, 0)).y(), 0);
    // The scroll bar comes beside the 392 px box, not over it.
    EXPECT_EQ(Item("BuildUpPanelBox")->width(), 392);
    EXPECT_GT(panel->width(), 392);
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app::views
