// Shell services around heavy work: background tasks and their failures, the memory trim, the
// scratch folder handed to the engine, clipboard pictures and the frame-file rules of the router.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QPromise>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include "core/RunFolder.h"
#include "core/Text.h"
#include "shell/Async.h"
#include "shell/BackgroundTasks.h"
#include "shell/CrashReports.h"
#include "shell/DesktopServices.h"
#include "shell/FileOpenRouter.h"
#include "shell/TemporaryFolder.h"
#include "shell/UiContinuation.h"
#include "engine/stacking/RawCache.h"
#include "stores/FrameFiles.h"

namespace halvora::app {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The crash report whose text holds `marker`, if one is written within the wait.
std::optional<std::string> ReportHolding(const std::string& marker, int waitMs) {
    std::optional<std::string> found;
    (void)QTest::qWaitFor(
        [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(CrashReports::Folder(), ec)) {
                const std::string text = ReadText(entry.path());
                if (text.find(marker) != std::string::npos) found = text;
            }
            return found.has_value();
        },
        waitMs);
    return found;
}

TEST(BackgroundTasks, AFailureNobodyTakesIsWrittenAsACrashReport) {
    CrashReports::ResetForTests();
    auto reported = std::make_shared<std::atomic<int>>(0);
    CrashReports::Subscribe([reported](const fs::path&) { ++*reported; });
    QObject context;
    struct Case {
        const char* What;
        bool WithContinuation;
    };
    for (const Case c : {Case{"task dropped at once", false}, Case{"only a success continuation", true}}) {
        SCOPED_TRACE(c.What);
        const std::string marker = std::string("The frame list could not be read (") + c.What + ").";
        {
            auto task = BackgroundTasks::Run([marker]() -> int { throw std::runtime_error(marker); });
            bool ran = false;
            if (c.WithContinuation) task.Then(&context, [&](int) { ran = true; });
            EXPECT_TRUE(QTest::qWaitFor([&] { return task.IsFinished(); }, 5000));
            QCoreApplication::processEvents();
            EXPECT_FALSE(ran);
        }
        const auto report = ReportHolding(marker, 5000);
        ASSERT_TRUE(report) << "no crash report for the failed task";
        EXPECT_NE(report->find("\nOutcome: A background task failed (the app kept running)\n"), std::string::npos);
        EXPECT_NE(report->find("std::runtime_error: " + marker), std::string::npos);
    }
    std::error_code ec;
    EXPECT_FALSE(fs::exists(CrashReports::Folder() / "pending", ec));  // the app kept running
    EXPECT_EQ(reported->load(), 0);
    CrashReports::ResetForTests();
}

TEST(BackgroundTasks, AnObservedFailureIsTheCallersAndASuccessArrivesOnTheContextThread) {
    const std::string marker = "The stack could not be saved (observed in the test).";
    {
        auto task = BackgroundTasks::Run([marker] { throw std::runtime_error(marker); });
        QFuture<void> future = task.Observe();
        EXPECT_ANY_THROW(future.waitForFinished());
    }
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_FALSE(ReportHolding(marker, 200));

    QObject context;
    std::atomic<int> value{0};
    QThread* thread = nullptr;
    BackgroundTasks::Run([] { return 42; }).Then(&context, [&](int v) {
        thread = QThread::currentThread();
        value = v;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return value.load() != 0; }, 5000));
    EXPECT_EQ(value.load(), 42);
    EXPECT_EQ(thread, context.thread());
}

// Work that finishes while the UI thread deletes the continuation's owner: the result is dropped
// and nothing reaches the dying object. Each round releases the work just before the deletion so
// the two coincide. (Posting to the owner from the worker, as Qt's own form does, crashed rarely
// under load: the owner could be freed between the worker's look at it and the post.)
TEST(UiContinuation, AnOwnerDeletedAsTheWorkEndsDropsTheResultWithoutACrash) {
    struct Case {
        const char* Form;
        bool ThroughBackgroundTask;
    };
    for (const Case c : {Case{"ThenOnUi", false}, Case{"BackgroundTask::Then", true}}) {
        SCOPED_TRACE(c.Form);
        std::atomic<int> ran{0};
        for (int round = 0; round < 200; ++round) {
            auto* owner = new QObject;
            // The worker may start only after the round is over: it holds the flag itself.
            auto go = std::make_shared<std::atomic<bool>>(false);
            auto work = [go] {
                while (!go->load()) std::this_thread::yield();
                return 7;
            };
            if (c.ThroughBackgroundTask)
                BackgroundTasks::Run(work).Then(owner, [&ran](int) { ++ran; });
            else
                (void)ThenOnUi(QtConcurrent::run(work), owner, [&ran](int) { ++ran; });
            *go = true;
            delete owner;
        }
        QThreadPool::globalInstance()->waitForDone(10000);
        QCoreApplication::processEvents();
        EXPECT_EQ(ran.load(), 0);
    }
}

