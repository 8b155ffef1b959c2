// Closing the main window writes what the scan cache still has queued and the window's geometry,
// which a move or resize also writes while it stays open; the logo brush covers its area with the
// top of the logo kept and the width centred.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include "base/AppSettings.h"
#include "shell/App.h"
#include "shell/NightVision.h"
#include "shell/Theme.h"
#include "stores/ScanCache.h"

namespace halvora::app {
namespace {

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(MainWindowClose, WritesQueuedScanResultsAndGeometry) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string db = (folder.path() + QStringLiteral("/scans.db")).toStdString();
    // A slow writer, so frames are still queued when the window closes.
    ScanCache::Options options;
    options.AfterRowInBatch = [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(4)); };
    auto cache = ScanCache::TryOpen(db, options);
    ASSERT_TRUE(cache);

    App app;
    ASSERT_TRUE(app.Start());
    QQuickWindow* window = app.Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    app.Model()->SetCache(std::move(cache));
    ScanCache* stored = app.Model()->Cache();

    constexpr int kFrames = 60;
    for (int i = 0; i < kFrames; ++i) {
        const QString path = folder.path() + QStringLiteral("/L_%1.fits").arg(i);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("frame bytes");
        file.close();
        engine::FrameResult result;
        result.Path = path.toStdString();
        result.Measured = true;
        result.Width = 100;
        result.Height = 80;
        stored->Put(result, false);
    }

    // Resized in the normal state, then maximised: the size from before maximising is kept.
    window->resize(1000, 700);
    QCoreApplication::processEvents();
    window->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_GT(stored->PendingCount(), 0);  // still queued: the close has something to wait for
    window->close();

    EXPECT_EQ(stored->PendingCount(), 0);
    EXPECT_EQ(Capture("sqlite3 '" + db + "' 'SELECT COUNT(*) FROM frames;'"), std::to_string(kFrames) + "\n");

    QFile json(QString::fromStdString(AppSettings::FilePath().string()));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(saved.value(QStringLiteral("Width")).toDouble(), 1000);
    EXPECT_EQ(saved.value(QStringLiteral("Height")).toDouble(), 700);
    EXPECT_TRUE(saved.value(QStringLiteral("Maximized")).toBool());
    EXPECT_TRUE(saved.value(QStringLiteral("X")).isDouble());
}

// The window's size, place and maximised state come back after restarts that read app.json afresh:
// a window closed in the normal state opens at that size and place; one closed maximised keeps the
// size and place it had before, and opens maximised.
TEST(MainWindowClose, TheNextStartRestoresTheSizePlaceAndMaximisedState) {
    AppSettings& settings = AppSettings::Current();
    auto restart = [&settings] { settings = AppSettings::LoadFrom(AppSettings::FilePath()); };
    {
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->showNormal();
        window->resize(1000, 700);
        window->setPosition(30, 40);
        QCoreApplication::processEvents();
        ASSERT_EQ(window->position(), QPoint(30, 40));
        window->close();
    }
    restart();
    {
        App app;
        ASSERT_TRUE(app.Start());
        QQuickWindow* window = app.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->visibility(), QWindow::Windowed);
        EXPECT_EQ(window->size(), QSize(1000, 700));
        EXPECT_EQ(window->position(), QPoint(30, 40));
        window->showMaximized();
        QCoreApplication::processEvents();
        window->close();
    }
    restart();
    EXPECT_EQ(settings.Width, 1000);
    EXPECT_EQ(settings.Height, 700);
    EXPECT_EQ(settings.X, 30);
    EXPECT_EQ(settings.Y, 40);
    EXPECT_TRUE(settings.Maximized);
    App app;
    ASSERT_TRUE(app.Start());
    QQuickWindow* window = app.Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->visibility(), QWindow::Maximized);
    window->close();
    // Back to a normal window for the tests after this one.
    settings.Maximized = false;
    settings.Save();
}

