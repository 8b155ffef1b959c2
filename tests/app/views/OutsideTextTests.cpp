// Names and values that come from files are shown as written. A frame whose OBJECT card and file
// name carry HTML is scanned in the real main window; every text item that shows either is read:
// a raw tag only ever sits in plain text, and markup the window builds holds it escaped.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "MainWindowFixture.h"
#include "screening/FrameRow.h"
#include "shell/App.h"
#include "support/QtTestMain.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// Both strings are plain ASCII, so the Latin-1 conversions below lose nothing. The stem holds no
// slash, because a slash would split it into folders instead of staying inside one file name.
constexpr const char* kObject = "<img src=x onerror=alert(1)>";
constexpr const char* kFileStem = "\"><script>alert(1)<script>";

// One record per matching text item. Format holds a Qt::TextFormat as an int; -1 matches none of
// them, whereas 0 would already read as plain text.
struct ShownText {
    QString Text;
    int Format = -1;
    bool Visible = false;
    QString Name;
};

// Walks the visual tree depth first and records the items whose text holds a raw or an escaped tag
// start. Hidden items are recorded too, so their format is still checked even though they cannot
// count as shown.
void CollectTexts(QQuickItem* root, std::vector<ShownText>& found) {
    if (!root) return;
    if (root->inherits("QQuickText") || root->inherits("QQuickTextEdit")) {
        const QString text = root->property("text").toString();
        for (const char* needle : {"<img", "<script", "&lt;img", "&lt;script"})
            if (text.contains(QLatin1String(needle))) {
                bool visible = root->isVisible();
                // isVisible() already takes the parents into account, but the opacity property
                // does not, so the parent chain is walked: a text with opacity 1 inside a panel
                // with opacity 0 counts as not visible.
                for (QQuickItem* p = root; p && visible; p = p->parentItem()) visible = p->opacity() > 0;
                found.push_back({text, root->property("textFormat").toInt(), visible, root->objectName()});
                // One needle is enough; a text with both "<img" and "<script" would otherwise be
                // recorded twice.
                break;
            }
    }
    for (QQuickItem* child : root->childItems()) CollectTexts(child, found);
}

// Checks every text that shows the tags; true when one visible item shows `literal` as written.
bool ExpectDrawnAsWritten(QQuickWindow* window, const QString& literal) {
    std::vector<ShownText> texts;
    CollectTexts(window->contentItem(), texts);
    bool shown = false;
    for (const ShownText& t : texts) {
        // An escaped text drawn as plain would put the entity itself on screen, so here plain is
        // the failure. Such a text never makes the function return true, even when it is visible.
        if (t.Text.contains(QStringLiteral("&lt;"))) {
            EXPECT_NE(t.Format, int(Qt::PlainText)) << "escaped but shown plain: " << t.Text.toStdString();
            continue;
        }
        EXPECT_EQ(t.Format, int(Qt::PlainText)) << t.Name.toStdString() << ": " << t.Text.toStdString();
        shown = shown || (t.Visible && t.Text.contains(literal));
    }
    return shown;
}