TEST(UiContinuation, ALiveOwnerGetsTheResultOnTheUiThreadAndAGoneOneADefault) {
    QObject owner;
    QThread* ranOn = nullptr;
    QFuture<QString> said = ThenOnUi(QtConcurrent::run([] { return 21; }), &owner, [&](int v) {
        ranOn = QThread::currentThread();
        return QString::number(2 * v);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return said.isFinished(); }, 5000));
    EXPECT_EQ(said.result(), QStringLiteral("42"));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());

    // A continuation taking the future itself sees a failure of the work.
    bool sawFailure = false;
    QFuture<void> checked = ThenOnUi(QtConcurrent::run([]() -> int { throw std::runtime_error("no frame"); }), &owner,
                                     [&](QFuture<int> work) {
                                         try {
                                             work.waitForFinished();
                                         } catch (...) {  // the pool hands it on wrapped
                                             sawFailure = true;
                                         }
                                     });
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.isFinished(); }, 5000));
    EXPECT_TRUE(sawFailure);

    bool ranForGone = false;
    auto* gone = new QObject;
    std::atomic<bool> go{false};
    QFuture<QString> dropped = ThenOnUi(QtConcurrent::run([&go] {
                                            while (!go.load()) std::this_thread::yield();
                                            return 1;
                                        }),
                                        gone, [&](int) {
                                            ranForGone = true;
                                            return QStringLiteral("shown");
                                        });
    delete gone;
    go = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped.isFinished(); }, 5000));
    EXPECT_FALSE(ranForGone);
    EXPECT_TRUE(dropped.result().isEmpty());
}

