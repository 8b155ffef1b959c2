// Scanning a real night written by a fixture script, with a real scan cache: rows stream in,
// verdicts and texts, reuse of stored scans, cancelling, widths, and failures outside the loop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "catalog/PlateSolving.h"
#include "screening/AiScoreViewModel.h"
#include "solve/PlateSolution.h"
#include "solve/StarDatabaseBuilder.h"
#include "screening/FrameScan.h"
#include "screening/ScreeningRulesViewModel.h"
#include "MainViewModelAccess.h"
#include "base/AppSettings.h"
#include "base/SyncPaths.h"
#include "viewmodels/SummaryViewModel.h"
#include "support/OwnMounts.h"
#include "support/Patience.h"
#include "stores/ScanCache.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/VerdictPassHook.h"
#include "viewmodels/StarDatabaseViewModel.h"
#include "support/GeneratedFixtures.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

// The night, written once for the whole run.
const fs::path& Night() {
    static const fs::path folder = [] {
        const fs::path out = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "night";
        try {
            orvella::test::CopyGeneratedFixtures("screening_night.py", "--out {out} --size 256 > /dev/null", out);
        } catch (const std::exception&) {
            return fs::path();
        }
        return out;
    }();
    return folder;
}

QString Folders(std::initializer_list<const char*> names) {
    QStringList list;
    for (const char* n : names) list << QString::fromStdString((Night() / n).string());
    return list.join(QStringLiteral("; "));
}

class ScanTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Night().empty()) << "the fixture script failed";
        static int n = 0;
        cachePath_ = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("scans-" + std::to_string(++n) + ".db");
        vm_ = std::make_unique<MainViewModel>();
        vm_->SetCache(ScanCache::TryOpen(cachePath_));
        ASSERT_TRUE(vm_->Cache());
        vm_->SetCalculateMetrics(true);
        vm_->SetScanSubfolders(false);
        tester_ = std::make_unique<QAbstractItemModelTester>(vm_->Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override {
        if (vm_) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !vm_->IsBusy(); }, Patience(30000)));
        }
        FrameScan::FileHook() = nullptr;
        FrameScan::BeforeLoop() = nullptr;
        FrameScan::BeforeListing() = nullptr;
        tester_.reset();
        vm_.reset();
    }
    // A scan and its closing verdict pass; a scan asked for during that pass waits for it first.
    bool Scan() {
        vm_->AnalyseAsync();
        return QTest::qWaitFor([&] { return !vm_->IsBusy(); }, Patience(60000));
    }
    std::shared_ptr<FrameRow> Row(const char* name) const {
        for (const auto& row : vm_->AllRows())
            if (row->Name() == QLatin1String(name)) return row;
        return nullptr;
    }
    fs::path cachePath_;
    std::unique_ptr<MainViewModel> vm_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(ScanTest, NightStreamsInAndIsJudged) {
    // Each file takes a moment, one file at a time, so rows arrive over several drain ticks even
    // when many workers would otherwise finish the whole night within one.
    static std::mutex oneAtATime;
    FrameScan::FileHook() = [](bool starting) {
        if (!starting) return;
        std::lock_guard<std::mutex> lock(oneAtATime);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    };
    vm_->SetFolderPath(Folders({"night1", "night2"}));
    QStringList statuses;
    QObject::connect(vm_.get(), &ShellViewModel::StatusChanged, [&] { statuses << vm_->Status(); });
    int ticksWithRows = 0;
    QObject::connect(vm_.get(), &MainViewModel::FrameCountChanged, [&] {
        if (vm_->IsRunning() && !vm_->IsListing()) ++ticksWithRows;
    });
    ASSERT_TRUE(Scan());
    EXPECT_GE(ticksWithRows, 2);
    EXPECT_FALSE(vm_->IsError()) << vm_->Status().toStdString();

    const QString night1 = QString::fromStdString((Night() / "night1").string());
    const QString night2 = QString::fromStdString((Night() / "night2").string());
    EXPECT_TRUE(statuses.contains(QStringLiteral(
        "Scanning 17 frames… Skipped 1 processed file (masters, stacks, Siril/APP intermediates). Left out 1 copy of frames "
        "that are in two folders (e.g. %1 has the frames of %2).").arg(night2, night1)))
        << statuses.join(QLatin1Char('\n')).toStdString();
    // 15 light rows (the copy left out; dark and flat never rows), one unreadable.
    EXPECT_EQ(vm_->Status(), QStringLiteral("Analysed 15 light frames · 1 unreadable · skipped 2 calibration + 1 processed files."));
    EXPECT_EQ(vm_->AllRows().size(), 15u);
    EXPECT_EQ(vm_->FrameCount(), 15);
    EXPECT_EQ(vm_->Rows()->Count(), 15);
    EXPECT_EQ(vm_->ResultSummary(), QStringLiteral("15 frames"));

    const auto trailed = Row("M31_Ha_0007.fits");
    ASSERT_TRUE(trailed);
    EXPECT_EQ(trailed->VerdictText(), QStringLiteral("REJECTED"));
    EXPECT_TRUE(trailed->ReasonTagText().startsWith(QStringLiteral("Trailed "))) << trailed->ReasonTagText().toStdString();
    EXPECT_TRUE(trailed->ReasonTagText().endsWith(QStringLiteral("%")));
    const auto starless = Row("M31_Ha_0009.fits");
    ASSERT_TRUE(starless);
    EXPECT_EQ(starless->ReasonTagText(), QStringLiteral("No stars"));
    const auto truncated = Row("M31_Ha_0010.fits");
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->VerdictText(), QStringLiteral("ERROR"));
    // Its header is whole; the pixels stop a third of the way in.
    EXPECT_EQ(truncated->ReasonsText(), QStringLiteral("The file is cut short: it ends before all of its pixels."));
    const auto good = Row("M31_OIII_0003.fits");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->VerdictText(), QStringLiteral("GOOD"));
    EXPECT_EQ(good->TargetName(), QStringLiteral("M31"));  // "m 31" in the header, cleaned
    EXPECT_EQ(vm_->BadCount() + vm_->GoodCount() <= 15, true);
    EXPECT_GE(vm_->BadCount(), 2);  // trailed, dimmed
    // Two sessions: Ha of the night of the 5th, OIII of the 6th.
    ASSERT_EQ(vm_->SessionGroups().size(), 2u);
    EXPECT_EQ(vm_->SessionGroups()[0]->Label(), QString::fromUtf8("M31 · Ha · 2024-10-05"));
    EXPECT_EQ(vm_->SessionGroups()[1]->Label(), QString::fromUtf8("M31 · OIII · 2024-10-06"));
    // The first rejected frame is selected.
    ASSERT_TRUE(vm_->SelectedRow());
    EXPECT_EQ(vm_->SelectedRow()->Verdicts().Verdict, "bad");
    EXPECT_TRUE(vm_->ClearScanCommand()->CanExecute());

    // Again: only the unreadable file is read; the calibration frames come from the store.
    ASSERT_TRUE(Scan());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Added 1 frame - now 15 light frames · 1 read, 2 stored · 1 unreadable · "
                                            "skipped 2 calibration + 1 processed files."));
    EXPECT_EQ(vm_->AllRows().size(), 15u);
}

