// The library's cached stack previews: each file is named by the first 20 upper-case hex digits of
// the SHA-1 of "<path>|<creation ticks>" (checked against Python's hashlib), a re-made stack gets a
// new name, and at most two previews are loaded or rendered at once.
#include <gtest/gtest.h>

#include <QFuture>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/SyncPaths.h"
#include "stores/StackStore.h"
#include "views/LibraryCards.h"

namespace halvora::app::views {
namespace {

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

}  // namespace
}  // namespace halvora::app::views
