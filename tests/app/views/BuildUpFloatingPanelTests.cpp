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
    auto truth = orvella::test::StackTruth::Make(
        "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
    auto session = std::make_shared<SessionGroup>();
    session->Key = "cam\x1FM 31\x1FL\x1F" "300\x1F" "2024-01-05";
    session->Target = QStringLiteral("M 31");
    session->Filter = "L";
    session->Night = "2024-01-05";
    for (size_t i = 0; i < truth.Frames.size(); ++i) {
        const fs::path copy = dir / "night" / truth.Frames[i].filename();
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
    QTest::qWait(50);
    EXPECT_TRUE(replay->isVisible());
    const int count = dialog.BuildUpCount();
    ASSERT_GE(count, 6);
    EXPECT_EQ(replay->property("from").toDouble(), 1);
    EXPECT_EQ(replay->property("to").toDouble(), count);
    const auto at = [&](double f) { return replay->mapToScene(QPointF(replay->width() * f, replay->height() / 2)).toPoint(); };
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(0.005));
    EXPECT_EQ(dialog.BuildUpIndex(), 1);
    QTest::mouseClick(&window, Qt::LeftButton, {}, at(0.995));
    EXPECT_EQ(dialog.BuildUpIndex(), count);
    EXPECT_FALSE(FindByName(root.get(), "BuildUpStatus")->property("text").toString().isEmpty());
    // The stack on screen counts as something to look at: no hint, the strip and the outline show.
    const auto visible = [&](const char* name) { return qobject_cast<QQuickItem*>(FindByName(root.get(), name))->isVisible(); };
    EXPECT_FALSE(visible("HintText"));
    EXPECT_TRUE(visible("ToolStrip"));
    EXPECT_TRUE(visible("StackOutline"));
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
    EXPECT_EQ(warnings.Count(), 0);
}

}  // namespace
}  // namespace halvora::app::views
