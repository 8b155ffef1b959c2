// The view-model base: notification order of the one setter helper, and commands.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QPromise>
#include <QTest>
#include <QtConcurrent>

#include "base/AppSettings.h"
#include "base/SyncPaths.h"
#include "shell/Command.h"
#include "shell/CrashReports.h"
#include "shell/ObservableObject.h"
#include "shell/ShellViewModel.h"

namespace halvora::app {

// A small view model with the shapes real ones have: a number with dependents and a change hook,
// a text, and an object compared by identity with a changing hook.
class SampleViewModel : public ObservableObject {
    Q_OBJECT
public:
    // Hooks and the slots connected by Record append to this one list, so the order between a hook
    // and a signal can be read straight from the entries.
    std::vector<std::string> Log;

    double Threshold() const { return threshold_; }
    void SetThreshold(double value) {
        // The tests expect the dependents to be announced in the order listed here: ThresholdText
        // first, then HasThreshold. Swapping them breaks the indexed checks in NumberSetterTable.
        SetProperty(threshold_, value, Note<SampleViewModel>{"Threshold", &SampleViewModel::ThresholdChanged},
                    {.Dependents = {{"ThresholdText", &SampleViewModel::ThresholdTextChanged},
                                    {"HasThreshold", &SampleViewModel::HasThresholdChanged}},
                     .Changed = &SampleViewModel::OnThresholdChanged});
    }
    QString Name() const { return name_; }
    // With no dependents and no hook, a change of name leaves just three entries in a recorded
    // log: changing, signal, changed.
    void SetName(const QString& value) { SetProperty(name_, value, Note<SampleViewModel>{"Name", &SampleViewModel::NameChanged}); }
    QObject* Selected() const { return selected_; }
    void SetSelected(QObject* value) {
        SetProperty(selected_, value, Note<SampleViewModel>{"Selected", &SampleViewModel::SelectedChanged},
                    {.Changing = &SampleViewModel::OnSelectedChanging});
    }

signals:
    void ThresholdChanged();
    void ThresholdTextChanged();
    void HasThresholdChanged();
    void NameChanged();
    void SelectedChanged();

private:
    // Reads the field and takes no argument, so the entry shows what is stored when the hook runs.
    // Going from 2.5 to 3.0 logs "hook Threshold=3.000000".
    void OnThresholdChanged() { Log.push_back("hook Threshold=" + std::to_string(threshold_)); }
    void OnSelectedChanging(QObject* const& oldValue, QObject* const& newValue) {
        // Only the presence of each object is logged, never its address, so the expected texts
        // stay fixed: a first selection gives "none->new", a replacement "old->new".
        Log.push_back(std::string("changing-hook ") + (oldValue ? "old" : "none") + "->" + (newValue ? "new" : "none"));
        Log.push_back(std::string("stored still ") + (selected_ == oldValue ? "old" : "new"));
    }