TEST_F(ScanTest, ClearThenScanIsAllFromStoredScans) {
    vm_->SetFolderPath(Folders({"night2"}));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Analysed 6 light frames."));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Already scanned - all 6 frames are in the results. Clear to scan afresh."));
    vm_->ClearScanCommand()->execute();
    EXPECT_EQ(vm_->Status(), QStringLiteral("Results cleared. Choose a folder and press Scan."));
    EXPECT_EQ(vm_->Rows()->Count(), 0);
    ASSERT_TRUE(Scan());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Analysed 6 light frames · all from stored scans."));
}

// Results going leave the empty window, which offers the recent stacks: their cards are asked for
// again; results coming (or staying) ask nothing.
TEST_F(ScanTest, ResultsGoingAskForTheRecentStackCardsAgain) {
    QSignalSpy wanted(vm_.get(), &MainViewModel::RecentStacksWanted);
    vm_->SetFolderPath(Folders({"night2"}));
    ASSERT_TRUE(Scan());
    ASSERT_TRUE(vm_->HasResults());
    EXPECT_EQ(wanted.count(), 0);
    ASSERT_TRUE(Scan());
    EXPECT_EQ(wanted.count(), 0);
    vm_->ClearScanCommand()->execute();
    ASSERT_FALSE(vm_->HasResults());
    EXPECT_EQ(wanted.count(), 1);
    ASSERT_TRUE(Scan());
    EXPECT_EQ(wanted.count(), 1);
}

TEST_F(ScanTest, WithAiOnEveryMeasuredFrameIsScoredByTheChosenModel) {
    const fs::path models = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "scan-ai-models";
    fs::create_directories(models);
    const std::string make = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/tiny_cnn_models.py '" +
                             models.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "python3 with onnx and numpy makes the models";
    AiScoreViewModel& ai = *vm_->AiScoreModel();
    ai.OfferCnnModels({{QStringLiteral("tinynet"), QString::fromStdString((models / "tinynet" / "model.onnx").string())}});
    ai.SetUseCnn(true);
    vm_->SetFolderPath(Folders({"night2"}));
    ASSERT_TRUE(Scan());
    ai.SetUseCnn(false);
    EXPECT_EQ(vm_->Status(), QStringLiteral("Analysed 6 light frames · AI scored."));
    int scored = 0;
    for (const auto& row : vm_->AllRows()) {
        if (!row->Result().Measured || row->Result().NStars == 0) continue;
        EXPECT_EQ(row->Result().CnnModel.value_or(""), "tinynet") << row->Name().toStdString();
        scored += row->AiScore().has_value();
    }
    EXPECT_GT(scored, 0);
}

TEST_F(ScanTest, MissingFolderIsRefusedNamingIt) {
    const QString missing = QString::fromStdString((Night() / "nowhere").string());
    vm_->SetFolderPath(Folders({"night1"}) + QStringLiteral("; ") + missing + QStringLiteral("; ") + Folders({"night2"}));
    vm_->AnalyseAsync();
    EXPECT_FALSE(vm_->IsRunning());
    EXPECT_TRUE(vm_->IsError());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Folder not found: ") + missing);
    vm_->SetFolderPath(QString());
    vm_->AnalyseAsync();
    EXPECT_EQ(vm_->Status(), QStringLiteral("Choose a folder first."));
}

// The folder deleted while its frames are read: the scan runs to its end, every frame that
// went says in the list that it is no longer there, nothing stays busy, and the next scan says
// the folder is not found while the rows stay as the last scan left them.
TEST_F(ScanTest, AFolderDeletedDuringTheScanEndsItWithTheGoneFramesSaidToBeGone) {
    const fs::path copy = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "removeme";
    fs::remove_all(copy);
    fs::copy(Night() / "night2", copy);
    vm_->SetFolderPath(QString::fromStdString(copy.string()));
    // The folder goes once the second file has been read, one file at a time.
    static std::mutex oneAtATime;
    static std::atomic<int> started{0};
    started = 0;
    FrameScan::FileHook() = [copy](bool starting) {
        if (!starting) return;
        std::lock_guard<std::mutex> lock(oneAtATime);
        if (++started == 3) fs::remove_all(copy);
    };
    ASSERT_TRUE(Scan());
    EXPECT_FALSE(vm_->IsRunning());
    EXPECT_FALSE(vm_->IsListing());
    int gone = 0;
    for (const auto& row : vm_->AllRows()) {
        if (!row->HasError()) continue;
        ++gone;
        EXPECT_EQ(row->ErrorText(), row->Name() + QStringLiteral(" is not there any more: it was moved or deleted."));
    }
    EXPECT_GT(gone, 0);
    EXPECT_EQ(vm_->Status().indexOf(QStringLiteral("Exception")), -1) << vm_->Status().toStdString();
    EXPECT_TRUE(vm_->Status().endsWith(QStringLiteral(" · %1 unreadable.").arg(gone))) << vm_->Status().toStdString();
    const size_t rows = vm_->AllRows().size();
    FrameScan::FileHook() = nullptr;
    vm_->AnalyseAsync();
    EXPECT_FALSE(vm_->IsRunning());
    EXPECT_TRUE(vm_->IsError());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Folder not found: ") + QString::fromStdString(copy.string()));
    EXPECT_EQ(vm_->AllRows().size(), rows);
    // Back on the disk, the same folder scans again and the gone frames are read anew.
    fs::copy(Night() / "night2", copy);
    ASSERT_TRUE(Scan());
    EXPECT_FALSE(vm_->IsError()) << vm_->Status().toStdString();
    for (const auto& row : vm_->AllRows()) EXPECT_FALSE(row->ErrorText().contains(QStringLiteral("not there any more")));
}

