// The workflow offer as a property the tool strip binds to: off with nothing selected, on for a
// selected colour camera's frames, and re-announced whenever the selection turns it over.
#include <iostream>
#include <thread>

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QThread>

#include "screening/FrameRow.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {
namespace {

std::shared_ptr<engine::FrameResult> CameraFrame(int i) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = "/n/offer/uvir" + std::to_string(i) + ".fits";
    r->Measured = true;
    r->AnalysisBin = 2;  // a colour camera's frames are measured binned
    r->Filter = "UVIR";
    r->Object = "M 31";
    r->ExpTime = "300";
    r->DateObs = "2024-10-05T22:00:00";
    r->Verdict = "good";
    return r;
}

TEST(WorkflowOfferTest, FollowsTheSelectionAndIsAnnounced) {
    MainViewModel vm;
    const QMetaProperty property = vm.metaObject()->property(vm.metaObject()->indexOfProperty("HasWorkflows"));
    ASSERT_TRUE(property.isValid());
    ASSERT_TRUE(property.hasNotifySignal());
    EXPECT_FALSE(property.read(&vm).toBool()) << "nothing selected";

    for (int i = 0; i < 3; ++i) vm.Enqueue(CameraFrame(i), vm.ScanGeneration());
    vm.DrainPending();
    vm.RebuildSessions();  // as at the end of a scan
    const auto row = vm.RowOf("/n/offer/uvir1.fits");
    ASSERT_TRUE(row);

    ASSERT_TRUE(row->Session()) << vm.SessionCount();
    QSignalSpy announced(&vm, &MainViewModel::HasWorkflowsChanged);
    vm.SetSelectedRow(row);
    EXPECT_GE(announced.count(), 1);
    EXPECT_TRUE(property.read(&vm).toBool());

    announced.clear();
    vm.SetSelectedRow(nullptr);
    EXPECT_GE(announced.count(), 1);
    EXPECT_FALSE(property.read(&vm).toBool());
}

TEST(WorkflowOfferTest, TheRelayCallsBackOnTheReportingThreadAtOnce) {
    QString last;
    Qt::HANDLE caller = nullptr;
    const MainViewModel::Relay relay([&](const QString& text) {
        last = text;
        caller = QThread::currentThreadId();
    });
    Qt::HANDLE worker = nullptr;
    std::thread thread([&] {
        worker = QThread::currentThreadId();
        relay.Report(QStringLiteral("Stacking Red…"));
    });
    thread.join();
    EXPECT_EQ(last, QStringLiteral("Stacking Red…"));
    EXPECT_EQ(caller, worker);
    const std::function<void(const QString&)> progress = relay;  // passes where a text progress goes
    progress(QStringLiteral("done"));
    EXPECT_EQ(last, QStringLiteral("done"));
}

}  // namespace
}  // namespace halvora::app
