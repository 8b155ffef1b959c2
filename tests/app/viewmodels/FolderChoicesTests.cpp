// Folders handed over by the picker, and the recent-folders menu: texts, opening a missing drive,
// forgetting an entry (checked in app.json itself).
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include "base/AppSettings.h"
#include "core/NumberFormat.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/RecentFolders.h"
#include "engine/stacking/FitsWriter.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<RecentFolder> Entry(const std::string& path, int frames, bool subfolders, DateTime scanned) {
    auto entry = std::make_shared<RecentFolder>();
    entry->Path = path;
    entry->Frames = frames;
    entry->Subfolders = subfolders;
    entry->Scanned = scanned;
    return entry;
}

DateTime Local(int y, int mo, int d, int h, int mi, int offset = 60) {
    return *DateTime::FromParts(y, mo, d, h, mi, 0, 0, DateTime::Kind::Local, offset);
}

std::string AppJson() {
    std::ifstream in(AppSettings::FilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An empty folder of the test run's own.
fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "folders" / name;
    fs::create_directories(folder);
    return folder;
}

class FolderChoicesTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = AppSettings::Current().RecentFolders;
        AppSettings::Current().RecentFolders.clear();
    }
    void TearDown() override {
        AppSettings::Current().RecentFolders = saved_;
        AppSettings::Current().Save();
    }
    std::vector<std::shared_ptr<RecentFolder>> saved_;
};

TEST(RecentFolderItemTest, Names) {
    const std::pair<const char*, const char*> cases[] = {
        {"/data/M31/Ha", "M31 / Ha"},
        {"/data/M31/Ha/", "M31 / Ha"},
        {"/data/M31/2024-10-05", "2024-10-05"},  // more than eight characters
        {"/Ha", "Ha"},                           // no parent segment
        {"/data/Ha/Ha", "Ha"},                   // parent equals the folder
        {"/", "/"},
        {"night", "night"},
    };
    for (const auto& [folder, name] : cases) EXPECT_EQ(RecentFolderItem::Name(QString::fromUtf8(folder)), QString::fromUtf8(name)) << folder;
}

TEST(RecentFolderItemTest, HowLongAgo) {
    const DateTime now = Local(2024, 10, 20, 12, 0);
    struct Case {
        DateTime Time;
        QString Text;
    };
    const Case cases[] = {
        {Local(2024, 10, 20, 12, 0, 60), "just now"},
        {Local(2024, 10, 20, 12, 5, 60), "just now"},  // a clock set back
        {Local(2024, 10, 20, 11, 59, 60), "1 min ago"},
        {Local(2024, 10, 20, 11, 58, 60), "2 min ago"},
        {Local(2024, 10, 20, 10, 30, 60), "1 h ago"},
        {Local(2024, 10, 20, 9, 30, 0), "1 h ago"},  // written in UTC+0: 10:30 in UTC+1
        {*DateTime::FromParts(2024, 10, 20, 9, 30, 0, 0, DateTime::Kind::Utc), "1 h ago"},
        {Local(2024, 10, 19, 11, 0, 60), "yesterday"},
        {Local(2024, 10, 18, 12, 0, 60), "2 days ago"},
        {Local(2024, 10, 6, 12, 1, 60), "13 days ago"},
        {Local(2024, 10, 6, 12, 0, 60), QLocale().toString(QDate(2024, 10, 6), QStringLiteral("d MMM yyyy"))},
        {DateTime{}, QString()},  // no time remembered
    };
    for (const Case& c : cases) EXPECT_EQ(RecentFolderItem::Ago(c.Time, now), c.Text) << c.Text.toStdString();
}

