// The library's cached stack previews: each file is named by the first 20 upper-case hex digits of
// the SHA-1 of "<path>|<creation ticks>" (checked against Python's hashlib), a re-made stack gets a
// new name, at most two stack previews are loaded or rendered at once (mosaic previews do not wait for
// them), and a stack's preview is made and kept at the card's width whatever the stack's shape.
#include <gtest/gtest.h>

#include <QFuture>
#include <QImage>
#include <QBuffer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/SyncPaths.h"
#include "engine/stacking/FitsWriter.h"
#include "projects/MosaicRecipes.h"
#include "stores/StackStore.h"
#include "views/LibraryCards.h"

namespace halvora::app::views {
namespace {

namespace fs = std::filesystem;

// The size PIL reads from a picture file.
std::string PilSize(const fs::path& file) {
    QProcess python;
    python.start(QStringLiteral(ORVELLA_PYTHON),
                 {QStringLiteral("-c"), QStringLiteral("import sys; from PIL import Image; print('%dx%d' % Image.open(sys.argv[1]).size)"),
                  QString::fromStdString(file.string())});
    python.waitForFinished(30000);
    return python.readAllStandardOutput().trimmed().toStdString();
}

// The name Python's hashlib gives the same text.
std::string HashlibName(const std::string& text) {
    QProcess python;
    python.start(QStringLiteral(ORVELLA_PYTHON),
                 {QStringLiteral("-c"),
                  QStringLiteral("import hashlib,sys; print(hashlib.sha1(sys.argv[1].encode('utf-8')).hexdigest().upper()[:20] + '.png')"),
                  QString::fromStdString(text)});
    python.waitForFinished(30000);
    return python.readAllStandardOutput().trimmed().toStdString();
}

TEST(StackThumbnailCacheTest, NamesAreTheSha1OfPathAndCreationTicks) {
    struct Case {
        std::string Path;
        int64_t Ticks;
    } cases[] = {
        {"/data/stacks/M31_Ha.fits", 638700000000000000},
        {"/data/stacks/M31_Ha.fits", 638700000000000001},  // made again: another name
        {"/data/Stäcke/NGC 7000 · OIII.fits", 1},            // non-ASCII text hashes as UTF-8
        {"", 0},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        StackEntry entry;
        entry.Path = c.Path;
        entry.Created.Ticks = c.Ticks;
        const std::filesystem::path cache = RecentStackCard::CachePath(entry);
        EXPECT_EQ(cache.parent_path(), SyncPaths::LocalDirectory() / "stack-previews");
        EXPECT_EQ(cache.filename().string(), HashlibName(c.Path + "|" + std::to_string(c.Ticks))) << c.Path;
        names.push_back(cache.filename().string());
    }
    EXPECT_NE(names[0], names[1]);
}

TEST(StackThumbnailCacheTest, AtMostTwoPreviewsAreMadeAtOnce) {
    std::atomic<int> running{0}, most{0};
    std::vector<QFuture<QImage>> loads;
    for (int i = 0; i < 8; ++i)
        loads.push_back(LoadLibraryThumbnail([&] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            --running;
            return QImage(4, 4, QImage::Format_ARGB32);
        }));
    for (auto& f : loads) {
        f.waitForFinished();
        EXPECT_FALSE(f.result().isNull());
    }
    EXPECT_EQ(most.load(), 2);
    // A preview that cannot be made gives an empty picture, not a failure.
    QFuture<QImage> failing = LoadLibraryThumbnail([]() -> QImage { throw std::runtime_error("unreadable"); });
    failing.waitForFinished();
    EXPECT_TRUE(failing.result().isNull());
}

// A quit while the start page or My Stacks fills its cards: the application object waits for the
// previews being made, so each is written whole and nothing runs on into Qt's teardown.
TEST(StackThumbnailCacheTest, AQuitWhileThumbnailsAreMadeWaitsForThemAndEndsCleanly) {
    const char* root = std::getenv("ORVELLA_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    const std::filesystem::path folder = std::filesystem::path(root) / "quit-stacks";
    std::filesystem::create_directories(folder);
    constexpr int kStacks = 8, kWidth = 2000, kHeight = 1500;
    std::vector<StackEntry> entries;
    for (int s = 0; s < kStacks; ++s) {
        std::vector<float> sky(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                sky[size_t(y) * kWidth + x] = 0.1f + 0.0001f * float((x * 7 + y * 13 + s * 101) % 997) +
                                               (((x - 900) * (x - 900) + (y - 700) * (y - 700)) < 400 ? 0.6f : 0.f);
        StackEntry entry;
        entry.Key = "stack" + std::to_string(s);
        entry.Path = (folder / (entry.Key + ".fits")).string();
        entry.Frames = 10;
        const std::vector<float> planes[] = {sky};
        engine::stacking::FitsWriter::WritePlanes(entry.Path, planes, kWidth, kHeight);
        entries.push_back(entry);
    }
    QProcess probe;
    probe.start(QStringLiteral(ORVELLA_THUMBNAIL_QUIT_PROBE), {QString::fromStdString(folder.string())});
    ASSERT_TRUE(probe.waitForFinished(300000));
    const std::string errors = probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(probe.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("destroying locked mutex"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    const QStringList whole = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(whole.size(), kStacks) << "previews on disk when the application object had gone";
    for (const StackEntry& entry : entries) {
        const QString preview = QString::fromStdString(RecentStackCard::CachePath(entry).string());
        EXPECT_TRUE(whole.contains(preview)) << preview.toStdString();
        const QImage written(preview);
        ASSERT_FALSE(written.isNull()) << preview.toStdString();
        EXPECT_NEAR(double(written.width()) / written.height(), double(kWidth) / kHeight, 0.02) << preview.toStdString();
    }
}

TEST(StackThumbnailCacheTest, APreviewIsTheCardsWidthForWideAndTallStacksAndIsKeptSo) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "stack-thumbnail-shapes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case {
        const char* name;
        int width, height;
        const char* size;
    } cases[] = {{"wide", 760, 380, "380x190"}, {"tall", 380, 760, "380x760"}, {"square", 760, 760, "380x380"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> plane(size_t(c.width) * size_t(c.height));
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(i % 97) / 97.0f;
        StackEntry entry;
        entry.Path = (dir / (std::string(c.name) + ".fits")).string();
        entry.Created.Ticks = 638700000000000000 + c.width;
        const std::vector<std::vector<float>> planes{plane};
        engine::stacking::FitsWriter::WritePlanes(entry.Path, planes, c.width, c.height);
        fs::remove(RecentStackCard::CachePath(entry));
        // Made from the stack, then read back from the cache file it left.
        const QImage made = RecentStackCard::LoadOrRenderThumbnail(entry);
        EXPECT_EQ(std::to_string(made.width()) + "x" + std::to_string(made.height()), c.size);
        ASSERT_TRUE(fs::exists(RecentStackCard::CachePath(entry)));
        EXPECT_EQ(PilSize(RecentStackCard::CachePath(entry)), c.size);
        const QImage cached = RecentStackCard::LoadOrRenderThumbnail(entry);
        EXPECT_EQ(cached.size(), made.size());
    }
}

TEST(StackThumbnailCacheTest, MosaicPreviewsDoNotWaitForTheStackPreviewSlots) {
    MosaicRecipe recipe;
    recipe.Id = "20241003-210000-cccccc";
    recipe.Title = "Slots";
    QImage preview(600, 200, QImage::Format_RGB32);
    preview.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    preview.save(&buffer, "PNG");
    MosaicRecipes::Save(recipe, std::vector<uint8_t>(png.begin(), png.end()));
    // Both stack slots are held until the mosaic preview has arrived (or the wait gives up).
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    std::vector<QFuture<QImage>> held;
    for (int i = 0; i < 2; ++i)
        held.push_back(LoadLibraryThumbnail([&] {
            std::unique_lock l(lock);
            changed.wait_for(l, std::chrono::seconds(120), [&] { return release; });
            return QImage();
        }));
    MosaicCard card(recipe);
    QFuture<void> loading = card.LoadThumbnailAsync();
    for (int i = 0; i < 2000 && card.Thumbnail().isNull(); ++i) QTest::qWait(5);
    const bool arrived = !card.Thumbnail().isNull();
    {
        std::lock_guard l(lock);
        release = true;
    }
    changed.notify_all();
    for (auto& f : held) f.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loading.isFinished(); }, 30000));
    EXPECT_TRUE(arrived) << "the mosaic preview waited for the stack previews";
    EXPECT_EQ(card.Thumbnail().width(), 480);
    MosaicRecipes::Forget(recipe.Id);
}

}  // namespace
}  // namespace halvora::app::views