// The scan store on a full disk: the frames are measured and judged all the same, the status says
// which were not saved and where, and the next scan, with room, stores them.
TEST_F(ScanTest, AStoreOnAFullDiskStillGivesTheScanAndTheNextScanStoresIt) {
    switch (orvella::testsupport::RerunWithMounts({{"store", orvella::testsupport::MountKind::SmallDisk, 1024 * 1024}})) {
        case orvella::testsupport::OwnMounts::Unavailable: GTEST_SKIP() << orvella::testsupport::kNoMountNamespace;
        case orvella::testsupport::OwnMounts::RanInChild: return;
        case orvella::testsupport::OwnMounts::Here: break;
    }
    const fs::path store = orvella::testsupport::MountedFolder("store");
    vm_->SetCache(ScanCache::TryOpen(store / "scans.db"));
    ASSERT_TRUE(vm_->Cache());
    {
        std::ofstream filler(store / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    vm_->SetFolderPath(Folders({"night2"}));
    const auto scanAfresh = [&](bool full) {
        vm_->ClearScanCommand()->execute();
        ASSERT_TRUE(Scan());
        EXPECT_EQ(vm_->IsError(), full) << vm_->Status().toStdString();
        EXPECT_EQ(vm_->AllRows().size(), 6u);
    };
    // Judged as ever; the store drops what it cannot write, so the next scan reads the frames again,
    // and each scan says so, naming the store's folder and the system's reason.
    const QString unsaved = QStringLiteral("Analysed 6 light frames. 6 frames could not be saved to the scan store in %1 (")
                                .arg(QString::fromStdString(store.string()));
    for (int i = 0; i < 2; ++i) {
        ASSERT_NO_FATAL_FAILURE(scanAfresh(true));
        EXPECT_TRUE(vm_->Status().startsWith(unsaved)) << vm_->Status().toStdString();
        EXPECT_TRUE(vm_->Status().contains(QStringLiteral("full"))) << vm_->Status().toStdString();
        EXPECT_TRUE(vm_->Status().endsWith(QStringLiteral(") and will be read again at the next scan."))) << vm_->Status().toStdString();
    }
    // With room, the frames are stored: the scan after reads them from the store.
    fs::remove(store / "filler");
    ASSERT_NO_FATAL_FAILURE(scanAfresh(false));
    EXPECT_EQ(vm_->Status(), QStringLiteral("Analysed 6 light frames."));
    ASSERT_NO_FATAL_FAILURE(scanAfresh(false));
    EXPECT_EQ(vm_->Status(), QStringLiteral("Analysed 6 light frames · all from stored scans."));
}

TEST_F(ScanTest, CancelWhileListingKeepsEarlierResults) {
    vm_->SetFolderPath(Folders({"night2"}));
    ASSERT_TRUE(Scan());
    ASSERT_EQ(vm_->AllRows().size(), 6u);
    vm_->SetFolderPath(Folders({"night1"}));
    // A folder of three frames is listed at once: the listing is held until the Cancel is pressed,
    // so it is still looking for frames when the Cancel comes.
    auto cancelPressed = std::make_shared<std::atomic<bool>>(false);
    FrameScan::BeforeListing() = [cancelPressed] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!*cancelPressed && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    vm_->AnalyseAsync();
    // A closing verdict pass of the first scan may still hold the new one before its listing;
    // a Cancel there ends the same way.
    ASSERT_TRUE(vm_->IsListing() || (vm_->IsRunning() && vm_->IsRejudging()));
    vm_->Cancel();
    *cancelPressed = true;
    EXPECT_EQ(vm_->ScanHeadline(), QStringLiteral("Stopping…"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRunning(); }, Patience(30000)));
    EXPECT_EQ(vm_->Status(), QStringLiteral("Cancelled while looking for frames - nothing was scanned."));
    EXPECT_EQ(vm_->AllRows().size(), 6u);
}

// A scan asked for while a re-judging pass runs waits for it, shown as running: a Cancel then
// stops it before anything is listed.
TEST_F(ScanTest, CancelWhileWaitingForARejudgeKeepsTheResults) {
    vm_->SetFolderPath(Folders({"night2"}));
    ASSERT_TRUE(Scan());
    ASSERT_EQ(vm_->AllRows().size(), 6u);
    // The pass worker is held, so the re-judging pass stays running until the new scan is
    // cancelled: a pass over six frames could otherwise end before the road looks at it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto held = std::make_shared<std::atomic<int>>(0);  // the pass may outlive a failed check
    VerdictPassHook() = [released, held] {
        ++*held;
        released.wait();
    };
    struct Release {
        std::promise<void>& gate;
        bool done = false;
        void operator()() {
            if (std::exchange(done, true)) return;
            VerdictPassHook() = nullptr;
            gate.set_value();
        }
        ~Release() { (*this)(); }
    } releaseGate{release};
    vm_->RulesModel()->SetTrailThreshold(vm_->RulesModel()->TrailThreshold() + 0.05);
    ASSERT_TRUE(vm_->IsRejudging());
    vm_->SetFolderPath(Folders({"night1"}));
    QStringList statuses;
    QObject listening;  // ends the connection with the test
    QObject::connect(vm_.get(), &ShellViewModel::StatusChanged, &listening, [&] { statuses << vm_->Status(); });
    vm_->AnalyseAsync();
    ASSERT_TRUE(vm_->IsRunning());
    vm_->Cancel();
    EXPECT_EQ(vm_->ScanHeadline(), QStringLiteral("Stopping…"));
    EXPECT_TRUE(vm_->IsRejudging());
    releaseGate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsBusy(); }, Patience(30000)));
    EXPECT_EQ(held->load(), 1);
    // The pass itself goes on and reports last.
    EXPECT_TRUE(statuses.contains(QStringLiteral("Cancelled while looking for frames - nothing was scanned.")))
        << statuses.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(vm_->IsRunning());
    EXPECT_FALSE(vm_->IsError());
    EXPECT_EQ(vm_->AllRows().size(), 6u);
    // The next scan runs as usual.
    vm_->SetFolderPath(Folders({"night2"}));
    ASSERT_TRUE(Scan());
    EXPECT_EQ(vm_->Status(), QStringLiteral("Already scanned - all 6 frames are in the results. Clear to scan afresh."));
}