TEST(RecentFolderItemTest, TitlesLocationsAndDetails) {
    const engine::core::ScopedCulture english(engine::core::FormatCulture::English());
    const DateTime ninetyMinutesAgo = [] {
        DateTime t = DateTime::LocalNow();
        t.Ticks -= 90LL * 60 * DateTime::kTicksPerSecond;
        return t;
    }();
    const RecentFolderItem one(Entry("/data/M31/Ha", 1, true, ninetyMinutesAgo));
    EXPECT_EQ(one.Title(), QStringLiteral("M31 / Ha"));
    EXPECT_EQ(one.Location(), QStringLiteral("/data/M31"));
    EXPECT_EQ(one.Detail(), QStringLiteral("1 frame · with subfolders · 1 h ago"));
    EXPECT_EQ(one.Tip(), QStringLiteral("/data/M31/Ha"));

    const RecentFolderItem three(Entry("/data/M31/Ha; /data/M31/OIII\n/data/M31/SII", 1234, false, ninetyMinutesAgo));
    EXPECT_EQ(three.Title(), QStringLiteral("M31 / Ha + 2 more"));
    EXPECT_EQ(three.Location(), QStringLiteral("3 folders"));
    EXPECT_EQ(three.Detail(), QStringLiteral("1,234 frames · 1 h ago"));
    EXPECT_EQ(three.Tip(), QStringLiteral("/data/M31/Ha\n/data/M31/OIII\n/data/M31/SII"));
}

TEST_F(FolderChoicesTest, PickedFoldersJoinTheListAndScanWithoutSubfolders) {
    MainViewModel vm;
    const std::string a = Folder("a").string(), b = Folder("b").string(), c = Folder("c").string();
    vm.SetFolderPath(QString::fromStdString(a + "; " + b));
    vm.SetScanSubfolders(true);
    // Both already listed: the list stays as it is, and a scan still starts.
    QSignalSpy first(&vm, &MainViewModel::IsRunningChanged);
    vm.ApplyPickedFolders({b, a});
    EXPECT_EQ(vm.FolderPath(), QString::fromStdString(a + "; " + b));
    EXPECT_FALSE(vm.ScanSubfolders());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.count() >= 2 && !vm.IsRunning(); }, 20000));
    EXPECT_EQ(vm.Status(), QStringLiteral("No FITS or XISF frames in those folders."));

    // While a scan runs, the folders only join the list.
    vm.SetFolderPath(QString::fromStdString(a));
    vm.SetScanSubfolders(true);
    // The scan starts once the first scan's closing verdict pass has ended; on an empty folder it
    // can also end within the same turn of the event loop, so the change is watched, not polled.
    QSignalSpy running(&vm, &MainViewModel::IsRunningChanged);
    vm.AnalyseAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.IsRunning() || running.count() >= 2; }, 20000));
    if (vm.IsRunning()) {
        vm.ApplyPickedFolders({c, b});
        EXPECT_EQ(vm.FolderPath(), QString::fromStdString(a + "; " + c + "; " + b));
        EXPECT_EQ(vm.Status(), QStringLiteral("3 folders ready to scan. Subfolders turned off so only the ticked folders are scanned."));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRunning(); }, 20000));
}

