// The report of the window's frames and its window, headless.
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QDir>
#include <QtTest/QTest>
#include <QImageReader>
#include <QFile>
#include <QTemporaryDir>
#include <QQmlContext>
#include <QQmlProperty>

#include "../shell/WarningCounter.h"
#include "../viewmodels/NightReportFakes.h"
#include "pictures/PictureWriting.h"
#include "reports/NightReportSource.h"
#include "reports/ReportItems.h"
#include "screening/FrameRow.h"
#include "support/QtTestMain.h"
#include "support/QuickClicks.h"

using namespace halvora::app;
using namespace halvora::app::report;

namespace {

// Builds a frame row the way the report sees one: a fresh FrameResult per call, wrapped in a
// FrameRow. A nullopt object leaves OBJECT out, so the target has to come from somewhere else,
// such as the folder name. The exposure is fixed at 300 s, which makes each light frame worth 5
// minutes in the totals the tests expect.
std::shared_ptr<FrameRow> Row(const std::string& path, std::optional<std::string> object, const std::string& date,
                              std::string imageType = "LIGHT") {
    auto result = std::make_shared<halvora::engine::FrameResult>();
    result->Path = path;
    result->Object = std::move(object);
    result->DateObs = date;
    result->ExpTime = "300";
    result->ImageType = std::move(imageType);
    return std::make_shared<FrameRow>(result);
}

// Five rows set up the cases: a flat that must not count, a frame whose OBJECT is "Unknown" in a
// folder named M31, two proper M31 frames on different nights, and one frame with no OBJECT in a
// folder named M42.
TEST(NightReportSource, FocusTargetAndNight) {
    const std::vector<std::shared_ptr<FrameRow>> rows = {
        Row("/Volumes/M31/flat_0001.fits", "M31", "2024-03-14T19:00:00", "FLAT"),
        Row("/Volumes/M31/frame_0001.fits", "Unknown", "2024-03-14T21:00:00"),
        Row("/Volumes/M31/frame_0002.fits", "M31", "2024-03-14T21:10:00"),
        Row("/Volumes/M31/frame_0003.fits", "M31", "2024-03-15T21:10:00"),
        Row("/Volumes/M42/frame_0001.fits", std::nullopt, "2024-03-14T22:00:00"),
    };
    // With no focus row the builder chooses target and night itself. M31 on 2024-03-14 has two
    // light frames, frame_0001 through its folder and frame_0002 through its OBJECT, while
    // 2024-03-15 has one.
    auto report = NightReportSource::BuildFor(rows, nullptr);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Target, "M31");  // the guessed name joins the frames that carry it in OBJECT
    EXPECT_EQ(report->Night, "2024-03-14");
    EXPECT_EQ(report->Frames.size(), 2u);
    // The sentence covers the target's other night too: 3 light frames of 300 s give 15 minutes,
    // with the flat and the M42 frame left out.
    EXPECT_EQ(report->AllNights, "All 2 nights: 15 min kept of 15 min.");
    // A focus row decides the target, even one without OBJECT: its folder gives M42, with one
    // frame.
    auto other = NightReportSource::BuildFor(rows, rows[4].get());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Target, "M42");
    EXPECT_EQ(other->Frames.size(), 1u);
    // The range holds just the flat, so there is no light frame to report on and the result is
    // null.
    EXPECT_FALSE(NightReportSource::BuildFor({rows.begin(), rows.begin() + 1}, nullptr));
}