TEST_F(ScanTest, CancelMidLoopKeepsRowsAndRescanKeepsTheWidth) {
    std::atomic<int> active{0}, widest{0};
    FrameScan::FileHook() = [&](bool starting) {
        if (starting) {
            const int now = ++active;
            int seen = widest.load();
            while (now > seen && !widest.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        } else {
            --active;
        }
    };
    vm_->SetFolderPath(Folders({"night1", "night2"}));
    vm_->RescanAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->AllRows().size() >= 1; }, Patience(30000)));
    vm_->Cancel();
    const size_t shownAtCancel = vm_->AllRows().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRunning(); }, Patience(30000)));
    EXPECT_TRUE(vm_->Status().startsWith(QStringLiteral("Cancelled - kept the "))) << vm_->Status().toStdString();
    EXPECT_TRUE(vm_->Status().endsWith(QStringLiteral(" Scan again to finish the rest.")));
    EXPECT_GE(vm_->AllRows().size(), shownAtCancel);
    EXPECT_LT(vm_->AllRows().size(), 15u);
    EXPECT_EQ(vm_->Rows()->Count(), int(vm_->AllRows().size()));

    // At once again, while the cancelled loop may still finish its files: never wider than planned.
    widest = 0;
    vm_->RescanAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRunning(); }, Patience(60000)));
    std::vector<std::string> files;
    for (const auto& row : vm_->AllRows()) files.push_back(row->Result().Path);
    EXPECT_LE(widest.load(), FrameScan::PlanWidth(files));
    EXPECT_EQ(vm_->AllRows().size(), 15u);
}

// A file's own measuring runs parallel loops; a worker waiting on one must not start another
// file meanwhile, or more files are in memory at once than the width planned for.
TEST(FrameScanLoop, NestedWorkNeverWidensTheLoop) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Night() / "night2")) files.push_back(entry.path().string());
    // The same files many times over: enough outer work for a waiting worker to take.
    std::vector<std::string> many;
    for (int i = 0; i < 3; ++i) many.insert(many.end(), files.begin(), files.end());
    std::atomic<int> active{0}, widest{0};
    FrameScan::FileHook() = [&](bool starting) {
        if (!starting) {
            --active;
            return;
        }
        const int now = ++active;
        int seen = widest.load();
        while (now > seen && !widest.compare_exchange_weak(seen, now)) {
        }
        // Nested work of the kind measuring does: the waiting worker may look for other tasks.
        tbb::parallel_for(0, 8, [](int i) { std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 3)); });
    };
    FrameScan::LoopOptions options;
    options.Measure = false;
    options.Width = 2;
    FrameScan::Counters counters;
    std::atomic<int> results{0};
    const int width = FrameScan::Run(many, options, counters, [&](engine::FramePtr) { ++results; });
    FrameScan::FileHook() = nullptr;
    EXPECT_EQ(width, 2);
    EXPECT_EQ(results.load(), int(many.size()));
    EXPECT_EQ(active.load(), 0);
    EXPECT_LE(widest.load(), 2);
}

TEST(FrameScanLoop, FilesAreTakenInListingOrder) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Night()))
        if (entry.is_regular_file() && entry.path().extension() == ".fits") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 8u);
    // Each file takes a moment, so every worker is busy from the start.
    FrameScan::FileHook() = [](bool starting) {
        if (starting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    FrameScan::LoopOptions options;
    options.Measure = false;
    options.Width = 3;
    FrameScan::Counters counters;
    std::mutex lock;
    std::vector<size_t> finished;
    FrameScan::Run(files, options, counters, [&](engine::FramePtr result) {
        std::lock_guard guard(lock);
        finished.push_back(size_t(std::find(files.begin(), files.end(), result->Path) - files.begin()));
    });
    FrameScan::FileHook() = nullptr;
    ASSERT_EQ(finished.size(), files.size());
    // When the k-th result arrives, at most k + 1 files are done and two more are in hand, so no
    // file further down the list than k + 2 can have been started.
    for (size_t k = 0; k < finished.size(); ++k)
        EXPECT_LE(finished[k], k + size_t(options.Width) - 1) << "result " << k << " of " << files.size();
}

// The loop's workers run below the normal priority, so on a busy machine the window's thread is
// served first; the thread that runs the loop keeps its own priority.
TEST(FrameScanLoop, TheWorkersGiveWayToTheWindow) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Night()))
        if (entry.is_regular_file() && entry.path().extension() == ".fits") files.push_back(entry.path().string());
    ASSERT_GE(files.size(), 8u);
    const auto niceness = [] {
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, id_t(gettid()));
        EXPECT_EQ(errno, 0);
        return value;
    };
    const int callerBefore = niceness();
    const auto caller = std::this_thread::get_id();
    std::mutex lock;
    std::vector<int> onWorkers;
    FrameScan::FileHook() = [&](bool starting) {
        if (!starting) return;
        // Each file takes a moment, so the workers take files too.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (std::this_thread::get_id() == caller) return;
        std::lock_guard guard(lock);
        onWorkers.push_back(niceness());
    };
    FrameScan::LoopOptions options;
    options.Measure = false;
    options.Width = 3;
    FrameScan::Counters counters;
    FrameScan::Run(files, options, counters, [](engine::FramePtr) {});
    FrameScan::FileHook() = nullptr;
    ASSERT_FALSE(onWorkers.empty());
    for (const int value : onWorkers) EXPECT_GE(value, std::max(callerBefore, 10));
    EXPECT_EQ(niceness(), callerBefore);
}

