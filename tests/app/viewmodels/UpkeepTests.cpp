// Upkeep of the stored scans with a real scan cache: the one-line summary, rows of an older
// program version pruned at start, files gone from disk forgotten while an unplugged drive's rows
// stay, forgetting everything only after a confirmation, and the note of a cancelled scan.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

#include "stores/ScanCache.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "MeasuredLight.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// sqlite3 reads the database on its own, as an independent check of what is stored.
std::string Sql(const fs::path& db, const std::string& sql) {
    const fs::path out = db.string() + ".out";
    const std::string command = "sqlite3 '" + db.string() + "' \"" + sql + "\" > '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) return "failed";
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class UpkeepTest : public testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        ++n;
        root_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("upkeep-" + std::to_string(n));
        fs::create_directories(root_ / "frames");
        db_ = root_ / "scans.db";
        Open();
    }
    void TearDown() override {
        if (vm_) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !vm_->IsCleaningCache() && !vm_->IsBusy(); }, 20000));
        }
        vm_.reset();
    }
    void Open() {
        vm_ = std::make_unique<MainViewModel>();
        vm_->SetCache(ScanCache::TryOpen(db_));
        ASSERT_TRUE(vm_->Cache());
        // The pruning at start ends with the first summary.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->CacheSummary().isEmpty(); }, 20000));
    }
    // A frame file on disk, stored in the cache.
    std::string Store(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "frame";
        vm_->Cache()->Put(*testing_rows::MeasuredLight(path.string()), false);
        return path.string();
    }
    // Stored under a path whose file is then removed.
    void StoreGone(const fs::path& path) {
        Store(path);
        EXPECT_TRUE(vm_->Cache()->Flush(std::chrono::seconds(10)));
        fs::remove(path);
    }
    void Refresh() {
        const QFuture<void> refreshing = vm_->RefreshCacheSummaryAsync().Future;
        ASSERT_TRUE(QTest::qWaitFor([&] { return refreshing.isFinished(); }, 20000));
    }
    bool ForgetMissing() {
        vm_->ForgetMissingScansCommand()->execute();
        return QTest::qWaitFor([&] { return !vm_->IsCleaningCache(); }, 20000);
    }
    int StoredRows() { return std::stoi(Sql(db_, "SELECT COUNT(*) FROM frames")); }

    fs::path root_, db_;
    std::unique_ptr<MainViewModel> vm_;
};

TEST_F(UpkeepTest, SummaryCountsFramesWithTheRightNumber) {
    EXPECT_EQ(vm_->CacheSummary(), QStringLiteral("empty"));
    EXPECT_TRUE(vm_->HasScanCache());
    Store(root_ / "frames" / "a.fits");
    Refresh();
    const QString one = vm_->CacheSummary();
    EXPECT_TRUE(one.startsWith(QStringLiteral("1 frame \u00B7 "))) << one.toStdString();
    EXPECT_TRUE(one.endsWith(QStringLiteral(" MB"))) << one.toStdString();
    Store(root_ / "frames" / "b.fits");
    Refresh();
    EXPECT_TRUE(vm_->CacheSummary().startsWith(QStringLiteral("2 frames \u00B7 "))) << vm_->CacheSummary().toStdString();
}

TEST_F(UpkeepTest, WithoutAStoreNothingHappens) {
    MainViewModel bare;
    EXPECT_FALSE(bare.HasScanCache());
    bare.ForgetMissingScansAsync();
    bare.ForgetScanCache();
    QTest::qWait(50);
    EXPECT_TRUE(bare.CacheSummary().isEmpty());
    EXPECT_FALSE(bare.IsCleaningCache());
    EXPECT_FALSE(bare.ConfirmationModel()->IsConfirmVisible());
}

TEST_F(UpkeepTest, RowsOfAnOlderVersionAreForgottenAtStart) {
    Store(root_ / "frames" / "old.fits");
    Store(root_ / "frames" / "new.fits");
    vm_.reset();  // the store is written and closed
    ASSERT_EQ(Sql(db_, "UPDATE frames SET version = 13 WHERE name = 'old.fits'; SELECT COUNT(*) FROM frames WHERE version = 13"), "1");
    Open();
    EXPECT_TRUE(vm_->CacheSummary().startsWith(QStringLiteral("1 frame \u00B7 "))) << vm_->CacheSummary().toStdString();
    EXPECT_EQ(Sql(db_, "SELECT name FROM frames"), "new.fits");
}