TEST_F(FolderChoicesTest, RecentFoldersOpenAndForget) {
    const std::string present = Folder("present").string();
    const std::string gone = (fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "unplugged" / "M31").string();
    AppSettings& settings = AppSettings::Current();
    settings.RecentFolders = {Entry(gone, 40, false, DateTime::LocalNow()), Entry(present, 3, true, DateTime::LocalNow())};
    settings.Save();

    MainViewModel vm;
    RecentFoldersModel* recent = vm.RecentFolders();
    QAbstractItemModelTester tester(recent, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(recent->Count(), 2);
    EXPECT_TRUE(vm.HasRecentFolders());
    EXPECT_EQ(recent->data(recent->index(0), RecentFoldersModel::TitleRole).toString(), QStringLiteral("unplugged / M31"));

    // A drive that is not connected: reported, nothing scanned, the entry shown for a retry.
    vm.OpenRecent(recent->At(0));
    EXPECT_FALSE(vm.IsRunning());
    EXPECT_TRUE(vm.IsError());
    EXPECT_EQ(vm.Status(), QStringLiteral("Folder not found: ") + QString::fromStdString(gone) + QStringLiteral(" - is the drive connected?"));
    EXPECT_EQ(vm.FolderPath(), QString::fromStdString(gone));
    EXPECT_FALSE(vm.ScanSubfolders());

    QSignalSpy running(&vm, &MainViewModel::IsRunningChanged);
    vm.OpenRecent(recent->At(1));
    EXPECT_EQ(vm.FolderPath(), QString::fromStdString(present));
    EXPECT_TRUE(vm.ScanSubfolders());
    // A scan started and ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.count() >= 2 && !vm.IsRunning(); }, 20000));

    // Forgetting takes the entry out of the menu at once and out of app.json.
    QSignalSpy announced(&vm, &MainViewModel::HasRecentFoldersChanged);
    ASSERT_NE(AppJson().find(gone), std::string::npos);
    vm.ForgetRecent(recent->At(0));
    EXPECT_EQ(recent->Count(), 1);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(AppJson().find(gone), std::string::npos);
    EXPECT_NE(AppJson().find(present), std::string::npos);
    vm.ForgetRecent(recent->At(0));
    EXPECT_FALSE(vm.HasRecentFolders());
    EXPECT_TRUE(settings.RecentFolders.empty());

    // The menu is rebuilt from the settings when it opens.
    settings.RecentFolders = {Entry(present, 3, true, DateTime::LocalNow())};
    vm.RefreshRecentFolders();
    EXPECT_EQ(recent->Count(), 1);
}

// A scanned folder is remembered in app.json and comes back, after a restart that reads the file
// afresh, as the first entry of the recent-folders menu with every field of its entry.
TEST_F(FolderChoicesTest, AScannedFolderComesBackIntoTheRecentMenuAfterARestart) {
    const fs::path folder = Folder("recent \xC3\xA9 night");
    const std::vector<engine::stacking::FitsWriter::CardValue> cards{{"IMAGETYP", "Light Frame"}, {"OBJECT", "M 31"}};
    for (int i = 0; i < 3; ++i) {
        const fs::path sub = folder / ("sub" + std::to_string(i % 2));
        fs::create_directories(sub);
        const std::vector<std::vector<float>> planes{std::vector<float>(16, 100.0f + float(i))};
        engine::stacking::FitsWriter::WritePlanes(sub / ("L_" + std::to_string(i) + ".fits"), planes, 4, 4, cards);
    }
    const DateTime before = DateTime::LocalNow();
    {
        MainViewModel vm;
        vm.SetFolderPath(QString::fromStdString(folder.string()));
        vm.SetScanSubfolders(true);
        vm.ScanAsync(false, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRunning() && !vm.IsBusy(); }, 30000));
        ASSERT_EQ(vm.FrameCount(), 3) << vm.Status().toStdString();
    }
    const DateTime after = DateTime::LocalNow();

    // A new start: the settings as the file holds them.
    AppSettings& settings = AppSettings::Current();
    settings = AppSettings::LoadFrom(AppSettings::FilePath());
    ASSERT_EQ(settings.RecentFolders.size(), 1u);
    const RecentFolder& entry = *settings.RecentFolders[0];
    EXPECT_EQ(entry.Path, folder.string());
    EXPECT_TRUE(entry.Subfolders);
    EXPECT_EQ(entry.Frames, 3);
    EXPECT_EQ(entry.Scanned.TimeKind, DateTime::Kind::Local);
    EXPECT_GE(entry.Scanned.Ticks, before.Ticks);
    EXPECT_LE(entry.Scanned.Ticks, after.Ticks);
    MainViewModel vm;
    RecentFoldersModel* recent = vm.RecentFolders();
    ASSERT_EQ(recent->Count(), 1);
    EXPECT_EQ(recent->data(recent->index(0), RecentFoldersModel::TitleRole).toString(),
              QStringLiteral("recent \u00e9 night"));
    EXPECT_EQ(recent->At(0)->Folders(), QStringList{QString::fromStdString(folder.string())});
    EXPECT_TRUE(recent->data(recent->index(0), RecentFoldersModel::DetailRole).toString().contains(QStringLiteral("3")));
    // Opening it scans the folder with its subfolders, as the first scan did.
    vm.OpenRecent(recent->At(0));
    EXPECT_EQ(vm.FolderPath(), QString::fromStdString(folder.string()));
    EXPECT_TRUE(vm.ScanSubfolders());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.IsRunning() && !vm.IsBusy(); }, 30000));
}

}  // namespace
}  // namespace halvora::app