    double threshold_ = 0;
    QString name_;
    QObject* selected_ = nullptr;
};

namespace {

// HasThresholdChanged and SelectedChanged are deliberately absent here from the connected signals,
// so those two properties show up in the log through PropertyChanging and PropertyChanged alone.
// Connecting them would add entries and shift the counts and indexes the tests rely on.
void Record(SampleViewModel& vm) {
    // A lambda connected without a context object runs directly inside the emit, so entries land
    // in the order the signals are raised. The captured view model is also the sender, so the
    // connections end with it.
    QObject::connect(&vm, &ObservableObject::PropertyChanging, [&vm](const QString& n) { vm.Log.push_back("changing " + n.toStdString()); });
    QObject::connect(&vm, &ObservableObject::PropertyChanged, [&vm](const QString& n) { vm.Log.push_back("changed " + n.toStdString()); });
    QObject::connect(&vm, &SampleViewModel::ThresholdChanged, [&vm] { vm.Log.push_back("signal Threshold=" + std::to_string(vm.Threshold())); });
    QObject::connect(&vm, &SampleViewModel::ThresholdTextChanged, [&vm] { vm.Log.push_back("signal ThresholdText"); });
    QObject::connect(&vm, &SampleViewModel::NameChanged, [&vm] { vm.Log.push_back("signal Name"); });
}

// NaN compares unequal to itself with ==, so a setter using plain == would announce a change on
// every repeated NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Start is set before recording begins and Next is the call being judged. Notifies false means
// that the second call must leave no entry at all, not even from the hook.
struct NumberCase {
    const char* Name;
    double Start;
    double Next;
    bool Notifies;
};

TEST(ObservableObject, NumberSetterTable) {
    const NumberCase cases[] = {
        {"equal value", 2.5, 2.5, false},
        {"NaN equals NaN", kNaN, kNaN, false},
        {"negative zero equals zero", 0.0, -0.0, false},
        {"new value", 2.5, 3.0, true},
        {"number to NaN", 1.0, kNaN, true},
        {"NaN to number", kNaN, 1.0, true},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh view model for each row, so neither a stored value nor a connection carries
        // over.
        SampleViewModel vm;
        vm.SetThreshold(c.Start);
        Record(vm);
        // The hook writes to the log without Record, so setting Start has already left an entry
        // whenever it changed the value; it must go before the judged call.
        vm.Log.clear();
        vm.SetThreshold(c.Next);
        if (!c.Notifies) {
            EXPECT_TRUE(vm.Log.empty());
            continue;
        }
        // Three "changing" entries, one hook, signal and changed for Threshold and for
        // ThresholdText, and a lone changed for HasThreshold make 9. The assert stops the test
        // here because the indexes below would otherwise run past the end.
        ASSERT_EQ(vm.Log.size(), 9u);
        EXPECT_EQ(vm.Log[0], "changing Threshold");
        EXPECT_EQ(vm.Log[1], "changing ThresholdText");
        EXPECT_EQ(vm.Log[2], "changing HasThreshold");
        // The hook runs after the store and before any changed notification.
        EXPECT_EQ(vm.Log[3].rfind("hook Threshold=", 0), 0u);
        // rfind with position 0 matches only at the start of the text. The number after the prefix
        // is left out of the check because the printed form of NaN is not the same on every
        // platform.
        EXPECT_EQ(vm.Log[4].rfind("signal Threshold=", 0), 0u);
        EXPECT_EQ(vm.Log[5], "changed Threshold");
        EXPECT_EQ(vm.Log[6], "signal ThresholdText");
        EXPECT_EQ(vm.Log[7], "changed ThresholdText");
        EXPECT_EQ(vm.Log[8], "changed HasThreshold");
        // A stored NaN cannot be confirmed with ==, so the rows ending in NaN are checked with
        // isnan.
        const bool storedMatches = std::isnan(c.Next) ? std::isnan(vm.Threshold()) : vm.Threshold() == c.Next;
        EXPECT_TRUE(storedMatches);
    }
}

TEST(ObservableObject, TextComparesOrdinally) {
    SampleViewModel vm;
    vm.SetName(QStringLiteral("Ha"));
    Record(vm);
    vm.Log.clear();
    vm.SetName(QStringLiteral("Ha"));
    EXPECT_TRUE(vm.Log.empty());
    vm.SetName(QStringLiteral("HA"));  // a different text, though equal ignoring case
    EXPECT_EQ(vm.Log, (std::vector<std::string>{"changing Name", "signal Name", "changed Name"}));
}

TEST(ObservableObject, ObjectsCompareByIdentityAndChangingHookRunsBeforeStore) {
    SampleViewModel vm;
    // The selection is a bare pointer that the view model neither owns nor dereferences, so
    // objects on the stack will do. Two plain QObjects differ in nothing but their address, which
    // is what the setter has to compare.
    QObject a, b;
    Record(vm);
    vm.SetSelected(&a);
    // The changing hook comes before the "changing" notification, whereas the hook for Threshold
    // comes after the store. There is no "signal" entry because Record does not connect
    // SelectedChanged.
    EXPECT_EQ(vm.Log, (std::vector<std::string>{"changing-hook none->new", "stored still old", "changing Selected",
                                                "changed Selected"}));
    vm.Log.clear();
    vm.SetSelected(&a);
    EXPECT_TRUE(vm.Log.empty());
    vm.SetSelected(&b);
    EXPECT_EQ(vm.Log.front(), "changing-hook old->new");
    EXPECT_EQ(vm.Selected(), &b);
}

TEST(Command, SyncCommandRefusesReentry) {
    int runs = 0;
    // Starts as true so that false at the end proves the inner call was really made and refused.
    bool innerAccepted = true;
    // The handler reaches the command through this pointer, which can be filled in only once the
    // command exists and must be filled in before the first execute.
    Command* self = nullptr;
    Command command([&](const QVariant&) {
        ++runs;
        EXPECT_TRUE(self->Running());
        EXPECT_FALSE(self->CanExecute());
        // If this call were accepted, the handler would keep calling itself without end.
        innerAccepted = self->execute();
    });
    self = &command;
    EXPECT_TRUE(command.execute());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(innerAccepted);
    EXPECT_FALSE(command.Running());
    EXPECT_TRUE(command.CanExecute());
}

TEST(Command, CanExecutePredicateIsHonoured) {
    int runs = 0;
    Command command([&](const QVariant&) { ++runs; }, [](const QVariant& p) { return p.toInt() > 0; });
    // The argument goes to the predicate as well as the handler: 0 fails p > 0, so execute returns
    // false and the handler is not entered; 1 passes.
    EXPECT_FALSE(command.execute(0));
    EXPECT_TRUE(command.execute(1));
    EXPECT_EQ(runs, 1);
}

TEST(Command, AsyncCommandRefusesReentryWhileRunning) {
    // Kept outside the handler so that the test itself decides when the work ends.
    QPromise<void> promise;
    int starts = 0;
    Command command([&](const QVariant&) {
        ++starts;
        promise.start();
        return promise.future();
    });
    int finished = 0;
    QObject::connect(&command, &Command::Finished, [&] { ++finished; });
    EXPECT_TRUE(command.execute());
    EXPECT_TRUE(command.Running());
    // The handler has long returned, but its future is unfinished, and that is what keeps the
    // command busy.
    EXPECT_FALSE(command.execute());
    EXPECT_EQ(starts, 1);
    promise.finish();
    // The end of the work is noticed through the event loop, so events must be processed before
    // Finished can arrive. Waiting for "more than 0" and then checking for exactly 1 also catches
    // a signal sent twice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, 5000));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(command.Running());
    EXPECT_TRUE(command.execute());
    EXPECT_EQ(starts, 2);
}

// Work cancelled rather than finished still frees the command.
TEST(Command, CancelledWorkFreesTheCommand) {
    QPromise<void> promise;
    Command command([&](const QVariant&) {
        promise.start();
        return promise.future();
    });
    int finished = 0;
    QObject::connect(&command, &Command::Finished, [&] { ++finished; });
    EXPECT_TRUE(command.execute());
    EXPECT_TRUE(command.Running());
    // Cancelling only marks the future; it still counts as running until finish() is called, so
    // both calls are needed.
    promise.future().cancel();
    promise.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, 5000));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(command.Running());
}