// Stored scans shown once a star database is open are solved as they are shown, and stored
// again with their solution, so the next load or scan takes it from the store.
TEST_F(ScanTest, StoredScansShownWithAStarDatabaseAreSolvedAndStoredAgain) {
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "stored-solve";
    const std::string make = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/solvable_field.py '" +
                             dir.string() + "' --ra 100.1 --dec 30 > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    engine::solve::PlateSolving::Close();
    vm_->SetFolderPath(QString::fromStdString(dir.string()));
    ASSERT_TRUE(Scan());
    const std::string field = (dir / "field.fits").string();
    ASSERT_TRUE(Row("field.fits"));
    EXPECT_FALSE(Row("field.fits")->Result().Plate && Row("field.fits")->Result().Plate->HasWcs());

    std::vector<engine::solve::CatalogueStar> sky;
    std::ifstream csv(dir / "stars.csv");
    for (std::string line; std::getline(csv, line);) {
        engine::solve::CatalogueStar star;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &star.RaDeg, &star.DecDeg, &star.Magnitude), 3) << line;
        sky.push_back(star);
    }
    engine::solve::StarDatabaseBuildOptions options;
    options.BandFovDeg = {1.2};
    engine::solve::WriteStarDatabase(dir / "sky.ovdb", engine::solve::BuildStarDatabase(sky, options));
    ASSERT_TRUE(engine::solve::PlateSolving::LoadFile(dir / "sky.ovdb"));

    vm_->LoadStoredScansAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsBusy() && vm_->Status().startsWith(QStringLiteral("Showing ")); },
                                Patience(60000)))
        << vm_->Status().toStdString();
    const auto shown = Row("field.fits");
    ASSERT_TRUE(shown);
    const auto& plate = shown->Result().Plate;
    ASSERT_TRUE(plate && plate->HasWcs()) << vm_->Status().toStdString();
    EXPECT_NEAR(plate->RaDeg, 100.1, 0.01);
    EXPECT_NEAR(plate->DecDeg, 30.0, 0.01);
    vm_->Cache()->Flush();
    const auto again = vm_->Cache()->TryGet(field, true, false, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Plate && again->Plate->HasWcs());
    engine::solve::PlateSolving::Close();
}

// A star database installed over a scanned night of another part of the sky solves none of its
// frames; each frame keeps the database's version, on screen and in the store, so neither the
// next load nor the next scan tries it again with that database.
TEST_F(ScanTest, FramesAStarDatabaseCannotSolveKeepItsVersionAfterTheInstall) {
    vm_->SetFolderPath(Folders({"night1"}));
    ASSERT_TRUE(Scan());
    const fs::path dir = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "elsewhere-sky";
    const std::string make = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR "/solvable_field.py '" +
                             dir.string() + "' --ra 100.1 --dec 30 > /dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::vector<engine::solve::CatalogueStar> sky;
    std::ifstream csv(dir / "stars.csv");
    for (std::string line; std::getline(csv, line);) {
        engine::solve::CatalogueStar star;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &star.RaDeg, &star.DecDeg, &star.Magnitude), 3) << line;
        sky.push_back(star);
    }
    engine::solve::StarDatabaseBuildOptions options;
    options.BandFovDeg = {1.2};
    engine::solve::WriteStarDatabase(dir / "sky.ovdb", engine::solve::BuildStarDatabase(sky, options));

    const QFuture<void> install =
        vm_->StarDatabaseModel()->InstallStarDatabaseFromFileAsync(QString::fromStdString((dir / "sky.ovdb").string())).Future;
    ASSERT_TRUE(QTest::qWaitFor([&] { return install.isFinished(); }, Patience(60000)));
    EXPECT_EQ(vm_->Status(), QStringLiteral("Star database installed.")) << vm_->Status().toStdString();
    ASSERT_TRUE(engine::solve::PlateSolving::IsAvailable());
    const std::string version = std::string(engine::solve::PlateSolving::kVersionPrefix) +
                                engine::solve::PlateSolving::DatabaseVersion();
    vm_->Cache()->Flush();
    int unsolved = 0;
    for (const auto& row : vm_->AllRows()) {
        const engine::FrameResult& result = row->Result();
        if (result.Error || !result.IsLightFrame() || result.Stars.size() < 6) continue;
        SCOPED_TRACE(result.Path);
        if (!result.Plate) ++unsolved;
        EXPECT_EQ(result.PlateVersion.value_or("none"), version);
        const auto stored = vm_->Cache()->TryGet(result.Path, true, false, std::nullopt);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->PlateVersion.value_or("none"), version);
        EXPECT_FALSE(engine::solve::PlateSolving::NeedsSolve(*stored, engine::solve::PlateSolving::DatabaseVersion()));
    }
    EXPECT_GT(unsolved, 0);
    engine::solve::PlateSolving::Close();
    fs::remove_all(SyncPaths::LocalDirectory() / "stardb");
}

TEST_F(ScanTest, FailureOutsideTheLoopEndsWithAnError) {
    FrameScan::BeforeLoop() = [] { throw std::runtime_error("The frame loop could not start."); };
    vm_->SetFolderPath(Folders({"night2"}));
    ASSERT_TRUE(Scan());
    EXPECT_FALSE(vm_->IsRunning());
    EXPECT_FALSE(vm_->IsListing());
    EXPECT_TRUE(vm_->IsError());
    EXPECT_EQ(vm_->Status(), QStringLiteral("The scan stopped: The frame loop could not start."));
    // The next scan works.
    FrameScan::BeforeLoop() = nullptr;
    ASSERT_TRUE(Scan());
    EXPECT_FALSE(vm_->IsError());
}