// A watch on work that may end in any way: finished, failed or cancelled, at once or later. The
// end is always told from the event loop (never inside the call, as a watcher would), once, with
// the failure; never once the owner is gone.
TEST(UiContinuation, WhenEndedTellsEveryEndFromTheEventLoop) {
    struct Case {
        const char* What;
        bool EndsFirst;  // the work has ended before the watch starts
        int End;         // 0 finished, 1 failed, 2 cancelled
    };
    for (const Case c : {Case{"finished later", false, 0}, Case{"failed later", false, 1},
                         Case{"cancelled later", false, 2}, Case{"finished at once", true, 0},
                         Case{"failed at once", true, 1}, Case{"cancelled at once", true, 2}}) {
        SCOPED_TRACE(c.What);
        QObject owner;
        QPromise<void> promise;
        promise.start();
        auto end = [&] {
            if (c.End == 1) promise.setException(std::make_exception_ptr(std::runtime_error("the frame is gone")));
            if (c.End == 2) promise.future().cancel();
            promise.finish();
        };
        if (c.EndsFirst) end();
        int told = 0;
        std::string failure;
        WhenEnded(&owner, promise.future(), [&](std::exception_ptr error) {
            ++told;
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        EXPECT_EQ(told, 0) << "told inside the call";
        if (!c.EndsFirst) end();
        EXPECT_EQ(told, 0) << "told inside the work's end";
        ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(failure, c.End == 1 ? "the frame is gone" : "");
    }

    int toldGone = 0;
    auto* gone = new QObject;
    QPromise<void> promise;
    promise.start();
    WhenEnded(gone, promise.future(), [&](std::exception_ptr) { ++toldGone; });
    delete gone;
    promise.finish();
    QTest::qWait(50);
    EXPECT_EQ(toldGone, 0);
}

// Work that has ended before its continuation is attached: through the hand-over the continuation
// still runs from the event loop, after the code that attached it went on, and sees how the work
// ended. A cancel is passed on (Qt runs no continuation of cancelled work), also from the event loop.
TEST(UiContinuation, AHandOverOfEndedWorkReachesItsContinuationFromTheEventLoop) {
    struct Case {
        const char* What;
        int End;           // 0 finished, 1 failed, 2 cancelled
        const char* Seen;  // what the continuation saw; nothing after a cancel
        int Told;
    };
    for (const Case c : {Case{"finished", 0, "7", 1}, Case{"failed", 1, "the frame is gone", 1},
                         Case{"cancelled", 2, "", 0}}) {
        SCOPED_TRACE(c.What);
        QObject owner;
        QPromise<int> promise;
        promise.start();
        if (c.End == 0) promise.addResult(7);
        if (c.End == 1) promise.setException(std::make_exception_ptr(std::runtime_error("the frame is gone")));
        if (c.End == 2) promise.future().cancel();
        promise.finish();
        int told = 0;
        std::string seen;
        const QFuture<int> handed = HandedOverOnUi(promise.future());
        (void)ThenOnUi(handed, &owner, [&](QFuture<int> ended) {
            ++told;
            try {
                seen = std::to_string(ended.result());
            } catch (const std::exception& e) {
                seen = e.what();
            }
        });
        EXPECT_FALSE(handed.isFinished()) << "ended inside the call";
        EXPECT_EQ(told, 0) << "told inside the call";
        ASSERT_TRUE(QTest::qWaitFor([&] { return handed.isFinished(); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(told, c.Told);
        EXPECT_EQ(seen, c.Seen);
        EXPECT_EQ(handed.isCanceled(), c.End != 0);  // Qt counts a failure as a cancel too
    }
}

TEST(UiContinuation, WorkThatEndedBeforeItsContinuationIsAttachedIsStillToldFromTheEventLoop) {
    QObject owner;
    QPromise<int> value;
    value.start();
    value.addResult(7);
    value.finish();
    int seen = 0;
    const QFuture<void> told = ThenOnUi(value.future(), &owner, [&](int v) { seen = v; });
    EXPECT_EQ(seen, 0) << "told inside the call that attached it";

    ASSERT_TRUE(QTest::qWaitFor([&] { return told.isFinished(); }, 5000));
    EXPECT_EQ(seen, 7);
}

TEST(MemoryTrim, SoonNeverWaitsForTheTrim) {
    // The condition holds the trim until the test opens the gate, which it only does once Soon has
    // returned and its future is dropped: a caller that waited for the trim would never get there.
    struct Gate {
        std::promise<void> Open;
        std::shared_future<void> Opened = Open.get_future().share();
        std::atomic<bool> SawOpen{false};
        std::atomic<bool> Done{false};
    };
    auto gate = std::make_shared<Gate>();
    (void)MemoryTrim::Soon(
        [gate] {
            gate->SawOpen = gate->Opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            gate->Done = true;
            return false;
        },
        0);
    gate->Open.set_value();
    for (int i = 0; i < 1000 && !gate->Done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gate->Done);
    EXPECT_TRUE(gate->SawOpen);

    // Three requests in a row trim once, for the last one.
    auto first = MemoryTrim::Soon(nullptr, 200);
    auto second = MemoryTrim::Soon(nullptr, 200);
    auto third = MemoryTrim::Soon(nullptr, 20);
    EXPECT_FALSE(first.get());
    EXPECT_FALSE(second.get());
    EXPECT_TRUE(third.get());
    auto cancelled = MemoryTrim::Soon(nullptr, 5000);
    MemoryTrim::Cancel();
    EXPECT_FALSE(cancelled.get());
}

TEST(TemporaryFolder, TheChosenFolderIsTheScratchFolderHandedToTheEngine) {
    const fs::path start = TemporaryFolder::Current();
    const fs::path chosen = fs::path(std::getenv("HOME")) / "scratch choice" / "temp";
    ASSERT_FALSE(TemporaryFolder::Apply(chosen.string()));
    const engine::stacking::StackOptions options = TemporaryFolder::ForStacking({});
    EXPECT_EQ(options.ScratchFolder, chosen);
    // The same one folder for the engine's own runs and for outside programs.
    EXPECT_EQ(engine::core::TemporaryRoot::Current(), chosen);
    EXPECT_EQ(TemporaryFolder::ChildTmpDir(), chosen.string());
    // The raw-frame cache of a stacking run made with these options lives in it.
    const std::vector<fs::path> frames{"/frames/light_001.cr2", "/frames/light_002.cr2"};
    const auto cache = engine::stacking::RawCache::For(frames, options.ScratchFolder);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->Folder().parent_path(), chosen);
    EXPECT_EQ(cache->Folder().filename().string().rfind("Halvora-stack-", 0), 0u);

    ASSERT_FALSE(TemporaryFolder::Apply(""));
    EXPECT_EQ(TemporaryFolder::ForStacking({}).ScratchFolder, start);
}

TEST(ClipboardPictures, CopyAsyncReturnsThePastedSize) {
    QWindow window;
    struct Case {
        int Width, Height, Channels;
        QSize Pasted;
    };
    const Case cases[] = {
        {1, 10000, 1, QSize(1, 4096)},
        {4100, 2, 3, QSize(4096, 1)},
        {3, 2, 3, QSize(3, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        std::vector<uint16_t> samples(size_t(c.Width) * size_t(c.Height) * size_t(c.Channels));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(0x1000 * (i % 3 + 1) + 0x34);
        auto future = ClipboardPictures::CopyAsync(&window, {samples, c.Width, c.Height, c.Channels});
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        const auto result = future.result();
        EXPECT_TRUE(result.Copied);
        EXPECT_EQ(result.Size, c.Pasted);
        EXPECT_EQ(QGuiApplication::clipboard()->image().size(), c.Pasted);
    }
    // Unscaled, the pasted pixels are the high bytes of the samples, red, green, blue.
    const QImage pasted = QGuiApplication::clipboard()->image();
    EXPECT_EQ(pasted.pixel(0, 0), qRgb(0x10, 0x20, 0x30));

    auto none = ClipboardPictures::CopyAsync(nullptr, {std::vector<uint16_t>(4), 2, 2, 1});
    ASSERT_TRUE(none.isFinished());
    EXPECT_EQ(none.result(), (ClipboardPictures::CopyResult{false, QSize(0, 0)}));

    // A picture whose samples do not fill its size fails through the future.
    engine::stacking::StretchedImage broken;
    broken.Width = 4;
    broken.Height = 4;
    broken.Channels = 3;
    broken.Samples.resize(5);
    auto failing = ClipboardPictures::CopyAsync(&window, broken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.isFinished(); }, 10000));
    EXPECT_ANY_THROW(failing.waitForFinished());
}

TEST(FileOpenRouter, FrameFilesRulesDecide) {
    const fs::path dir = fs::path(std::getenv("HOME")) / "router-rules";
    fs::create_directories(dir);
    std::vector<std::string> texts;
    for (std::string_view extension : FrameFiles::kFrameExtensions) {
        const fs::path file = dir / ("frame" + engine::core::ToUpperInvariant(extension));
        std::ofstream(file) << "x";
        texts.push_back(file.string());
    }
    const fs::path raw = dir / "light.cr2";
    std::ofstream(raw) << "x";
    FrameFiles::SetIncludeRaw(false);
    EXPECT_FALSE(FileOpenRouter::IncludeRaw());
    EXPECT_EQ(FileOpenRouter::FilesIn(texts), texts);  // every frame extension of the rules, any case
    EXPECT_TRUE(FileOpenRouter::FilesIn({raw.string()}).empty());
    // The start-up switch of the frame-file rules is the router's switch.
    FrameFiles::SetIncludeRaw(true);
    EXPECT_TRUE(FileOpenRouter::IncludeRaw());
    EXPECT_EQ(FileOpenRouter::FilesIn({raw.string()}), std::vector<std::string>{raw.string()});
    // Repeats are dropped by the one path comparison: exact text, case kept apart.
    const fs::path upper = dir / "FRAME.fits";
    std::ofstream(upper) << "x";
    const fs::path lower = dir / "frame.fits";
    std::ofstream(lower) << "x";
    EXPECT_EQ(FileOpenRouter::FilesIn({lower.string(), upper.string(), lower.string()}),
              (std::vector<std::string>{lower.string(), upper.string()}));
    FrameFiles::SetIncludeRaw(false);
}

}  // namespace
}  // namespace halvora::app