TEST(Command, FailingHandlerIsReportedAndFreesTheCommand) {
    CrashReports::ResetForTests();
    // Collects the reports of both commands below, hence the expected size of 1 after the first
    // failure and 2 after the second.
    std::vector<std::filesystem::path> reported;
    CrashReports::Subscribe([&](const std::filesystem::path& p) { reported.push_back(p); });
    Command command([](const QVariant&) { throw std::runtime_error("handler failed in the view-model test"); });
    // The exception must end inside execute. If it got out, it would reach whoever triggered the
    // command.
    EXPECT_NO_THROW(command.execute());
    EXPECT_FALSE(command.Running());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(reported[0]));

    // An async failure arrives through the future and is reported the same way.
    Command async([](const QVariant&) {
        return QtConcurrent::run([] { throw std::logic_error("task failed in the view-model test"); });
    });
    // Accepted, because the handler itself succeeds in starting the task; the exception is thrown
    // later on a pool thread.
    EXPECT_TRUE(async.execute());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !async.Running(); }, 5000));
    EXPECT_FALSE(async.Running());
    // Checked as soon as Running turns false, so the report must have been delivered by then and
    // not in some later turn of the event loop.
    ASSERT_EQ(reported.size(), 2u);
    CrashReports::ResetForTests();
}

// A scale the window sizing chose is shown but neither stored nor taken as the user's pick; a scale
// the user sets is stored and marks the scale as picked.
TEST(ShellViewModel, OnlyAScaleSetByTheUserIsSavedAndPicked) {
    // The saves go to a settings folder of the test's own.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the text getenv returned. Afterwards the pointer is
    // used only to tell "was set" from "was not set", which decides between setenv and unsetenv at
    // the end.
    const std::string oldConfigHome = configHome ? configHome : "";
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvella-ui-scale-" + std::to_string(::getpid()));
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    // These settings are shared by the whole process, so the two changed fields are put back at
    // the end for the tests that follow.
    AppSettings& settings = AppSettings::Current();
    const double oldScale = settings.UiScale;
    const bool oldPicked = settings.UiScalePicked;
    settings.UiScale = 1.0;
    settings.UiScalePicked = false;
    // The rows depend on their order, since they share one view model and one settings object. The
    // third shows 2.0 but still expects 1.25 saved and picked, left there by the second. Likewise
    // FileWritten says whether the file exists by then, not whether that row wrote it.
    const struct {
        const char* Name;
        bool ByUser;
        double Scale;
        double Saved;
        bool Picked;
        bool FileWritten;  // afterwards
    } cases[] = {
        {"window sizing", false, 1.5, 1.0, false, false},
        {"the user", true, 1.25, 1.25, true, true},
        {"window sizing after the user", false, 2.0, 1.25, true, true},
    };
    ShellViewModel vm;
    for (const auto& c : cases) {
        int announced = 0;
        const auto connection = QObject::connect(&vm, &ShellViewModel::UiScaleChanged, [&] { ++announced; });
        if (c.ByUser) vm.SetUiScale(c.Scale);
        else vm.ApplyAutoUiScale(c.Scale);
        // The lambda refers to a counter local to this pass while the view model lives on, so the
        // connection must be cut before the next pass.
        QObject::disconnect(connection);
        EXPECT_EQ(announced, 1) << c.Name;
        EXPECT_EQ(vm.UiScale(), c.Scale) << c.Name;
        EXPECT_EQ(settings.UiScale, c.Saved) << c.Name;
        EXPECT_EQ(settings.UiScalePicked, c.Picked) << c.Name;
        EXPECT_EQ(std::filesystem::exists(AppSettings::FilePath()), c.FileWritten) << c.Name;
    }
    settings.UiScale = oldScale;
    settings.UiScalePicked = oldPicked;
    if (configHome) ::setenv("XDG_CONFIG_HOME", oldConfigHome.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}

}  // namespace