// The report window's source reads the rows and the selection through the report view model: the
// shown frame follows the window's selected row, and a frame picked in the window selects its row;
// an opened one also goes to the single view.
TEST(NightReportSource, FollowsAndMovesTheWindowsSelection) {
    report_fakes::FakeReport fake;
    // A reference to the fake's own row list: filling it here is what the view model reads. It is
    // filled before SetModel, so the first report already has its three frames.
    auto& rows = fake.Screening.Rows;
    rows = {Row("/n/M31_0001.fits", "M31", "2024-03-14T21:00:00"), Row("/n/M31_0002.fits", "M31", "2024-03-14T21:10:00"),
            Row("/n/M31_0003.fits", "M31", "2024-03-14T21:20:00")};
    NightReportSource source;
    QSignalSpy changes(&source, &NightReportSource::SelectedFrameChanged);
    source.SetModel(&fake.Model);
    EXPECT_EQ(source.Model(), &fake.Model);
    ASSERT_TRUE(source.Report());
    EXPECT_EQ(source.Report()->FrameCount(), 3);
    // No row is selected yet, and -1 stands for that.
    EXPECT_EQ(source.SelectedFrame(), -1);

    // Drops the signals that setting the model may have caused, so the count below is for the one
    // selection alone.
    changes.clear();
    fake.Screening.Select(rows[1]);
    EXPECT_EQ(source.SelectedFrame(), 1);
    EXPECT_EQ(changes.count(), 1);

    // The other direction: a frame index goes in and the row with the same pointer must come out
    // selected. Frame and row indexes agree here because the rows share one target and one night
    // and are in time order.
    source.SetSelectedFrame(2);
    EXPECT_EQ(fake.Screening.SelectedRow(), rows[2]);
    EXPECT_EQ(source.SelectedFrame(), 2);
    // Picking a frame must leave the main window's view alone; openFrame is the call that also
    // switches to the single view.
    EXPECT_FALSE(fake.Host->SingleView);
    source.openFrame(0);
    EXPECT_EQ(fake.Screening.SelectedRow(), rows[0]);
    EXPECT_EQ(source.SelectedFrame(), 0);
    EXPECT_TRUE(fake.Host->SingleView);

    // Another object is no report view model: the report goes.
    QObject stranger;
    source.SetModel(&stranger);
    EXPECT_EQ(source.Model(), nullptr);
    EXPECT_FALSE(source.Report());
}

