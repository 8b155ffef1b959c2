// Upkeep of the stored scans with a real scan cache: the one-line summary, rows of an older
// program version pruned at start, files gone from disk forgotten while an unplugged drive's rows
// stay, forgetting everything only after a confirmation, and the note of a cancelled scan. The
// upkeep runs on a fake window holding the store.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include "shell/Command.h"
#include "stores/ScanCache.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/ScanUpkeepViewModel.h"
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

// The window as the upkeep sees it: the store it was given, the last status line and how often
// the rig history was read again and the frames judged again. While HeldRigHistory is set, a
// reading of the rig history lasts until the test finishes that promise.
struct UpkeepWindow {
    std::unique_ptr<ScanCache> Cache;
    QString Status;
    bool IsError = false;
    int RigLoads = 0, Rejudged = 0;
    std::unique_ptr<QPromise<void>> HeldRigHistory;
};

class FakeUpkeepHost final : public ScanUpkeepHost {
public:
    explicit FakeUpkeepHost(std::shared_ptr<UpkeepWindow> window) : window_(std::move(window)) {}

    ScanCache* Cache() const override { return window_->Cache.get(); }
    void SetStatus(const QString& text, bool isError) override {
        window_->Status = text;
        window_->IsError = isError;
    }
    Async LoadRigHistoryAsync() override {
        ++window_->RigLoads;
        if (window_->HeldRigHistory) return Async{window_->HeldRigHistory->future()};
        return Async{QtFuture::makeReadyFuture()};
    }
    QFuture<void> RefreshVerdicts() override {
        ++window_->Rejudged;
        return QtFuture::makeReadyFuture();
    }

private:
    std::shared_ptr<UpkeepWindow> window_;
};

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
            EXPECT_TRUE(QTest::qWaitFor([&] { return !vm_->IsCleaningCache(); }, 20000));
        }
        Close();
    }
    // The upkeep goes before the store it works on.
    void Close() {
        vm_.reset();
        window_.reset();
    }
    void Open() {
        window_ = std::make_shared<UpkeepWindow>();
        window_->Cache = ScanCache::TryOpen(db_);
        ASSERT_TRUE(window_->Cache);
        vm_ = std::make_unique<ScanUpkeepViewModel>(std::make_unique<FakeUpkeepHost>(window_), confirm_);
        // The pruning at start ends with the first summary.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->CacheSummary().isEmpty(); }, 20000));
    }
    ScanCache* Cache() { return window_->Cache.get(); }
    // A frame file on disk, stored in the cache.
    std::string Store(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "frame";
        Cache()->Put(*testing_rows::MeasuredLight(path.string()), false);
        return path.string();
    }
    // Stored under a path whose file is then removed.
    void StoreGone(const fs::path& path) {
        Store(path);
        EXPECT_TRUE(Cache()->Flush(std::chrono::seconds(10)));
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
    ConfirmViewModel confirm_;
    std::shared_ptr<UpkeepWindow> window_;
    std::unique_ptr<ScanUpkeepViewModel> vm_;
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
    ConfirmViewModel confirm;
    ScanUpkeepViewModel bare(std::make_unique<FakeUpkeepHost>(std::make_shared<UpkeepWindow>()), confirm);
    EXPECT_FALSE(bare.HasScanCache());
    bare.ForgetMissingScansAsync();
    bare.ForgetScanCache();
    QTest::qWait(50);
    EXPECT_TRUE(bare.CacheSummary().isEmpty());
    EXPECT_FALSE(bare.IsCleaningCache());
    EXPECT_FALSE(confirm.IsConfirmVisible());
}

TEST_F(UpkeepTest, RowsOfAnOlderVersionAreForgottenAtStart) {
    Store(root_ / "frames" / "old.fits");
    Store(root_ / "frames" / "new.fits");
    Close();  // the store is written and closed
    ASSERT_EQ(Sql(db_, "UPDATE frames SET version = 13 WHERE name = 'old.fits'; SELECT COUNT(*) FROM frames WHERE version = 13"), "1");
    Open();
    EXPECT_TRUE(vm_->CacheSummary().startsWith(QStringLiteral("1 frame \u00B7 "))) << vm_->CacheSummary().toStdString();
    EXPECT_EQ(Sql(db_, "SELECT name FROM frames"), "new.fits");
}