// A settings folder that cannot be written: the config home is a regular file, so no folder can be
// made under it (permissions would not stop a test that runs as root).
class UnwritableSettings : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        oldConfigHome_ = old ? old : "";
        // Placed beside the config home, not in it: /tmp/run/config gives
        // /tmp/run/config-is-a-file.
        blocker_ = std::filesystem::path(oldConfigHome_).parent_path() / "config-is-a-file";
        std::ofstream(blocker_) << "not a folder";
        oldScale_ = AppSettings::Current().UiScale;
        oldPicked_ = AppSettings::Current().UiScalePicked;
    }
    // The order matters. The config home must be writable again before Save, the old values must
    // be back so that they are what gets saved, and the blocking file goes last. This also runs
    // when an assert ends a test early.
    void TearDown() override {
        Writable();
        AppSettings::Current().UiScale = oldScale_;
        AppSettings::Current().UiScalePicked = oldPicked_;
        AppSettings::Current().Save();
        std::filesystem::remove(blocker_);
    }
    // Only the variable changes, so a test can switch between failing and working saves with the
    // same view model; the next save follows the new value.
    void Unwritable() { ::setenv("XDG_CONFIG_HOME", blocker_.c_str(), 1); }
    void Writable() { ::setenv("XDG_CONFIG_HOME", oldConfigHome_.c_str(), 1); }

    std::string oldConfigHome_;
    std::filesystem::path blocker_;
    double oldScale_ = 1;
    bool oldPicked_ = false;
};

TEST_F(UnwritableSettings, AFailedSaveIsToldOnceInTheStatusLineUntilASaveSucceeds) {
    Unwritable();
    ASSERT_FALSE(AppSettings::Current().Save().Written);  // the stand-in really cannot be written
    ShellViewModel vm;

    vm.SetUiScale(1.25);
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Settings are not being saved"))) << vm.Status().toStdString();
    EXPECT_TRUE(vm.Status().contains(QString::fromStdString(blocker_.string()))) << vm.Status().toStdString();

    // Each further change fails the same way; the line is not repeated over what was shown since.
    vm.SetStatus(QStringLiteral("Scanned 3 frames."));
    vm.SetUiScale(1.5);
    EXPECT_EQ(vm.Status(), QStringLiteral("Scanned 3 frames."));

    // A save that works again re-arms the telling for the next failure.
    Writable();
    vm.SetUiScale(1.75);
    // The successful save leaves this text alone because it is not the warning. Only a warning
    // still on the line is cleared, as the next test shows.
    EXPECT_EQ(vm.Status(), QStringLiteral("Scanned 3 frames."));
    Unwritable();
    vm.SetUiScale(2.0);
    EXPECT_TRUE(vm.Status().startsWith(QStringLiteral("Settings are not being saved"))) << vm.Status().toStdString();
}

// The warning stands for as long as saving fails: the first save that works takes it off the line.
TEST_F(UnwritableSettings, TheWarningGoesWhenSavingWorksAgain) {
    Unwritable();
    ShellViewModel vm;
    vm.SetUiScale(1.25);
    ASSERT_TRUE(vm.Status().startsWith(QStringLiteral("Settings are not being saved"))) << vm.Status().toStdString();

    Writable();
    vm.SetUiScale(1.5);
    // Proves that the save really happened before the empty status line is taken as its result.
    ASSERT_TRUE(std::filesystem::exists(AppSettings::FilePath()));
    EXPECT_EQ(vm.Status(), QString());
}

}  // namespace halvora::app

#include "ViewModelTests.moc"