TEST_F(UpkeepTest, NothingMissingIsSaidSo) {
    Store(root_ / "frames" / "a.fits");
    ASSERT_TRUE(ForgetMissing());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Every stored frame is still on disk."));
    EXPECT_FALSE(vm_->IsError());
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(UpkeepTest, GoneFilesAreForgottenAndAnUnpluggedDriveIsLeftAlone) {
    Store(root_ / "frames" / "kept.fits");
    StoreGone(root_ / "frames" / "gone1.fits");
    StoreGone(root_ / "frames" / "gone2.fits");
    // An empty folder stands for the mount point of a drive that is not connected.
    for (const char* name : {"u1.fits", "u2.fits", "u3.fits"}) StoreGone(root_ / "drive" / name);
    ASSERT_TRUE(fs::is_empty(root_ / "drive"));
    QSignalSpy cleaning(vm_.get(), &MainViewModel::IsCleaningCacheChanged);
    // A second press while the first runs is refused.
    vm_->ForgetMissingScansAsync();
    vm_->ForgetMissingScansAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsCleaningCache(); }, 20000));
    EXPECT_EQ(cleaning.count(), 2);
    EXPECT_EQ(vm_->Status(),
              QStringLiteral("Forgot 2 frames no longer on disk. 3 on a drive or share not reachable now were left as they are."));
    EXPECT_EQ(Sql(db_, "SELECT COUNT(*) FROM frames WHERE name LIKE 'u_.fits'"), "3");
    EXPECT_EQ(Sql(db_, "SELECT COUNT(*) FROM frames WHERE name LIKE 'gone%'"), "0");
    EXPECT_TRUE(vm_->CacheSummary().startsWith(QStringLiteral("4 frames"))) << vm_->CacheSummary().toStdString();
}

TEST_F(UpkeepTest, OneGoneFrameIsSingular) {
    Store(root_ / "frames" / "kept.fits");
    StoreGone(root_ / "frames" / "gone.fits");
    ASSERT_TRUE(ForgetMissing());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Forgot 1 frame no longer on disk."));
}

TEST_F(UpkeepTest, ForgettingEverythingAsksFirst) {
    Store(root_ / "frames" / "a.fits");
    Store(root_ / "frames" / "b.fits");
    ASSERT_TRUE(vm_->Cache()->Flush(std::chrono::seconds(10)));
    vm_->ForgetScanCacheCommand()->execute();
    ConfirmViewModel& confirm = *vm_->ConfirmationModel();
    ASSERT_TRUE(confirm.IsConfirmVisible());
    EXPECT_EQ(confirm.ConfirmTitle(), QStringLiteral("Forget all stored scans?"));
    EXPECT_EQ(confirm.ConfirmActionText(), QStringLiteral("Forget"));
    EXPECT_TRUE(confirm.IsConfirmDestructive());
    EXPECT_FALSE(confirm.HasConfirmSecond());
    confirm.CancelConfirmCommand()->execute();
    EXPECT_FALSE(confirm.IsConfirmVisible());
    QTest::qWait(50);
    EXPECT_EQ(StoredRows(), 2);

    vm_->ForgetScanCacheCommand()->execute();
    confirm.ConfirmCommand()->execute();
    EXPECT_FALSE(confirm.IsConfirmVisible());
    const QString done = QStringLiteral("Forgot the stored scans - frames will be read again on their next scan.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->Status() == done; }, 20000)) << vm_->Status().toStdString();
    EXPECT_EQ(StoredRows(), 0);
    EXPECT_EQ(vm_->CacheSummary(), QStringLiteral("empty"));
}

TEST(ConfirmationTest, TheConfirmationRunsTheChosenActionOnce) {
    ConfirmViewModel confirm;
    int first = 0, second = 0;
    confirm.RequestConfirm("T", "M", [&] { ++first; }, "Go", false, "Other", [&] { ++second; });
    EXPECT_EQ(confirm.ConfirmSecondText(), QStringLiteral("Other"));
    EXPECT_FALSE(confirm.IsConfirmDestructive());
    confirm.ConfirmSecond();
    confirm.Confirm();  // closed: nothing left to run
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // A second text without a second action is not offered.
    confirm.RequestConfirm("T", "M", [&] { ++first; }, "Go", true, "Other", nullptr);
    EXPECT_FALSE(confirm.HasConfirmSecond());
    // An action may open the dialog again.
    confirm.RequestConfirm("T", "M", [&] { confirm.RequestConfirm("T2", "M2", [&] { ++first; }, "Go", true); }, "Go", true);
    confirm.Confirm();
    EXPECT_TRUE(confirm.IsConfirmVisible());
    EXPECT_EQ(confirm.ConfirmTitle(), QStringLiteral("T2"));
    confirm.Confirm();
    EXPECT_EQ(first, 1);
}

TEST(CacheNote, NamesWhatCameFromEarlierScans) {
    EXPECT_EQ(MainViewModel::CacheNote(7, 0), QString());
    EXPECT_EQ(MainViewModel::CacheNote(0, 0), QString());
    EXPECT_EQ(MainViewModel::CacheNote(1200, 1200), QStringLiteral(" All from earlier scans - no files read."));
    EXPECT_EQ(MainViewModel::CacheNote(1500, 1200), QStringLiteral(" 1200 from earlier scans, 300 read."));
}

}  // namespace
}  // namespace halvora::app
