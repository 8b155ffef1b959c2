// The editor's step runner: one step at a time, progress and status on the UI thread, the end of a
// step in every way it can end.
#include <gtest/gtest.h>

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>
#include <thread>

#include "EditorFixtures.h"
#include "core/Error.h"
#include "core/InvalidOperationError.h"
#include "shell/CrashReports.h"
#include "engine/edit/tools/GraXpert.h"
#include "engine/edit/tools/RcAstro.h"

namespace halvora::app {
namespace {

using testing::SourceOf;

bool WaitDone(const QFuture<void>& future) {
    return QTest::qWaitFor([&] { return future.isFinished(); }, 10000);
}

struct HeldStep {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    StepReports reports;
    std::stop_token stop;
    StepWork Work() {
        return [this](const StepReports& r, std::stop_token s) {
            reports = r;
            stop = s;
            promise->start();
            return promise->future();
        };
    }
};

TEST(StepRunner, ACallMadeWhileBusyIsDroppedAndTheFirstStepsTextStays) {
    EditorViewModel vm(SourceOf(1, false));
    HeldStep held;
    QFuture<void> first = vm.RunAsync(QStringLiteral("Removing the stars"), held.Work());
    EXPECT_TRUE(vm.Busy());
    EXPECT_FALSE(vm.Idle());
    EXPECT_EQ(vm.Status(), QStringLiteral("Removing the stars…"));
    bool secondRan = false;
    QFuture<void> second = vm.RunAsync(QStringLiteral("Merging layers"), [&](const StepReports&, std::stop_token) {
        secondRan = true;
        return QtFuture::makeReadyFuture();
    });
    EXPECT_TRUE(second.isFinished());
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(vm.Status(), QStringLiteral("Removing the stars…"));
    held.promise->finish();
    ASSERT_TRUE(WaitDone(first));
    EXPECT_FALSE(vm.Busy());
    EXPECT_FALSE(vm.StepRunning());
    // Success writes no status of its own.
    EXPECT_EQ(vm.Status(), QStringLiteral("Removing the stars…"));
}

TEST(StepRunner, TheBarIsIndeterminateUntilTheFirstFractionAndEmptyStatusesAreIgnored) {
    EditorViewModel vm(SourceOf(1, false));
    vm.SetProgress(0.7);
    vm.SetProgressKnown(true);
    HeldStep held;
    QFuture<void> done = vm.RunAsync(QStringLiteral("Saving"), held.Work());
    EXPECT_FALSE(vm.ProgressKnown());
    EXPECT_EQ(vm.Progress(), 0.0);
    // Reports from a worker thread arrive on the UI thread.
    std::thread worker([&] {
        held.reports.Status(QStringLiteral("Writing the file"));
        held.reports.Status(QString());
        held.reports.Fraction(0.25);
    });
    worker.join();
    EXPECT_FALSE(vm.ProgressKnown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.ProgressKnown(); }, 5000));
    EXPECT_EQ(vm.Progress(), 0.25);
    EXPECT_EQ(vm.Status(), QStringLiteral("Writing the file"));
    EXPECT_FALSE(vm.StatusIsError());
    held.promise->finish();
    ASSERT_TRUE(WaitDone(done));
}