// A window that is moved or resized and then left open writes its new geometry to app.json by
// itself, so a crash or a killed session keeps it; each change is written, not only the first.
TEST(MainWindowGeometry, AMoveOrResizeIsWrittenWithoutClosing) {
    App app;
    ASSERT_TRUE(app.Start());
    QQuickWindow* window = app.Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->showNormal();
    QCoreApplication::processEvents();
    const auto saved = [] { return AppSettings::LoadFrom(AppSettings::FilePath()); };
    struct Case {
        const char* change;
        QSize size;
        QPoint place;
    };
    const Case cases[] = {
        {"resized", {1010, 690}, {30, 40}},
        {"moved", {1010, 690}, {70, 90}},
        {"resized and moved", {960, 720}, {20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        std::filesystem::remove(AppSettings::FilePath());
        window->resize(c.size);
        window->setPosition(c.place);
        QCoreApplication::processEvents();
        ASSERT_EQ(window->size(), c.size);
        ASSERT_EQ(window->position(), c.place);
        const auto written = [&] {
            if (!std::filesystem::exists(AppSettings::FilePath())) return false;
            const AppSettings file = saved();
            return file.Width == c.size.width() && file.Height == c.size.height() && file.X == c.place.x() &&
                   file.Y == c.place.y() && !file.Maximized;
        };
        EXPECT_TRUE(QTest::qWaitFor(written, 5000)) << "the new geometry was not written while the window stayed open";
    }
    window->close();
}

// Mean absolute channel difference of two pictures of the same size.
double Difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// The logo drawn straight from its file, scaled to cover width x height and shifted by (dx, dy).
QImage Expected(int width, int height, double horizontal, double vertical) {
    QSvgRenderer renderer(QStringLiteral(":/assets/logo.svg"));
    const QSizeF native = renderer.defaultSize();
    const double scale = std::max(width / native.width(), height / native.height());
    const QSizeF painted = native * scale;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(-(painted.width() - width) * horizontal, -(painted.height() - height) * vertical,
                                     painted.width(), painted.height()));
    return image;
}

TEST(LogoBrush, CoversTheAreaWithTopKeptAndWidthCentred) {
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/assets/logo.svg")));
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{800, 200}, Case{200, 400}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));  // where the module's qmldir is built in
        QQmlComponent component(&engine);
        component.setData("import Orvella.Shell\nLogoBrush {}", QUrl(QStringLiteral("qrc:/tests/Logo.qml")));
        std::unique_ptr<QQuickItem> brush(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(brush) << component.errorString().toStdString();
        QQuickWindow window;
        window.resize(c.width, c.height);
        brush->setSize(QSizeF(c.width, c.height));
        brush->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* picture = brush->findChild<QQuickItem*>(QStringLiteral("logoPicture"));
        ASSERT_TRUE(picture);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }));  // Image.Ready
        const QImage grab = window.grabWindow().scaled(c.width, c.height);
        const double right = Difference(grab, Expected(c.width, c.height, 0.5, 0));
        // Other placements of the same picture must look clearly different, or the check proves nothing.
        const double bottom = Difference(grab, Expected(c.width, c.height, 0.5, 1));
        const double left = Difference(grab, Expected(c.width, c.height, 0, 0));
        EXPECT_LT(right, 4.0);
        EXPECT_GT(std::max(bottom, left), right + 4.0);
    }
}

TEST(LogoBrush, TransparentInNightVision) {
    const bool before = NightVision::Enabled();
    for (const bool night : {false, true}) {
        NightVision::SetEnabled(night);
        QQmlEngine engine;  // the theme is made per engine, at the night-vision state of its start
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import Orvella.Shell\nLogoBrush {}", QUrl(QStringLiteral("qrc:/tests/Logo.qml")));
        std::unique_ptr<QObject> brush(component.create());
        ASSERT_TRUE(brush) << component.errorString().toStdString();
        auto* picture = brush->findChild<QQuickItem*>(QStringLiteral("logoPicture"));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->opacity(), night ? 0.0 : 1.0);
    }
    NightVision::SetEnabled(before);
}

}  // namespace
}  // namespace halvora::app