TEST_F(UpkeepTest, NothingMissingIsSaidSo) {
    Store(root_ / "frames" / "a.fits");
    ASSERT_TRUE(ForgetMissing());
    EXPECT_EQ(window_->Status, QStringLiteral("Every stored frame is still on disk."));
    EXPECT_FALSE(window_->IsError);
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(UpkeepTest, GoneFilesAreForgottenAndAnUnpluggedDriveIsLeftAlone) {
    Store(root_ / "frames" / "kept.fits");
    StoreGone(root_ / "frames" / "gone1.fits");
    StoreGone(root_ / "frames" / "gone2.fits");
    // An empty folder stands for the mount point of a drive that is not connected.
    for (const char* name : {"u1.fits", "u2.fits", "u3.fits"}) StoreGone(root_ / "drive" / name);
    ASSERT_TRUE(fs::is_empty(root_ / "drive"));
    QSignalSpy cleaning(vm_.get(), &ScanUpkeepViewModel::IsCleaningCacheChanged);
    // The check's last step, reading the rig history, is held, so the check is sure to be under
    // way when the second press comes: the store's steps alone may all be done before the first
    // press returns.
    window_->HeldRigHistory = std::make_unique<QPromise<void>>();
    window_->HeldRigHistory->start();
    vm_->ForgetMissingScansAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->RigLoads == 1; }, 20000));
    ASSERT_TRUE(vm_->IsCleaningCache());
    // A second press while the first runs is refused.
    vm_->ForgetMissingScansAsync();
    window_->HeldRigHistory->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsCleaningCache(); }, 20000));
    EXPECT_EQ(cleaning.count(), 2);
    EXPECT_EQ(window_->Status,
              QStringLiteral("Forgot 2 frames no longer on disk. 3 on a drive or share not reachable now were left as they are."));
    EXPECT_EQ(Sql(db_, "SELECT COUNT(*) FROM frames WHERE name LIKE 'u_.fits'"), "3");
    EXPECT_EQ(Sql(db_, "SELECT COUNT(*) FROM frames WHERE name LIKE 'gone%'"), "0");
    EXPECT_TRUE(vm_->CacheSummary().startsWith(QStringLiteral("4 frames"))) << vm_->CacheSummary().toStdString();
    EXPECT_EQ(window_->RigLoads, 1);
    EXPECT_EQ(window_->Rejudged, 0);
}

TEST_F(UpkeepTest, OneGoneFrameIsSingular) {
    Store(root_ / "frames" / "kept.fits");
    StoreGone(root_ / "frames" / "gone.fits");
    ASSERT_TRUE(ForgetMissing());
    EXPECT_EQ(window_->Status, QStringLiteral("Forgot 1 frame no longer on disk."));
}

TEST_F(UpkeepTest, ForgettingEverythingAsksFirst) {
    Store(root_ / "frames" / "a.fits");
    Store(root_ / "frames" / "b.fits");
    ASSERT_TRUE(Cache()->Flush(std::chrono::seconds(10)));
    vm_->ForgetScanCacheCommand()->execute();
    ConfirmViewModel& confirm = confirm_;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Status == done; }, 20000)) << window_->Status.toStdString();
    EXPECT_EQ(StoredRows(), 0);
    EXPECT_EQ(vm_->CacheSummary(), QStringLiteral("empty"));
    // The rig baselines came from the store: read again, and the frames on screen judged again.
    EXPECT_EQ(window_->RigLoads, 1);
    EXPECT_EQ(window_->Rejudged, 1);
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
    EXPECT_EQ(ScanUpkeepViewModel::CacheNote(7, 0), QString());
    EXPECT_EQ(ScanUpkeepViewModel::CacheNote(0, 0), QString());
    EXPECT_EQ(ScanUpkeepViewModel::CacheNote(1200, 1200), QStringLiteral(" All from earlier scans - no files read."));
    EXPECT_EQ(ScanUpkeepViewModel::CacheNote(1500, 1200), QStringLiteral(" 1200 from earlier scans, 300 read."));
}

}  // namespace
}  // namespace halvora::app