TEST(NightReportWindow, LoadsEmptyAndEscapeCloses) {
    // Declared before the engine and the window so that it is there while the QML loads, binds and
    // runs; the count is read at the very end.
    WarningCounter warnings;
    // The window reads the report view model as `vm.Report`.
    report_fakes::FakeReport fake;
    // The map stands in for the main view model. It and the fake are declared before the engine
    // and the window, so they are destroyed after them and no binding outlives the object it
    // reads.
    QQmlPropertyMap vm;
    vm.insert(QStringLiteral("Report"), QVariant::fromValue<QObject*>(&fake.Model));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Reports/NightReportWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // Passing vm as an initial property sets it before the component completes. Setting it after
    // creation would let the bindings run once against a missing view model and could raise
    // warnings.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"vm", QVariant::fromValue<QObject*>(&vm)}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(window);
    window->show();
    QCoreApplication::processEvents();
    auto* note = orvella::testsupport::FindByName(window->contentItem(), "reportNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->property("visible").toBool());
    EXPECT_TRUE(note->property("text").toString().startsWith("No light frame"));
    // The empty state: a heading above the sentence, both in the middle of the window.
    auto* title = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(window->contentItem(), "reportEmptyTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("No night to report yet"));
    auto* sentence = qobject_cast<QQuickItem*>(note);
    // Scene coordinates start at the window's content corner, so the box can be compared directly
    // with half the window's width and height.
    const QRectF box = sentence->mapRectToScene(QRectF(0, 0, sentence->width(), sentence->height()));
    const double centreY = window->height() / 2.0, centreX = window->width() / 2.0;
    // The vertical allowance is wider, a sixth of the height against a tenth of the width, because
    // the heading above pushes the sentence below the exact middle. In a window 600 high the
    // sentence's centre may be up to 100 away.
    EXPECT_LT(std::abs(box.center().y() - centreY), window->height() / 6.0) << box.center().y() << " in " << window->height();
    EXPECT_LT(std::abs(box.center().x() - centreX), window->width() / 10.0) << box.center().x() << " in " << window->width();
    window->requestActivate();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the window and handled before the call returns, so the key does not have to
    // pass through the platform's own input queue.
    QCoreApplication::sendEvent(window, &escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// Every text item under `root` that holds `needle`, with its format (a Text's or TextEdit's).
struct ShownText {
    QString Text;
    // No Qt text format has the value -1, so an entry whose format was not filled in cannot pass
    // for plain text, which is 0.
    int Format = -1;
    bool Visible = false;
};
// Walks the item tree depth first and appends to found, so one list can gather several needles; an
// item that holds two of them appears twice. Hidden items are collected too, with their visibility
// noted. The match is case sensitive, and a null root adds nothing.
void CollectTexts(QQuickItem* root, const QString& needle, std::vector<ShownText>& found) {
    if (!root) return;
    // The classes are matched by name, which needs no private Qt Quick headers.
    if (root->inherits("QQuickText") || root->inherits("QQuickTextEdit")) {
        const QString text = root->property("text").toString();
        if (text.contains(needle)) found.push_back({text, root->property("textFormat").toInt(), root->isVisible()});
    }
    for (QQuickItem* child : root->childItems()) CollectTexts(child, needle, found);
}

// A frame's OBJECT card and file name as someone hostile wrote them: the report window shows both
// as written, never as markup (where it builds markup, only their escaped form is in it).
// The messages Qt reports while it lives (passed on as well).
class MessageLog {
public:
    // Qt takes a plain function as handler, without an object, so the state is static and one log
    // may live at a time: a nested one would store Handle itself as the previous handler and call
    // itself without end. Messages are not cleared between instances.
    MessageLog() { previous_ = qInstallMessageHandler(&MessageLog::Handle); }
    ~MessageLog() { qInstallMessageHandler(previous_); }
    // Returns a copy made under the lock, since Qt may report from other threads, such as the
    // render thread, while the caller reads.
    static QStringList Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        {
            // The lock covers the append alone and is released before the message is passed on.
            // The mutex is not recursive, so an earlier handler that itself logs would otherwise
            // block on it.
            std::lock_guard lock(mutex_);
            messages_ << message;
        }
        if (previous_) previous_(type, context, message);
    }
    static inline QtMessageHandler previous_ = nullptr;
    static inline std::mutex mutex_;
    static inline QStringList messages_;
};

TEST(NightReportWindow, TagsInTheObjectAndTheFileNameAreShownAsWritten) {
    // Installed before any QML is loaded, so a failed picture load at any point of the test is
    // recorded.
    MessageLog log;
    const std::string object = "<img src=x onerror=alert(1)>";
    report_fakes::FakeReport fake;
    // The file name is everything after "/n/". The second script tag has no slash, because a slash
    // would end the folder part there and leave a shorter file name.
    fake.Screening.Rows = {Row("/n/\"><script>alert(1)<script>.fits", object, "2024-03-01T21:00:00"),
                           Row("/n/frame_0002.fits", object, "2024-03-01T21:10:00")};
    QQmlPropertyMap vm;
    vm.insert(QStringLiteral("Report"), QVariant::fromValue<QObject*>(&fake.Model));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Reports/NightReportWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> created(component.createWithInitialProperties({{"vm", QVariant::fromValue<QObject*>(&vm)}}));
    auto* window = qobject_cast<QQuickWindow*>(created.get());
    ASSERT_TRUE(window);
    window->resize(1366, 768);
    window->show();
    QCoreApplication::processEvents();
    // Makes the frame with the tag in its file name the shown one, so its name can reach the
    // frame's details and not just the heading.
    fake.Screening.Select(fake.Screening.Rows[0]);
    QCoreApplication::processEvents();

    std::vector<ShownText> tagged;
    // Both spellings are needed: "&lt;img" does not contain "<img", so a search for the raw form
    // would miss text built as markup. Repeated entries do no harm, as each is judged alone.
    for (const char* needle : {"<img", "<script", "&lt;img", "&lt;script"}) CollectTexts(window->contentItem(), QString::fromLatin1(needle), tagged);
    bool headingShown = false;
    for (const ShownText& t : tagged) {
        const bool escaped = t.Text.contains(QStringLiteral("&lt;"));
        // A raw tag only in plain text; markup only with the tag escaped.
        if (!escaped) EXPECT_EQ(t.Format, int(Qt::PlainText)) << t.Text.toStdString();
        else EXPECT_NE(t.Format, int(Qt::PlainText)) << t.Text.toStdString();
        // One visible text with the complete, unescaped object is enough. Without this check the
        // loop would also pass if the window showed no name at all.
        headingShown = headingShown || (t.Visible && !escaped && t.Text.contains(QString::fromStdString(object)));
    }
    EXPECT_TRUE(headingShown) << "the report names its target as written";
    EXPECT_EQ(window->title(), QStringLiteral("Night report · ") + QString::fromStdString(object));

    // The suggested name of the saved page holds no character a file system or a page would misread.
    QQuickItem* save = nullptr;
    // A std::function so that the lambda can call itself by name. The first match in tree order is
    // kept, and an item without a text property yields an empty string, which does not match.
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (!save && item->property("text").toString() == QStringLiteral("Save report…")) save = item;
        for (QQuickItem* child : item->childItems()) find(child);
    };
    find(window->contentItem());
    ASSERT_TRUE(save);
    // Emits the button's signal directly, so the step does not depend on where the button lies or
    // whether it is scrolled into view.
    QMetaObject::invokeMethod(save, "clicked");
    QObject* dialog = nullptr;
    for (QObject* o : window->findChildren<QObject*>())
        if (o->inherits("QQuickFileDialog") && o->property("title").toString() == QStringLiteral("Save the report as a web page"))
            dialog = o;
    ASSERT_TRUE(dialog);
    // Takes off the last suffix only. The angle brackets each become one underscore, so "<img
    // src=x onerror=alert(1)>" turns into "_img src=x onerror=alert(1)_", followed by a space and
    // the night.
    const QString stem = QFileInfo(dialog->property("selectedFile").toUrl().toLocalFile()).completeBaseName();
    EXPECT_EQ(stem, QStringLiteral("_img src=x onerror=alert(1)_ 2024-03-01"));
    QMetaObject::invokeMethod(dialog, "close");
    // An <img> drawn as markup would have been loaded: the window tries no picture at all.
    for (const QString& message : MessageLog::Messages())
        EXPECT_FALSE(message.contains(QStringLiteral("decoding")) || message.contains(QStringLiteral("image")))
            << message.toStdString();
}

// The table holds the rules: each forbidden or control character becomes one underscore, inner
// spaces and hyphens stay, and spaces and dots at both ends go. "  ..hidden. " becomes "hidden",
// while " ... " loses everything and falls back to the given name, as the empty string does.
TEST(NightReportSource, SafeFileStems) {
    const std::pair<const char*, const char*> cases[] = {
        {"M31 2024-03-14", "M31 2024-03-14"},
        {"<img src=x onerror=alert(1)> 2024-03-01", "_img src=x onerror=alert(1)_ 2024-03-01"},
        {"a/b\\c:d*e?f\"g|h", "a_b_c_d_e_f_g_h"},
        {"tab\there\nline", "tab_here_line"},
        {"  ..hidden. ", "hidden"},
        {" ... ", "Night report"},
        {"", "Night report"},
    };
    for (auto [given, expected] : cases)
        EXPECT_EQ(NightReportSource::SafeFileStem(QString::fromUtf8(given), QStringLiteral("Night report")), QString::fromUtf8(expected))
            << given;
}

// The share card goes under the very name chosen (a "#" and a space included), as a PNG that says
// 192 dots per inch; a write that fails keeps the old file and says why.
TEST(NightReportWindow, SavesTheCardUnderTheChosenName) {
    WarningCounter warnings;
    report_fakes::FakeReport fake;
    fake.Screening.Rows = {Row("/n/M31_0001.fits", "M31", "2024-03-14T21:00:00"),
                           Row("/n/M31_0002.fits", "M31", "2024-03-14T21:10:00")};
    QQmlPropertyMap vm;
    vm.insert(QStringLiteral("Report"), QVariant::fromValue<QObject*>(&fake.Model));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Reports/NightReportWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"vm", QVariant::fromValue<QObject*>(&vm)}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(window);
    window->show();
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("M31 #2 card.png"));
    // A function declared in QML without types takes its arguments as QVariant, so the URL is
    // wrapped. fromLocalFile encodes the "#"; parsed as URL text, it would start a fragment and
    // cut the name to "M31 ".
    QMetaObject::invokeMethod(window, "saveCard", Q_ARG(QVariant, QVariant::fromValue(QUrl::fromLocalFile(chosen))));
    // The file may appear only after the call has returned, so the test waits for up to 5 seconds
    // and stops at the first file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QDir(dir.path()).entryList(QDir::Files).size() > 0; }, 5000));
    // Comparing the whole listing also rules out a second file under an altered name or a
    // temporary file left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("M31 #2 card.png")});
    QImageReader reader(chosen);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage card = reader.read();
    EXPECT_EQ(card.width(), 2400);
    // PNG stores whole pixels per metre: 192 dots per inch is 7559.06, kept as 7559, which reads
    // back as about 191.999. Hence the tolerance.
    EXPECT_NEAR(card.dotsPerMeterX() * 0.0254, 192.0, 0.1);
    EXPECT_NEAR(card.dotsPerMeterY() * 0.0254, 192.0, 0.1);
    EXPECT_EQ(WarningCounter::Count(), 0);

    // Through the source: a failed write leaves the old card and gives the reason.
    {
        // Replaces the card with known bytes. The inner scope closes the file, so the bytes are on
        // disk before the failing save starts.
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last night's card");
    }
    NightReportSource source;
    // A cancelled QSaveFile fails its commit and leaves the target file untouched, which imitates
    // a write that breaks off halfway. The fault stays set until it is replaced, so it is cleared
    // right after the one save, before any check can end the test.
    SetPictureWriteFault([](QSaveFile& file) { file.cancelWriting(); });
    const QString error = source.saveCard(QUrl::fromLocalFile(chosen), QVariant::fromValue(QImage(8, 4, QImage::Format_RGB32)));
    SetPictureWriteFault({});
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not save the share card: "))) << error.toStdString();
    QFile old(chosen);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("last night's card"));
    // The fault is already cleared, so this refusal comes from the URL not being a local file.
    EXPECT_EQ(source.saveCard(QUrl(QStringLiteral("https://example.org/card.png")), QVariant::fromValue(QImage(8, 4, QImage::Format_RGB32))),
              QStringLiteral("Choose a file on this computer."));
}