TEST_F(ScanTest, RejudgeDuringAndAfterAScan) {
    FrameScan::FileHook() = [](bool starting) {
        if (starting) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    };
    vm_->SetFolderPath(Folders({"night1", "night2"}));
    vm_->RescanAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->AllRows().size() >= 3; }, Patience(30000)));
    vm_->RulesModel()->SetTrailThreshold(0.9);  // during a scan: the next tick judges with it; no second pass
    EXPECT_FALSE(vm_->IsRejudging());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRunning(); }, Patience(60000)));
    const auto trailed = Row("M31_Ha_0007.fits");
    ASSERT_TRUE(trailed);
    EXPECT_FALSE(trailed->ReasonTagText().startsWith(QStringLiteral("Trailed")));
    const int badBefore = vm_->BadCount();
    // After the scan: a re-judging pass whose status counts the change against the counts before it,
    // its headline naming the profile applied (a threshold moved by hand is the Custom one).
    int lights = 0;
    for (const auto& row : vm_->AllRows())
        if (!row->HasError() && row->IsLight()) ++lights;
    QStringList headlines;
    const auto recording = QObject::connect(vm_.get(), &MainViewModel::ScanHeadlineChanged,
                                            [&] { headlines << vm_->ScanHeadline(); });
    int passes = vm_->PassesRun();
    vm_->RulesModel()->SetTrailThreshold(0.15);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRejudging(); }, Patience(30000)));
    EXPECT_TRUE(headlines.contains(QStringLiteral("Applying Custom screening to %1 frames").arg(lights)))
        << headlines.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(vm_->PassesRun() - passes, 1);
    EXPECT_TRUE(trailed->ReasonTagText().startsWith(QStringLiteral("Trailed")));
    EXPECT_TRUE(vm_->Status().startsWith(QStringLiteral("Screening applied in "))) << vm_->Status().toStdString();
    EXPECT_TRUE(vm_->Status().endsWith(QStringLiteral(" rejected (+1)."))) << vm_->Status().toStdString();
    EXPECT_EQ(vm_->BadCount(), badBefore + 1);
    // Two quick changes: the second goes round the running pass once more, or starts its own when
    // the first pass has already ended; either way every change is judged and nothing else moves.
    passes = vm_->PassesRun();
    vm_->RulesModel()->SetTrailThreshold(0.16);
    vm_->RulesModel()->SetTrailThreshold(0.17);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRejudging(); }, Patience(30000)));
    EXPECT_EQ(vm_->PassesRun() - passes, 2);
    EXPECT_TRUE(vm_->Status().endsWith(QStringLiteral(" rejected."))) << vm_->Status().toStdString();
    EXPECT_EQ(vm_->BadCount(), badBefore + 1);
    // Back to the Balanced thresholds: the pass is named after them.
    headlines.clear();
    vm_->RulesModel()->ResetThresholds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !headlines.isEmpty() && !vm_->IsRejudging(); }, Patience(30000)));
    EXPECT_TRUE(headlines.contains(QStringLiteral("Applying Balanced screening to %1 frames").arg(lights)))
        << headlines.join(QStringLiteral(" | ")).toStdString();
    QObject::disconnect(recording);
    // A refresh goes through the same one pass worker.
    passes = vm_->PassesRun();
    QFuture<void> refresh = vm_->RefreshVerdicts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refresh.isFinished(); }, Patience(30000)));
    EXPECT_EQ(vm_->PassesRun() - passes, 1);
}

// The next-steps banner belongs to the scan that offered it: a new scan takes it down as it
// starts, and a scan that measures no light frame offers none.
TEST_F(ScanTest, AnEarlierScansBannerGoesWhenTheNextScanStarts) {
    AppSettings::Current().ShowNextSteps = true;
    vm_->SetFolderPath(Folders({"night1"}));
    ASSERT_TRUE(Scan());
    SummaryViewModel& summary = *vm_->SummaryModel();
    ASSERT_TRUE(summary.NextStepsVisible());
    const fs::path texts = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "texts-named-fits";
    fs::create_directories(texts);
    for (int i = 0; i < 3; ++i) std::ofstream(texts / ("note" + std::to_string(i) + ".fits")) << "a note, no frame\n";
    vm_->SetFolderPath(QString::fromStdString(texts.string()));
    bool shownWhileRunning = false;
    const auto watching = QObject::connect(vm_.get(), &MainViewModel::IsRunningChanged, [&] {
        if (vm_->IsRunning()) shownWhileRunning |= summary.NextStepsVisible();
    });
    ASSERT_TRUE(Scan());
    QObject::disconnect(watching);
    EXPECT_FALSE(shownWhileRunning);
    EXPECT_FALSE(summary.NextStepsVisible());
    EXPECT_EQ(vm_->Status().toStdString(), "Analysed 3 light frames · 3 unreadable.");
    for (const auto& row : vm_->AllRows())
        EXPECT_EQ(row->ErrorText().toStdString(), "This is not a FITS file: it does not begin with a FITS header.");
}

// The refusal to untick the last kind of problem is what the status line keeps: the mask did
// not change, so no re-judging pass comes to replace it with its own sentence.
TEST_F(ScanTest, TheRefusedUntickKeepsItsErrorOnTheStatusLine) {
    vm_->SetFolderPath(Folders({"night1"}));
    ASSERT_TRUE(Scan());
    ScreeningRulesViewModel& rules = *vm_->RulesModel();
    rules.SetRejectRoundness(false);
    rules.SetRejectSoft(false);
    rules.SetRejectBrightSky(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRejudging(); }, Patience(30000)));
    ASSERT_TRUE(vm_->Status().startsWith(QStringLiteral("Screening applied in "))) << vm_->Status().toStdString();
    const int passes = vm_->PassesRun();
    rules.SetRejectClouds(false);
    EXPECT_TRUE(rules.RejectClouds());
    // Long enough for a pass over this night to start, run and write its status.
    QTest::qWait(500);
    EXPECT_FALSE(vm_->IsRejudging());
    EXPECT_EQ(vm_->PassesRun(), passes);
    EXPECT_TRUE(vm_->IsError());
    EXPECT_EQ(vm_->Status().toStdString(), "At least one kind of problem has to stay ticked.");
    // Ticking a kind that is ticked changes nothing either; a real change is judged again.
    rules.SetRejectClouds(true);
    QTest::qWait(200);
    EXPECT_EQ(vm_->PassesRun(), passes);
    rules.SetRejectSoft(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm_->PassesRun() > passes && !vm_->IsRejudging(); }, Patience(30000)));
    EXPECT_FALSE(vm_->IsError());
    EXPECT_TRUE(vm_->Status().startsWith(QStringLiteral("Screening applied in "))) << vm_->Status().toStdString();
    // Every kind rejects again for the tests that follow in this process.
    rules.SetRejectRoundness(true);
    rules.SetRejectBrightSky(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm_->IsRejudging(); }, Patience(30000)));
}