TEST(StepRunner, CancellingStopsTheWorkAndSaysCancelled) {
    EditorViewModel vm(SourceOf(1, false));
    std::atomic<bool> started = false;
    QFuture<void> done = vm.RunAsync(QStringLiteral("BlurXTerminator"), [&](const StepReports&, std::stop_token stop) {
        return QtConcurrent::run([stop, &started] {
            started = true;
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            throw engine::CancelledError();
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 5000));
    vm.CancelStep();
    ASSERT_TRUE(WaitDone(done));
    EXPECT_EQ(vm.Status(), QStringLiteral("Cancelled."));
    EXPECT_FALSE(vm.StatusIsError());
    EXPECT_FALSE(vm.Busy());
    // With no step running, cancelling does nothing.
    vm.CancelStep();
    EXPECT_EQ(vm.Status(), QStringLiteral("Cancelled."));
}

TEST(StepRunner, ACancelledFutureEndsAsCancelled) {
    EditorViewModel vm(SourceOf(1, false));
    QFuture<void> done = vm.RunAsync(QStringLiteral("Saving"), [](const StepReports&, std::stop_token) {
        QPromise<void> promise;
        promise.start();
        promise.future().cancel();
        promise.finish();
        return promise.future();
    });
    ASSERT_TRUE(WaitDone(done));
    EXPECT_EQ(vm.Status(), QStringLiteral("Cancelled."));
    EXPECT_FALSE(vm.StatusIsError());
}

struct FailureCase {
    const char* name;
    QString label;
    std::function<void()> fail;
    QString status;
    bool error;
};

TEST(StepRunner, EveryWayAStepFailsEndsWithItsStatusAndTheEditorIdle) {
    const std::vector<FailureCase> cases = {
        {"own sentence", QStringLiteral("Removing the stars"),
         [] {
             throw engine::edit::RcAstroException(
                 "Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings.");
         },
         QStringLiteral("Star removal needs StarXTerminator (RC-Astro) or StarNet2; choose it in Settings."), true},
        {"graxpert", QStringLiteral("Removing the gradient"),
         [] { throw engine::edit::GraXpertException("GraXpert stopped with code 2."); },
         QStringLiteral("GraXpert stopped with code 2."), true},
        {"io", QStringLiteral("Saving the project"), [] { throw engine::IoError("The disk is full."); },
         QStringLiteral("Saving the project failed: The disk is full."), true},
        {"file system", QStringLiteral("Saving the layers"),
         [] {
             throw std::filesystem::filesystem_error("cannot create the folder", std::filesystem::path("/out"),
                                                     std::make_error_code(std::errc::permission_denied));
         },
         QStringLiteral("Saving the layers failed: ") +
             QString::fromUtf8(std::filesystem::filesystem_error("cannot create the folder", std::filesystem::path("/out"),
                                                                 std::make_error_code(std::errc::permission_denied))
                                   .what()),
         true},
        {"invalid data", QStringLiteral("Stars from L.fits"),
         [] { throw engine::InvalidDataError("L.fits is cut short."); },
         QStringLiteral("Stars from L.fits failed: L.fits is cut short."), true},
        {"not supported", QStringLiteral("Stars from L.fits"),
         [] { throw engine::NotSupportedError("compressed FITS (GZIP_1) - only RICE_1 is supported; decompress it first"); },
         QStringLiteral("Stars from L.fits failed: compressed FITS (GZIP_1) - only RICE_1 is supported; decompress it first"),
         true},
        {"invalid operation", QStringLiteral("Merging layers"),
         [] { throw engine::InvalidOperationError("There is no stars layer to merge."); },
         QStringLiteral("Merging layers failed: There is no stars layer to merge."), true},
        {"out of memory", QStringLiteral("Saving"), [] { throw std::bad_alloc(); },
         QStringLiteral("Saving failed: there is not enough memory for it."), true},
        {"cancelled", QStringLiteral("Copying"), [] { throw engine::CancelledError(); }, QStringLiteral("Cancelled."),
         false},
    };
    for (const FailureCase& c : cases) {
        for (const bool onPool : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (onPool ? " on the pool" : " at once"));
            EditorViewModel vm(SourceOf(1, false));
            const int steps = int(vm.Steps().size());
            QFuture<void> done = vm.RunAsync(c.label, [&](const StepReports&, std::stop_token) {
                if (!onPool) c.fail();
                return QtConcurrent::run([fail = c.fail] { fail(); });
            });
            ASSERT_TRUE(WaitDone(done));
            EXPECT_EQ(vm.Status(), c.status);
            EXPECT_EQ(vm.StatusIsError(), c.error);
            EXPECT_FALSE(vm.Busy());
            EXPECT_FALSE(vm.StepRunning());
            EXPECT_EQ(int(vm.Steps().size()), steps);
        }
    }
}

// Any other exception is a fault of the program, not a failure with a sentence: the step ends (the
// editor idle, nothing recorded, the busy text left as it was), its task faults with the exception,
// and the failure goes to a crash report as every UI handler's does.
TEST(StepRunner, AFaultOfTheProgramFaultsTheStepAndGoesToACrashReport) {
    const std::vector<std::pair<const char*, std::function<void()>>> faults = {
        {"logic error", [] { throw std::logic_error("The tone mask needs four scales of the binned sky."); }},
        {"argument", [] { throw engine::ArgumentError("A picture has one or three planes."); }},
        {"not even an exception", [] { throw 42; }},
    };
    for (const auto& fault : faults) {
        const char* name = fault.first;
        const std::function<void()>& fail = fault.second;
        for (const bool onPool : {true, false}) {
            SCOPED_TRACE(std::string(name) + (onPool ? " on the pool" : " at once"));
            CrashReports::ResetForTests();
            std::vector<std::filesystem::path> reported;
            const int subscription =
                CrashReports::Subscribe([&](const std::filesystem::path& p) { reported.push_back(p); });
            EditorViewModel vm(SourceOf(1, false));
            const int steps = int(vm.Steps().size());
            QFuture<void> done = vm.RunAsync(QStringLiteral("Sharpening"), [&](const StepReports&, std::stop_token) {
                if (!onPool) fail();
                return QtConcurrent::run([fail = fail] { fail(); });
            });
            ASSERT_TRUE(WaitDone(done));
            EXPECT_FALSE(vm.Busy());
            EXPECT_FALSE(vm.StepRunning());
            EXPECT_EQ(int(vm.Steps().size()), steps);
            EXPECT_EQ(vm.Status(), QStringLiteral("Sharpening…"));
            EXPECT_FALSE(vm.StatusIsError());
            bool faulted = false;
            try {
                done.waitForFinished();
            } catch (...) {
                faulted = true;
            }
            EXPECT_TRUE(faulted);
            EXPECT_EQ(reported.size(), 1u);
            CrashReports::Unsubscribe(subscription);
        }
    }
    CrashReports::ResetForTests();
}

TEST(StepRunner, AFailureInAContinuationOnTheUiThreadIsReportedToo) {
    EditorViewModel vm(SourceOf(1, false));
    QFuture<void> done = vm.RunAsync(QStringLiteral("Cropping the picture"), [&](const StepReports&, std::stop_token) {
        return QtConcurrent::run([] { return 3; }).then(&vm, [](int) {
            throw engine::InvalidDataError("The picture is too small to crop.");
        });
    });
    ASSERT_TRUE(WaitDone(done));
    EXPECT_EQ(vm.Status(), QStringLiteral("Cropping the picture failed: The picture is too small to crop."));
    EXPECT_TRUE(vm.StatusIsError());
}

TEST(StepRunner, AReportSentBeforeAFastStepsClosingStatusNeverReplacesIt) {
    EditorViewModel vm(SourceOf(1, false));
    QFuture<void> step = vm.RunAsync(QStringLiteral("Saving the stacks"), [&vm](const StepReports& r, std::stop_token) {
        // A report is delivered later than it is made; a fast step's closing status can come
        // in between.
        r.Status(QStringLiteral("Copying L.fits (1 of 1)…"));
        vm.SetStatus(QStringLiteral("Saved L.fits in /out."), false);
        return QtFuture::makeReadyFuture();
    });
    ASSERT_TRUE(WaitDone(step));
    QTest::qWait(20);
    EXPECT_EQ(vm.Status(), QStringLiteral("Saved L.fits in /out."));
}

}  // namespace
}  // namespace halvora::app