// "When to shoot it again…" of the night report opens the plan over the middle of the report
// window, drawn whole; its Close button closes it.
TEST(NightReportWindow, ThePlanOpensCentredOnTheReportAndCloseClosesIt) {
    WarningCounter warnings;
    report_fakes::FakeReport fake;
    // Two M81 frames at 21:10 and 21:11 of one night. They are built by hand because Row sets no
    // header cards, and the plan needs the site and the target's position.
    for (int i = 0; i < 2; ++i) {
        auto frame = std::make_shared<halvora::engine::FrameResult>();
        frame->Path = "/n/M81_000" + std::to_string(i + 1) + ".fits";
        frame->Object = "M81";
        frame->DateObs = "2026-02-11T21:1" + std::to_string(i) + ":00";
        frame->ExpTime = "300";
        frame->ImageType = "LIGHT";
        // Only the first pair spells out its type; the others in the braces take it from there.
        for (const auto& [key, value] : {std::pair{"SITELAT", "47.5"}, {"SITELONG", "8.5"}, {"RA", "148.888"}, {"DEC", "69.065"}})
            frame->Header.Set(key, value);
        fake.Screening.Rows.push_back(std::make_shared<FrameRow>(frame));
    }
    QQmlPropertyMap vm;
    vm.insert(QStringLiteral("Report"), QVariant::fromValue<QObject*>(&fake.Model));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Reports/NightReportWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"vm", QVariant::fromValue<QObject*>(&vm)}}));
    auto* report = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(report);
    // Placed off the screen's corner with a known size, so its centre is (769, 499) and a plan
    // opened at a default position would be noticed.
    report->setGeometry(QRect(220, 120, 1100, 760));
    report->show();
    QCoreApplication::processEvents();
    auto* button = orvella::testsupport::FindByName(report->contentItem(), "planButton");
    ASSERT_TRUE(button && button->property("visible").toBool());
    orvella::testsupport::Click(report, button);
    QQuickWindow* plan = nullptr;
    // The plan is a top-level window of its own and not an item of the report, so it is looked for
    // by object name among the application's windows. If it does not show in time, the report's
    // status text is printed as the likely reason.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == QLatin1String("targetPlanWindow") && w->isVisible()) plan = qobject_cast<QQuickWindow*>(w);
        return plan != nullptr;
    }, 5000)) << orvella::testsupport::FindByName(report->contentItem(), "reportStatus")->property("text").toString().toStdString();
    EXPECT_EQ(plan->title(), QStringLiteral("When to shoot M81 again"));
    EXPECT_EQ(plan->transientParent(), report);
    const QPoint middle = plan->geometry().center(), ownerMiddle = report->geometry().center();
    // One pixel of play, because a rectangle's centre is rounded to whole pixels and the two
    // windows may differ in odd and even sizes.
    EXPECT_LE(std::abs(middle.x() - ownerMiddle.x()), 1) << middle.x() << " over " << ownerMiddle.x();
    EXPECT_LE(std::abs(middle.y() - ownerMiddle.y()), 1) << middle.y() << " over " << ownerMiddle.y();
    // Laid out before it showed: its height is its content's, not a first guess.
    auto* scaler = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(plan->contentItem(), "Scaler"));
    ASSERT_TRUE(scaler);
    // A window's height is a whole number while an item's may be fractional, hence the rounding.
    EXPECT_EQ(plan->height(), qRound(scaler->height()));
    const QImage grab = plan->grabWindow();
    // The picture is kept for looking at; the checks below use the image in memory.
    grab.save(QDir(QString::fromLocal8Bit(qgetenv("ORVELLA_TEST_ROOT"))).filePath(QStringLiteral("target-plan.png")));
    std::set<QRgb> colours;
    // Samples every second pixel both ways, a quarter of the image. A blank window would give one
    // colour or a few, so more than 20 shows that text and drawing are there.
    for (int y = 0; y < grab.height(); y += 2)
        for (int x = 0; x < grab.width(); x += 2) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
    orvella::testsupport::Click(plan, orvella::testsupport::FindByName(plan->contentItem(), "closePlanButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !plan->isVisible(); }, 2000));
    EXPECT_EQ(WarningCounter::Count(), 0);
}

// The timeline's tooltip is the window's hint until the pointer moves over it; then it is the
// hovered frame's description, and nothing at all between the bars.
TEST(NightReportWindow, TheTimelinesTooltipIsTheHoveredFrameOrNothing) {
    WarningCounter warnings;
    report_fakes::FakeReport fake;
    fake.Screening.Rows = {Row("/n/M31_0001.fits", "M31", "2024-03-14T21:00:00"),
                           Row("/n/M31_0002.fits", "M31", "2024-03-14T21:10:00")};
    QQmlPropertyMap vm;
    vm.insert(QStringLiteral("Report"), QVariant::fromValue<QObject*>(&fake.Model));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Orvella/Reports/NightReportWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{"vm", QVariant::fromValue<QObject*>(&vm)}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(window);
    window->show();
    // An exposed window is one that can render, and the ribbon has no hit boxes until it has been
    // drawn.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* ribbon = qobject_cast<NightRibbonItem*>(orvella::testsupport::FindByName(window->contentItem(), "ReportRibbon"));
    ASSERT_TRUE(ribbon);
    ribbon->grabToImage();  // the hit boxes come with the first drawing
    ASSERT_TRUE(QTest::qWaitFor([&] { return ribbon->HitBoxes().size() == 2; }, 5000));
    // ToolTip is an attached property, and its name is resolved through the imports of the
    // ribbon's own QML context. Without that context the property would not be found. Each read
    // gives the current value.
    const QQmlProperty tip(ribbon, QStringLiteral("ToolTip.text"), qmlContext(ribbon));
    EXPECT_TRUE(tip.read().toString().startsWith(QStringLiteral("Click a frame, or use ←/→;"))) << tip.read().toString().toStdString();

    // A copy of the second frame's box in the ribbon's own coordinates, so it stays valid if the
    // ribbon draws again.
    const QRectF bar = ribbon->HitBoxes()[1].Box;
    // Mouse moves are given in window coordinates, so a point in the ribbon is mapped to the scene
    // first.
    const auto at = [&](QPointF local) { return ribbon->mapToScene(local).toPoint(); };
    QTest::mouseMove(window, at(bar.center()));
    (void)QTest::qWaitFor([&] { return tip.read().toString().startsWith(QStringLiteral("- ")); }, 2000);
    // The 300 s is the exposure Row gives each frame, so this text comes from the frame and not
    // from the hint.
    EXPECT_TRUE(tip.read().toString().startsWith(QStringLiteral("- · 300 s exposure · "))) << tip.read().toString().toStdString();
    // Above the bars no frame is hovered: no tooltip, not the hint again.
    QTest::mouseMove(window, at(QPointF(bar.center().x(), bar.top() - 20)));
    (void)QTest::qWaitFor([&] { return tip.read().toString().isEmpty(); }, 2000);
    // The wait above only gives the tooltip time to change; this is the check, and it fails if the
    // hint has come back.
    EXPECT_EQ(tip.read().toString(), QString());
    // Empty text alone could still show an empty bubble, so the visibility is checked as well.
    EXPECT_FALSE(QQmlProperty(ribbon, QStringLiteral("ToolTip.visible"), qmlContext(ribbon)).read().toBool());
    EXPECT_EQ(WarningCounter::Count(), 0);
}


}  // namespace