// Broken XISF files are unreadable rows whether the scan measures or only reads headers: a file
// whose header is whole but whose data is cut short, damaged or misplaced cannot be approved as
// a frame. The summary, the "All" count and the list agree on how many rows there are.
TEST_F(ScanTest, BrokenXisfFilesAreUnreadableRowsWithMetricsOnAndOff) {
    const fs::path made = orvella::test::GeneratedFixtures("xisf_matrix.py");
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "xisf-broken";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::set<std::string> broken, whole;
    for (const fs::directory_entry& entry : fs::directory_iterator(made)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".xisf" || !name.starts_with("bad_")) continue;
        fs::copy_file(entry.path(), folder / name);
        broken.insert(name);
    }
    // Three whole frames from the fixture's list of good cases.
    std::ifstream cases(made / "cases.txt");
    for (std::string name; whole.size() < 3 && std::getline(cases, name);) {
        if (name.empty()) continue;
        fs::copy_file(made / (name + ".xisf"), folder / (name + ".xisf"));
        whole.insert(name + ".xisf");
    }
    // XML cut off inside its first element, behind a signature and length that are whole.
    {
        const std::string xml = "<?xml version=\"1.0\"?><xisf version=\"1.0\"><Image geometry=\"8:8:1\" sampleFo";
        std::ofstream out(folder / "cut_xml.xisf", std::ios::binary);
        const uint32_t length = uint32_t(xml.size());
        out.write("XISF0100", 8);
        out.write(reinterpret_cast<const char*>(&length), 4);
        out.write("\0\0\0\0", 4);
        out << xml << std::string(256, '\0');
        broken.insert("cut_xml.xisf");
    }
    ASSERT_GE(broken.size(), 15u);
    ASSERT_EQ(whole.size(), 3u);
    const int rows = int(broken.size() + whole.size());

    for (const bool measure : {false, true}) {
        SCOPED_TRACE(measure ? "Metrics on" : "Metrics off");
        tester_.reset();
        vm_.reset();
        static int n = 0;
        vm_ = std::make_unique<MainViewModel>();
        vm_->SetCache(ScanCache::TryOpen(fs::path(std::getenv("ORVELLA_TEST_ROOT")) / ("xisf-" + std::to_string(++n) + ".db")));
        vm_->SetCalculateMetrics(measure);
        vm_->SetScanSubfolders(false);
        tester_ = std::make_unique<QAbstractItemModelTester>(vm_->Rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        vm_->SetFolderPath(QString::fromStdString(folder.string()));
        ASSERT_TRUE(Scan());
        for (const std::string& name : broken) {
            const auto row = Row(name.c_str());
            ASSERT_TRUE(row) << name;
            EXPECT_TRUE(row->HasError()) << name;
            EXPECT_EQ(row->VerdictText(), QStringLiteral("ERROR")) << name;
        }
        for (const std::string& name : whole) {
            const auto row = Row(name.c_str());
            ASSERT_TRUE(row) << name;
            EXPECT_FALSE(row->HasError()) << name << ": " << row->ErrorText().toStdString();
        }
        EXPECT_TRUE(vm_->Status().contains(QStringLiteral(" · %1 unreadable").arg(broken.size()))) << vm_->Status().toStdString();
        EXPECT_EQ(vm_->FrameCount(), rows);
        EXPECT_EQ(vm_->Rows()->rowCount(), rows);
        EXPECT_EQ(vm_->ResultSummary(), QStringLiteral("%1 frames").arg(rows));
    }
}

}  // namespace
}  // namespace halvora::app

