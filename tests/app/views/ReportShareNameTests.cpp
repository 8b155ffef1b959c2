// The night report page's suggested name for the share card, read off the page of the real window.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/views/MainWindowFixture.h"
#include "shell/App.h"
#include "support/QtTestMain.h"

namespace halvora::app {
namespace {

using orvella::testsupport::FindByName;

class ReportShareNameTest : public MainWindowTest {};

TEST_F(ReportShareNameTest, WithoutAReportTheCardIsSuggestedAsNightReport) {
    App app;
    ShellViewModel* vm = nullptr;
    QQuickWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
    const MainWindowDriver win(vm);
    win.SetViewMode(3);
    QQuickItem* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = qobject_cast<QQuickItem*>(FindByName(window, QStringLiteral("ReportPage")))) != nullptr; },
        3000));
    QString name;
    ASSERT_TRUE(QMetaObject::invokeMethod(page, "suggestedName", Q_RETURN_ARG(QString, name)));
    EXPECT_EQ(name, QStringLiteral("night report.png"));
}

}  // namespace
}  // namespace halvora::app