class OutsideTextTest : public MainWindowTest {
protected:
    // Runs once before the suite's first test and leaves its outcome in ready_, which the test
    // asserts. ORVELLA_TEST_ROOT has to be set, since the path is built straight from getenv.
    static void SetUpTestSuite() {
        folder_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "outside-text" / "night";
        fs::create_directories(folder_);
        ready_ = true;
        const char* stems[] = {kFileStem, "frame_0002", "frame_0003"};
        // Pass i = 0 writes the tagged stem with seed 1 and time 21:10, pass i = 2 writes
        // frame_0003 with seed 3 and time 21:12. All three frames carry the tagged OBJECT, but
        // just the first has the tagged name.
        for (int i = 0; i < 3; ++i) {
            QProcess python;
            python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            python.start(QStringLiteral(ORVELLA_PYTHON),
                         {QStringLiteral(ORVELLA_FIXTURES "/starfield.py"), QStringLiteral("--out"),
                          QString::fromStdString((folder_ / stems[i]).string()), QStringLiteral("--width"), QStringLiteral("64"),
                          QStringLiteral("--height"), QStringLiteral("64"), QStringLiteral("--stars"), QStringLiteral("20"),
                          QStringLiteral("--seed"), QString::number(i + 1), QStringLiteral("--header"),
                          QStringLiteral("IMAGETYP=Light Frame"), QStringLiteral("--header"),
                          QStringLiteral("OBJECT=") + QLatin1String(kObject), QStringLiteral("--header"), QStringLiteral("FILTER=Ha"),
                          QStringLiteral("--header"), QStringLiteral("EXPTIME=300"), QStringLiteral("--header"),
                          QStringLiteral("DATE-OBS=2024-03-01T21:%1:00").arg(10 + i)});
            // After one failed run ready_ stays false, and the && then skips the wait for the
            // later runs.
            ready_ = ready_ && python.waitForFinished(60000) && python.exitCode() == 0;
            for (const char* extension : {".f32", ".json"}) fs::remove(folder_ / (std::string(stems[i]) + extension));
        }
    }
    static inline fs::path folder_;
    static inline bool ready_ = false;
};

TEST_F(OutsideTextTest, ATagLadenObjectAndFileNameAreDrawnAsWritten) {
    ASSERT_TRUE(ready_) << "the fixture script writes the frames";
    const fs::path tagged = folder_ / (std::string(kFileStem) + ".fits");
    ASSERT_TRUE(fs::exists(tagged));
    App app;
    ShellViewModel* model = nullptr;
    QQuickWindow* window = nullptr;
    // A failed ASSERT inside the helper returns from the helper alone; the wrapper ends this test
    // too, before a null model or window is used.
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, model, window));
    const MainWindowDriver win(model);
    win.SetCalculateMetrics(false);
    win.SetFolderPath(QString::fromStdString(folder_.string()));
    win.AnalyseCommand()->execute();
    // Waiting for the start first lets an analysis that never begins fail after 5 s instead of 90
    // s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return win.IsRunning(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win.IsBusy() && win.HasResults(); }, 90000)) << win.Status().toStdString();
    const auto row = win.RowOf(tagged.string());
    ASSERT_TRUE(row);
    const QString object = QString::fromLatin1(kObject);
    const QString fileName = QString::fromLatin1(kFileStem) + QStringLiteral(".fits");

    // The table with the inspector: the folder tree names the target, the inspector the file.
    win.SetViewMode(2);
    win.SelectRow(row);
    QQuickItem* name = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Looked up again on each poll, because the item may not exist yet; a null result just
        // keeps the wait going.
        name = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(window, QStringLiteral("InspectorFrameName")));
        return name && name->isVisible();
    }, 20000));
    QTest::qWait(200);
    EXPECT_TRUE(ExpectDrawnAsWritten(window, object)) << "the target is shown as written somewhere";
    EXPECT_TRUE(ExpectDrawnAsWritten(window, fileName)) << "the file is shown as written somewhere";

    // The single-frame viewer and its title.
    win.SetViewMode(0);
    QTest::qWait(500);
    EXPECT_TRUE(ExpectDrawnAsWritten(window, fileName)) << "the viewer names the file as written";

    // The tooltip every control shares draws plain text too.
    QQmlComponent probe(qmlEngine(window));
    // The attached ToolTip.toolTip is one instance per QML engine, so the probe is built with the
    // window's own engine; another engine would hand it a different tooltip.
    probe.setData("import QtQuick\nimport QtQuick.Controls\nItem { readonly property int format: ToolTip.toolTip.contentItem.textFormat }", QUrl());
    std::unique_ptr<QObject> item(probe.create());
    ASSERT_TRUE(item) << probe.errorString().toStdString();
    EXPECT_EQ(item->property("format").toInt(), int(Qt::PlainText));
}

}  // namespace
}  // namespace halvora::app