namespace halvora::app {
namespace {

// Files that are no frame, read by the scan's own step: the sentence the user gets names what the
// file is, never the failure's kind.
TEST(FrameScanErrors, UnreadableFilesAreSaidInPlainWords) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "unreadable";
    fs::create_directories(folder);
    std::string good;
    {
        std::ifstream in(Night() / "night1" / "M31_Ha_0001.fits", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 2880u * 2);
    std::string dng;
    {
        std::ifstream in(orvella::test::GeneratedFixtures("raw_dng.py") / "rggb_12bit.dng", std::ios::binary);
        dng.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(dng.size(), 1000u);
    std::string random(1000, '\0');
    uint32_t seed = 12345;
    for (char& c : random) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
    // A header of 80-column cards, padded to its 2880-byte block.
    auto header = [](std::initializer_list<std::pair<const char*, const char*>> cards) {
        std::string text;
        for (const auto& [key, value] : cards) {
            std::string card = std::string(key) + std::string(8 - std::strlen(key), ' ') + "= " + value;
            text += card + std::string(80 - card.size(), ' ');
        }
        text += "END" + std::string(77, ' ');
        return text + std::string((2880 - text.size() % 2880) % 2880, ' ');
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* sentence;
        bool headerFails = true;  // a read of the header alone fails too
        bool writing = false;     // still held open for writing, as a capture on its way in
    };
    const Case cases[] = {
        {"huge.fits",
         header({{"SIMPLE", "T"}, {"BITPIX", "16"}, {"NAXIS", "2"}, {"NAXIS1", "200000"}, {"NAXIS2", "200000"}}),
         "The file claims a frame of 200000 \u00d7 200000 pixels, far more than Orvella can hold.", false},
        {"naxis-beyond.fits", header({{"SIMPLE", "T"}, {"BITPIX", "16"}, {"NAXIS", "4294967296"}}),
         "The FITS header is damaged: its NAXIS of 4294967296 is far beyond any real frame."},
        {"naxis-word.fits", header({{"SIMPLE", "T"}, {"BITPIX", "16"}, {"NAXIS", "two"}}),
         "The FITS header is damaged: its NAXIS of \"two\" is not a whole number."},
        {"being-written.fits", good.substr(0, good.size() / 3),
         "The file ends before all of its pixels: it is still being written, so scan again once it is complete.",
         false, true},
        {"header-being-written.fits", good.substr(0, 1000),
         "The file ends inside its FITS header: it is still being written, so scan again once it is complete.",
         true, true},
        {"empty.fits", "", "The file is empty (0 bytes): it holds no frame."},
        {"random.fits", random, "This is not a FITS file: it does not begin with a FITS header."},
        {"notes.fit", "These are my notes from the night, saved under the wrong name.\n",
         "This is not a FITS file: it does not begin with a FITS header."},
        // A header written out as lines of text: it begins as a header does, yet holds line ends.
        {"header-as-text.fits", "SIMPLE  =                    T\nBITPIX  =                   16\nNAXIS   =                    2\n",
         "This is not a FITS file: it does not begin with a FITS header."},
        {"cut-header.fits", good.substr(0, 1000), "The file is cut short: it ends inside its FITS header."},
        {"cut-data.fits", good.substr(0, good.size() / 3), "The file is cut short: it ends before all of its pixels.", false},
        // A camera raw file cut in half: LibRaw reads its header but runs out inside the pixels.
        {"cut.dng", dng.substr(0, dng.size() / 2), "cut.dng: the file could not be read to its end; it may be cut short.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        std::ofstream writer(path, std::ios::binary);
        writer << c.bytes << std::flush;
        if (!c.writing) writer.close();
        for (const bool measure : {true, false}) {
            if (!measure && !c.headerFails) continue;
            const engine::FramePtr result = FrameScan::Read(path.string(), measure, nullptr);
            ASSERT_TRUE(result->Error);
            // The stored text keeps the kind for the cache; the user's sentence drops it.
            EXPECT_NE(result->Error->find("Exception: "), std::string::npos) << *result->Error;
            EXPECT_EQ(FrameScan::PlainError(*result->Error, path.string()), c.sentence) << *result->Error;
        }
    }
    // Other failures keep their own sentence, without the kind; a text without one stays whole.
    EXPECT_EQ(FrameScan::PlainError("NotSupportedException: BITPIX 24", "/nowhere.fits"), "BITPIX 24");
    EXPECT_EQ(FrameScan::PlainError("Note: not a kind", "/nowhere.fits"), "Note: not a kind");
    // A file gone since the scan: nothing more can be said than the sentence.
    EXPECT_EQ(FrameScan::PlainError("InvalidDataException: Truncated FITS header", "/nowhere/gone.fits"),
              "Truncated FITS header");
}

// Names of frames that are no files: a named pipe (which no one ever writes to), a socket, links
// that lead round in a loop or to nothing. The scan reads each name, ends, and says what each is,
// while the real frames beside them are measured.
TEST(FrameScanErrors, PipesSocketsAndLinkLoopsEndTheScanAsErrors) {
    ASSERT_FALSE(Night().empty()) << "the fixture script failed";
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "no-files";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* name : {"M31_Ha_0001.fits", "M31_Ha_0002.fits"})
        fs::copy_file(Night() / "night1" / name, folder / name);
    const fs::path pipe = folder / "x.fits";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("loop_b.fits", folder / "loop_a.fits");
    fs::create_symlink("loop_a.fits", folder / "loop_b.fits");
    fs::create_symlink("nowhere.fits", folder / "gone.fits");
    const std::map<std::string, std::string> expected = {
        {"x.fits", "x.fits is a named pipe, not a file."},
        {"socket.fits", "socket.fits is a socket, not a file."},
        {"loop_a.fits", "loop_a.fits is a symbolic link that leads round in a loop, so it names no file."},
        {"loop_b.fits", "loop_b.fits is a symbolic link that leads round in a loop, so it names no file."},
        {"gone.fits", "gone.fits is a symbolic link to a file that is not there."},
    };
    // A socket's path must fit its address; a deep test folder goes without one.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket.fits").string();
    const bool withSocket = socketPath.size() < sizeof address.sun_path;
    if (withSocket) {
        std::strcpy(address.sun_path, socketPath.c_str());
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    const FrameScan::Listing listing = FrameScan::Choose(FrameScan::ListFolders({folder.string()}, false, {}, nullptr));
    ASSERT_EQ(listing.Files.size(), expected.size() + 2 - (withSocket ? 0 : 1));
    FrameScan::LoopOptions options;
    options.Width = 4;
    FrameScan::Counters counters;
    std::mutex lock;
    std::vector<engine::FramePtr> results;
    auto scan = std::async(std::launch::async, [&] {
        FrameScan::Run(listing.Files, options, counters, [&](engine::FramePtr result) {
            std::lock_guard guard(lock);
            results.push_back(std::move(result));
        });
    });
    // A scan stuck on the pipe is let go by opening its other end, so a failure ends this test too.
    if (scan.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the scan did not end";
        while (scan.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    }
    scan.get();
    ::close(socketFd);
    ASSERT_EQ(results.size(), listing.Files.size());
    for (const engine::FramePtr& result : results) {
        const std::string name = fs::path(result->Path).filename().string();
        SCOPED_TRACE(name);
        if (const auto it = expected.find(name); it != expected.end()) {
            ASSERT_TRUE(result->Error);
            EXPECT_EQ(FrameScan::PlainError(*result->Error, result->Path), it->second) << *result->Error;
        } else {
            EXPECT_FALSE(result->Error) << *result->Error;
            EXPECT_TRUE(result->Measured);
        }
    }
}

// With "load every stored scan at start" on, the stored measurements each rig's baseline is taken
// from are loaded as soon as the program has opened its scan cache, which it does after making
// the view model.
TEST(StoredScansAtStart, TheRigHistoryLoadsOnceTheScanCacheIsOpen) {
    const fs::path root = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "rig-history-at-start";
    fs::create_directories(root);
    const fs::path db = root / "scans.db";
    struct Stored {
        const char* Name;
        const char* Type;
        bool Measured;
        int Stars;
    };
    // Only the measured light frame with stars is a rig measurement.
    const Stored stored[] = {{"light-1.fits", "LIGHT", true, 40},
                             {"light-2.fits", "LIGHT", false, 0},
                             {"dark-1.fits", "DARK", false, 0}};
    {
        std::unique_ptr<ScanCache> cache = ScanCache::TryOpen(db);
        ASSERT_TRUE(cache);
        for (const Stored& s : stored) {
            FrameResult r;
            r.Path = (root / s.Name).string();
            std::ofstream(r.Path) << "frame";
            r.ImageType = s.Type;
            r.Measured = s.Measured;
            r.NStars = s.Stars;
            cache->Put(r, false);
        }
        ASSERT_TRUE(cache->Flush(std::chrono::seconds(10)));
    }
    AppSettings::Current().LoadStoredScansAtStart = true;
    MainViewModel vm;
    vm.SetCache(ScanCache::TryOpen(db));
    ASSERT_TRUE(vm.Cache());
    EXPECT_TRUE(QTest::qWaitFor([&] { return MainViewModelTestAccess::RigHistoryCount(vm) > 0; }, Patience(30000)));
    EXPECT_EQ(MainViewModelTestAccess::RigHistoryCount(vm), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.IsBusy(); }, Patience(30000)));
    AppSettings::Current().LoadStoredScansAtStart = false;
}

}  // namespace
}  // namespace halvora::app
