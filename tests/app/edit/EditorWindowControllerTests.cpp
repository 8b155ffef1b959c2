// The editor window's controller: the key map over keys, modifiers and text focus, the peek and
// the pan, the full-screen hint with a fake timer, the read-out's rich text, and the closing
// question with dialogs the test answers.
#include <gtest/gtest.h>
#include <QTextDocument>

#include <QPromise>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>
#include <QTest>

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>

#include "EditorFixtures.h"
#include "app/edit/EditorWindowController.h"

using namespace halvora::app;
using namespace halvora::app::testing;
using A = EditorKeyAction;
using K = EditorKey;

namespace {

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
// Qt::MetaModifier is the Windows key on Windows and, by Qt's default mapping, the Control key on
// macOS, where Qt::ControlModifier means Command. The rows with Cmd therefore expect Z, Y and F to
// be left alone, while F11 still toggles full screen.
constexpr Qt::KeyboardModifiers Cmd = Qt::MetaModifier;

// Each row is one call of EditorKeyMap with its expected action. Text focus blocks the plain keys,
// so F or S can be typed into a field, but F11 and Ctrl+Z still act there. Consumed differs from
// Unhandled: a backslash with nothing to compare is swallowed instead of being passed on.
TEST(EditorKeyMap, RulesOverKeysModifiersAndTextFocus) {
    EditorKeyState idle;
    // Both modes are set at once so that the Esc row proves the order: full screen is left first,
    // and cropping would be the answer of a map that tested it earlier. The same state shows that
    // C does nothing while presenting.
    EditorKeyState presentingCropping;
    presentingCropping.Presenting = true;
    presentingCropping.IsCropping = true;
    EditorKeyState cropping;
    cropping.IsCropping = true;
    EditorKeyState stamp;
    stamp.StampActive = true;
    EditorKeyState busy;
    busy.Busy = true;
    EditorKeyState comparable;
    comparable.CanCompare = true;
    // Copied from comparable so that CanCompare stays true. The Consumed result for a second
    // backslash press then comes from Peeking alone, as happens when a held key repeats.
    EditorKeyState peeking = comparable;
    peeking.Peeking = true;
    struct Case {
        K Key;
        Qt::KeyboardModifiers Mods;
        bool TextFocus;
        EditorKeyState State;
        A Expected;
    } cases[] = {
        {K::F11, None, true, idle, A::ToggleFullScreen},
        {K::F11, Cmd, false, idle, A::ToggleFullScreen},
        {K::F, None, false, idle, A::ToggleFullScreen},
        {K::F, None, true, idle, A::Unhandled},
        {K::F, Cmd, false, idle, A::Unhandled},
        {K::F, Ctrl, false, idle, A::Unhandled},
        {K::Esc, None, false, presentingCropping, A::LeaveFullScreen},
        {K::Esc, Shift, false, cropping, A::StopCropping},
        {K::Esc, None, false, idle, A::Unhandled},
        {K::C, None, false, idle, A::ToggleCropping},
        {K::C, None, false, busy, A::Unhandled},
        {K::C, None, false, presentingCropping, A::Unhandled},
        {K::R, None, false, idle, A::ToggleRotating},
        {K::S, None, true, idle, A::Unhandled},
        {K::S, None, false, idle, A::ToggleStamp},
        {K::BracketClose, None, false, stamp, A::GrowStamp},
        {K::BracketOpen, None, false, stamp, A::ShrinkStamp},
        {K::BracketOpen, None, false, idle, A::Unhandled},
        {K::Backslash, None, false, comparable, A::StartPeek},
        {K::Backslash, None, false, idle, A::Consumed},
        {K::Backslash, None, false, peeking, A::Consumed},
        {K::Backslash, Shift, false, comparable, A::Unhandled},
        {K::Backslash, None, true, comparable, A::Unhandled},
        {K::Z, Ctrl, false, idle, A::Undo},
        {K::Z, Ctrl | Qt::AltModifier, true, idle, A::Undo},
        {K::Z, Ctrl | Shift, false, idle, A::Redo},
        {K::Y, Ctrl, false, idle, A::Redo},
        {K::Y, Ctrl | Shift, false, idle, A::Redo},
        {K::Z, Cmd, false, idle, A::Unhandled},
        {K::Y, Cmd, false, idle, A::Unhandled},
        {K::Other, Ctrl, false, idle, A::Unhandled},
    };
    // The index counts from zero in table order, so "row 6" is Esc while presenting and cropping.
    // EXPECT_EQ lets the loop go on after a mismatch, and one run reports all wrong rows.
    // Inserting a row shifts the numbers of those after it.
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(EditorKeyMap(c.Key, c.Mods, c.TextFocus, c.State), c.Expected) << "row " << row;
        ++row;
    }
}

// The second argument is the scan code, which finds a key by its place when the layout puts
// another character there. Scan code 0 leaves the Qt key to decide alone, and Key_Z with 52 shows
// that letters still go by their Qt key.
TEST(EditorKeyMap, BracketAndBackslashKeysByQtKeyOrScancode) {
    EXPECT_EQ(EditorKeyOf(Qt::Key_BracketLeft, 0), K::BracketOpen);
    EXPECT_EQ(EditorKeyOf(Qt::Key_Udiaeresis, 34), K::BracketOpen);  // German layout: "ü" on that key
    EXPECT_EQ(EditorKeyOf(Qt::Key_Plus, 35), K::BracketClose);
    EXPECT_EQ(EditorKeyOf(Qt::Key_NumberSign, 51), K::Backslash);
    EXPECT_EQ(EditorKeyOf(Qt::Key_Less, 94), K::Backslash);
    EXPECT_EQ(EditorKeyOf(Qt::Key_A, 38), K::Other);
    EXPECT_EQ(EditorKeyOf(Qt::Key_Z, 52), K::Z);
}

// The three colours are passed in the order red, green, blue. A letter counts as a channel when it
// stands alone: the R before 0.5 is coloured, while those in "RGB" and "Red" are not, and X and Y
// stay plain. The angle brackets must come out as entities or the text block would read <1> as a
// tag.
TEST(EditorReadout, OnlyLoneChannelLettersAreColouredAndTheRestIsEscaped) {
    const QString rich = ReadoutRichText(QStringLiteral("X 12 Y 7 R 0.5 G <1> B 2 RGB Red"), QStringLiteral("#F06A6A"),
                                         QStringLiteral("#5FD06E"), QStringLiteral("#6A9BF5"));
    EXPECT_EQ(rich, QStringLiteral("<span style=\"white-space:pre-wrap\">"
                                   "X 12 Y 7 <span style=\"color:#F06A6A;font-weight:600\">R</span> 0.5 "
                                   "<span style=\"color:#5FD06E;font-weight:600\">G</span> &lt;1&gt; "
                                   "<span style=\"color:#6A9BF5;font-weight:600\">B</span> 2 RGB Red</span>"));
    // Empty text gives an empty string, not an empty pre-wrap span.
    EXPECT_EQ(ReadoutRichText(QString(), QString(), QString(), QString()), QString());
}

TEST(EditorReadout, TheReadoutKeepsItsSpacesAsTheTextBlockShowsThem) {
    // The read-out aligns its numbers with runs of spaces; the rich text must show them all, as
    // the text block's own document lays it out.
    const QString text = QStringLiteral("X  123  Y   45   \u00B7   shown  R 0.502 (128)  G 0.020 (  5)   \u00B7   linear  R 0.0123");
    QTextDocument shown;
    shown.setHtml(ReadoutRichText(text, QStringLiteral("#F06A6A"), QStringLiteral("#5FD06E"), QStringLiteral("#6A9BF5")));
    // Going through QTextDocument tests what is laid out, not just the markup. HTML normally
    // collapses runs of spaces, so without the pre-wrap style "X  123" would come back as "X 123"
    // and this comparison would fail.
    EXPECT_EQ(shown.toPlainText(), text);
}

// ---- The controller on a real editor -----------------------------------------------------------

struct FakeDialogs : IEditorDialogs {
    // Open questions, oldest first. A test reads the size to learn how many are waiting for an
    // answer, so the answering methods take the entry out.
    std::deque<std::shared_ptr<QPromise<bool>>> stops;
    std::deque<std::shared_ptr<QPromise<std::optional<EditorCloseChoice>>>> saves;
    std::optional<QString> lastProject;
    // Returns a future that is running but has no result, so the controller is left waiting until
    // the test calls AnswerStop. If the fake is destroyed with a question still open, QPromise
    // cancels that future.
    QFuture<bool> AskStopStep(const QString&) override {
        stops.push_back(std::make_shared<QPromise<bool>>());
        stops.back()->start();
        return stops.back()->future();
    }
    QFuture<std::optional<EditorCloseChoice>> AskSaveProject(const std::optional<QString>& project,
                                                             const QString&) override {
        lastProject = project;
        saves.push_back(std::make_shared<QPromise<std::optional<EditorCloseChoice>>>());
        saves.back()->start();
        return saves.back()->future();
    }
    // Answers the oldest question; nullopt stands for "Cancel". The entry is popped before
    // finish(), because a continuation may run inside that call and ask the next question, which
    // must find this one gone. The local pointer keeps the promise alive meanwhile. There must be
    // an open question, since front() on an empty deque is undefined.
    void AnswerSave(std::optional<EditorCloseChoice> choice) {
        auto p = saves.front();
        saves.pop_front();
        p->addResult(choice);
        p->finish();
    }
    void AnswerStop(bool stop) {
        auto p = stops.front();
        stops.pop_front();
        p->addResult(stop);
        p->finish();
    }
};

struct FakeSaver {
    // One entry for each save that was started, so an empty vector proves that nothing was saved.
    // A nullopt entry means that the controller passed no name.
    std::vector<std::optional<QString>> names;
    std::shared_ptr<QPromise<bool>> pending;
    // The returned function captures this, so the FakeSaver must stay in place and outlive the
    // controller that holds the function. Each call replaces pending, which means that Finish
    // answers the latest save.
    EditorWindowController::ProjectSaver Function() {
        return [this](const std::optional<QString>& name) {
            names.push_back(name);
            pending = std::make_shared<QPromise<bool>>();
            pending->start();
            return pending->future();
        };
    }
    // Needs a save that has been started, as pending is null before the first call. Passing false
    // plays a save that ran to its end but failed; it is not a cancelled future.
    void Finish(bool ok) {
        pending->addResult(ok);
        pending->finish();
    }
};

// The order of the members matters. The controller gets pointers to vm and dialogs and a function
// bound to saver, so these are built before it and destroyed after it; the two spies watch the
// controller and go first. For the same reason a Window must not be copied or moved.
struct Window {
    EditorViewModel vm{SourceOf(1, false)};
    FakeDialogs dialogs;
    FakeSaver saver;
    EditorWindowController controller{&vm, &dialogs, saver.Function()};
    QSignalSpy closeNow{&controller, &EditorWindowController::CloseNow};
    QSignalSpy saved{&controller, &EditorWindowController::ProjectSaved};
    Window() { controller.SetProjectNames(std::nullopt, QStringLiteral("M 42")); }
    // Brightness starts at 0.11, so 0.3 is a real change: it adds a history step and leaves
    // unsaved work for the closing question.
    void Change() { vm.SetBrightness(0.3); }
    // Runs the event loop briefly so that queued continuations and signals arrive. Waits that
    // depend on a worker thread use qWaitFor with a condition instead, because 10 ms promises
    // nothing about a worker.
    void Settle() { QTest::qWait(10); }
};

// "Copy picture" puts the finished picture on the clipboard of the editor's window (the bitmap is
// made on a worker) and tells its size; without a window there is no clipboard to use.
TEST(EditorCopy, ThePictureGoesToTheWindowsClipboardAndItsSizeIsTold) {
    Window w;
    // Emptied first, so that the null image checked below shows the failed copy wrote nothing,
    // whatever an earlier test or program had left there.
    QGuiApplication::clipboard()->clear();
    w.controller.copyPicture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm.Busy(); }, 20000));
    EXPECT_EQ(w.vm.Status(), QStringLiteral("The clipboard is not available."));
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());

    // Never shown: being watched is enough for the copy to find a clipboard.
    QWindow window;
    w.controller.watchWindow(&window);
    w.controller.copyPicture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm.Busy(); }, 20000));
    EXPECT_FALSE(w.vm.StatusIsError()) << w.vm.Status().toStdString();
    EXPECT_EQ(w.vm.Status(), QStringLiteral("Picture copied (64 × 48) - paste it into a post or a message."));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(64, 48));
    // The window is declared after w and is destroyed before it, so the controller is told to let
    // go while the window still exists.
    w.controller.watchWindow(nullptr);
}

TEST(EditorClosing, ACleanEditorClosesAtOnce) {
    Window w;
    EXPECT_TRUE(w.controller.requestClose());
    EXPECT_TRUE(w.dialogs.saves.empty());
}

// requestClose returns false while a question is open, and the outcome comes later as CloseNow.
// "Cancel" must also clear the waiting state, or the second request would ask nothing. After
// "discard" the changes are still in the view model, yet the next request has to return true, or
// the window could not get through its own close.
TEST(EditorClosing, CancelKeepsTheEditorOpenAndDiscardClosesWithoutSaving) {
    Window w;
    w.Change();
    EXPECT_FALSE(w.controller.requestClose());
    ASSERT_EQ(w.dialogs.saves.size(), 1u);
    w.dialogs.AnswerSave(std::nullopt);
    w.Settle();
    EXPECT_EQ(w.closeNow.count(), 0);
    EXPECT_FALSE(w.controller.requestClose());
    w.dialogs.AnswerSave(EditorCloseChoice{false, QString()});
    w.Settle();
    EXPECT_EQ(w.closeNow.count(), 1);
    EXPECT_EQ(w.saved.count(), 0);
    EXPECT_TRUE(w.saver.names.empty());
    EXPECT_TRUE(w.controller.requestClose());  // the close that follows asks nothing
}

// The save has two waits: first for the dialog's answer, then for the saver's future. CloseNow may
// come only after the second, and the name typed in the dialog must reach the saver unchanged.
TEST(EditorClosing, ASuccessfulSaveRaisesProjectSavedOnceAndClosesAndClosesWaitMeanwhile) {
    Window w;
    w.Change();
    EXPECT_FALSE(w.controller.requestClose());
    w.dialogs.AnswerSave(EditorCloseChoice{true, QStringLiteral("M42 Ha 2 h")});
    w.Settle();
    ASSERT_EQ(w.saver.names.size(), 1u);
    EXPECT_EQ(w.saver.names[0], QStringLiteral("M42 Ha 2 h"));
    // While the save runs, another close is refused and asks nothing.
    EXPECT_FALSE(w.controller.requestClose());
    EXPECT_TRUE(w.dialogs.saves.empty());
    w.saver.Finish(true);
    w.Settle();
    EXPECT_EQ(w.saved.count(), 1);
    EXPECT_EQ(w.closeNow.count(), 1);
}

TEST(EditorClosing, AFailedSaveKeepsTheEditorOpenAndTheNextCloseAsksAgain) {
    Window w;
    // With a project open, its name is handed to the dialog, and the name in the dialog's answer
    // is dropped: the saver gets nullopt.
    w.controller.SetProjectNames(QStringLiteral("M42"), QStringLiteral("M42"));
    w.Change();
    EXPECT_FALSE(w.controller.requestClose());
    EXPECT_EQ(w.dialogs.lastProject, QStringLiteral("M42"));
    w.dialogs.AnswerSave(EditorCloseChoice{true, QStringLiteral("ignored")});
    w.Settle();
    ASSERT_EQ(w.saver.names.size(), 1u);
    EXPECT_FALSE(w.saver.names[0]);  // saved into the open project
    w.saver.Finish(false);
    w.Settle();
    EXPECT_EQ(w.closeNow.count(), 0);
    EXPECT_EQ(w.saved.count(), 0);
    EXPECT_FALSE(w.controller.requestClose());
    EXPECT_EQ(w.dialogs.saves.size(), 1u);
}

TEST(EditorClosing, ClosingDuringAStepAsksToStopItThenAsksTheUsualQuestion) {
    Window w;
    w.Change();
    auto held = std::make_shared<QPromise<void>>();
    // The worker polls its stop token every 2 ms and has no other way out, so the editor stays
    // busy for as long as the test likes. Throwing CancelledError inside QtConcurrent::run stores
    // the exception in the future, which is how the view model learns that the step was stopped.
    w.vm.RunAsync(QStringLiteral("Removing the stars"), [held](const StepReports&, std::stop_token stop) {
        held->start();
        // The step ends when it is asked to stop.
        return QtConcurrent::run([held, stop] {
            while (!stop.stop_requested()) QThread::msleep(2);
            throw halvora::engine::CancelledError();
        });
    });
    ASSERT_TRUE(w.vm.Busy());
    EXPECT_FALSE(w.controller.requestClose());
    ASSERT_EQ(w.dialogs.stops.size(), 1u);
    // "Keep editing": nothing is stopped.
    w.dialogs.AnswerStop(false);
    w.Settle();
    EXPECT_TRUE(w.vm.Busy());
    EXPECT_EQ(w.closeNow.count(), 0);
    // The refused stop must leave no trace: a new request asks again and the step is still there
    // to be stopped.
    EXPECT_FALSE(w.controller.requestClose());
    w.dialogs.AnswerStop(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm.Busy(); }, 5000));
    w.Settle();
    // The unsaved work is offered as a project before the window goes.
    ASSERT_EQ(w.dialogs.saves.size(), 1u);
    w.dialogs.AnswerSave(EditorCloseChoice{false, QString()});
    w.Settle();
    EXPECT_EQ(w.closeNow.count(), 1);
}

TEST(EditorClosing, ClosingDuringAStepWithNothingUnsavedClosesAtOnce) {
    Window w;
    auto held = std::make_shared<QPromise<void>>();
    w.vm.RunAsync(QStringLiteral("Removing the stars"), [held](const StepReports&, std::stop_token stop) {
        held->start();
        return QtConcurrent::run([held, stop] {
            while (!stop.stop_requested()) QThread::msleep(2);
            throw halvora::engine::CancelledError();
        });
    });
    ASSERT_TRUE(w.vm.Busy());
    // No question: the window goes, and its closing cancels the step.
    EXPECT_TRUE(w.controller.requestClose());
    EXPECT_TRUE(w.dialogs.stops.empty());
    EXPECT_TRUE(w.dialogs.saves.empty());
    // Stands in for what the closing window does. The worker's loop ends only on a stop request,
    // so without this call it would run on after the test.
    w.vm.CancelStep();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.vm.Busy(); }, 5000));
}

// The Owner and Quit reasons return true even for a changed editor, so the questions have to be
// put beforehand by ConfirmQuit. It goes through the list in order, passes over the clean editor
// and asks b only once a is answered. A single "Cancel" makes its result false.
TEST(EditorClosing, OwnerClosesAndQuitsAskNothingButQuittingRunsEachChangedEditorsQuestionFirst) {
    Window a, b, clean;
    a.Change();
    b.Change();
    EXPECT_TRUE(a.controller.RequestClose(EditorWindowController::CloseReason::Owner));
    EXPECT_TRUE(a.controller.RequestClose(EditorWindowController::CloseReason::Quit));
    EXPECT_TRUE(a.dialogs.saves.empty());

    QFuture<bool> quit = EditorWindowController::ConfirmQuit({&a.controller, &clean.controller, &b.controller});
    ASSERT_EQ(a.dialogs.saves.size(), 1u);
    EXPECT_TRUE(b.dialogs.saves.empty());  // one question at a time
    a.dialogs.AnswerSave(EditorCloseChoice{false, QString()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.dialogs.saves.size() == 1; }, 2000));
    b.dialogs.AnswerSave(std::nullopt);  // "Cancel" stops the quit
    ASSERT_TRUE(QTest::qWaitFor([&] { return quit.isFinished(); }, 2000));
    EXPECT_FALSE(quit.result());
}

TEST(EditorClosing, QuittingTheApplicationAsksTheOpenEditorsInTurnAndACancelStopsIt) {
    Window a, b;
    a.Change();
    b.Change();
    // Open() is shared by the whole process, so this also checks that the controllers of earlier
    // tests have left the list. A leftover one could be asked as well and upset the order below.
    ASSERT_EQ(EditorWindowController::Open().size(), 2u);
    // What QCoreApplication::quit() sends while the event loop runs.
    const auto quit = [] {
        // sendEvent delivers the event before it returns, so the first question can be checked
        // without running the event loop, and the event may live on the stack.
        QEvent event(QEvent::Quit);
        return QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    };
    quit();
    ASSERT_EQ(a.dialogs.saves.size(), 1u);
    EXPECT_TRUE(b.dialogs.saves.empty());
    quit();  // asked again meanwhile: still the one question
    EXPECT_EQ(a.dialogs.saves.size(), 1u);
    a.dialogs.AnswerSave(EditorCloseChoice{false, QString()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.dialogs.saves.size() == 1; }, 2000));
    b.dialogs.AnswerSave(std::nullopt);
    QTest::qWait(20);
    // The cancel on b stops the quit but does not undo the answer for a, which was discarded and
    // closes.
    EXPECT_EQ(a.closeNow.count(), 1);
    EXPECT_EQ(b.closeNow.count(), 0);
}

TEST(EditorFullScreen, TheHintLastsItsFullTimeAfterAQuickReentry) {
    EditorViewModel vm(SourceOf(1, false));
    FakeDialogs dialogs;
    EditorWindowController c(&vm, &dialogs, {});
    std::deque<std::function<void()>> timers;
    // Collects the callbacks instead of waiting, so the test decides when each delay ends.
    // Entering full screen twice leaves two in the queue, the first belonging to an entry that is
    // already over.
    c.SetDelay([&](int ms, std::function<void()> then) {
        EXPECT_EQ(ms, 2500);
        timers.push_back(std::move(then));
    });
    // The stamp is switched on first to show that entering full screen turns it off.
    vm.SetStampActive(true);
    c.setFullScreen(true);
    EXPECT_TRUE(vm.Presenting());
    EXPECT_FALSE(vm.StampActive());
    EXPECT_TRUE(c.HintVisible());
    c.setFullScreen(false);
    EXPECT_FALSE(c.HintVisible());
    c.setFullScreen(true);
    EXPECT_TRUE(c.HintVisible());
    timers.front()();  // the first entry's 2.5 s end
    timers.pop_front();
    // The first callback is out of date and must not hide the hint of the second entry. If it did,
    // the hint would vanish early, for example after 0.5 s when the user came back 2 s after first
    // entering.
    EXPECT_TRUE(c.HintVisible());
    timers.front()();
    EXPECT_FALSE(c.HintVisible());
    EXPECT_TRUE(vm.Presenting());
}

// keyPressed returns whether the key was used. C and then F put cropping under full screen, so the
// first Esc ends full screen, the second ends cropping, and the third returns false and is left to
// others.
TEST(EditorKeys, EscLeavesOneModeAtATimeAndTheBackslashPeeks) {
    EditorViewModel vm(SourceOf(1, false));
    FakeDialogs dialogs;
    EditorWindowController c(&vm, &dialogs, {});
    EXPECT_TRUE(c.keyPressed(Qt::Key_C, 0, Qt::NoModifier, false));
    EXPECT_TRUE(vm.IsCropping());
    EXPECT_TRUE(c.keyPressed(Qt::Key_F, 0, Qt::NoModifier, false));
    EXPECT_TRUE(vm.Presenting());
    EXPECT_TRUE(c.keyPressed(Qt::Key_Escape, 0, Qt::NoModifier, false));
    EXPECT_FALSE(vm.Presenting());
    EXPECT_TRUE(vm.IsCropping());
    EXPECT_TRUE(c.keyPressed(Qt::Key_Escape, 0, Qt::NoModifier, false));
    EXPECT_FALSE(vm.IsCropping());
    EXPECT_FALSE(c.keyPressed(Qt::Key_Escape, 0, Qt::NoModifier, false));

    // "Before" on by a click, then a peek: the release ends the comparison.
    ASSERT_TRUE(vm.CanCompare());
    vm.SetComparingOriginal(true);
    // A Qt key of 0 with scan code 51 is recognised as the backslash by its place alone; the
    // release must be matched in the same way, or the peek would stay on.
    EXPECT_TRUE(c.keyPressed(0, 51, Qt::NoModifier, false));
    EXPECT_TRUE(c.Peeking());
    EXPECT_TRUE(c.keyReleased(0, 51));
    EXPECT_FALSE(vm.ComparingOriginal());
    EXPECT_FALSE(c.Peeking());

    // Space pans only in stamp mode; the release always ends a pan.
    EXPECT_FALSE(c.spacePressed(false));
    vm.SetStampActive(true);
    EXPECT_TRUE(c.spacePressed(false));
    EXPECT_TRUE(c.PanHeld());
    // The stamp is switched off while Space is still down. The release has to end the pan even so,
    // or PanHeld would stay true with no key held.
    vm.SetStampActive(false);
    EXPECT_TRUE(c.spaceReleased());
    EXPECT_FALSE(c.PanHeld());
    vm.SetStampActive(true);
    vm.SetStampRadius(20);
    EXPECT_TRUE(c.keyPressed(Qt::Key_BracketRight, 35, Qt::NoModifier, false));
    // One press of the closing bracket takes the radius from 20 to 24.
    EXPECT_EQ(vm.StampRadius(), 24);
}

}  // namespace

TEST(EditorNavigation, TabsLayersAndCurveButtonsFollowTheEditor) {
    Window w;
    // An index past the end is brought back to the last tab, here from 7 to 2, in the view model
    // and in the controller alike.
    w.controller.showInspectorTab(7);
    EXPECT_EQ(w.vm.InspectorTab(), 2);
    EXPECT_EQ(w.controller.TabShown(), 2);
    w.controller.showInspectorTab(1);
    w.controller.showInspectorTab(1);  // clicked again: stays shown
    EXPECT_EQ(w.controller.TabShown(), 1);

    // No stars layer: "Stars" leaves the picture layer checked.
    ASSERT_FALSE(w.vm.HasStars());
    w.controller.showLayer(1);
    EXPECT_TRUE(w.controller.PictureLayerChecked());
    EXPECT_FALSE(w.controller.StarsLayerChecked());

    // A bent red curve marks the red button while another channel shows.
    w.controller.showCurveChannel(1);
    // SetCurrentCurve changes the curve of the channel that is showing, so red must be chosen
    // first. The middle point turns 0.4 into 0.6, off the straight line, which is what earns the
    // red label its dot once green is shown.
    w.vm.SetCurrentCurve(ToneCurveValue(halvora::engine::edit::ToneCurve::Create({{0, 0}, {0.4, 0.6}, {1, 1}})));
    w.controller.showCurveChannel(2);
    EXPECT_EQ(w.controller.CurveShown(), 2);
    EXPECT_EQ(w.controller.CurveTexts(), (QStringList{"RGB", "R \u2022", "G", "B"}));
    w.controller.showCurveChannel(1);
    EXPECT_EQ(w.controller.CurveTexts(), (QStringList{"RGB", "R", "G", "B"}));
    // Resets the channel on show, still red. The label has no dot at this point anyway, so the
    // test moves to channel 0, where a curve that was still bent would show one.
    w.controller.resetCurve();
    w.controller.showCurveChannel(0);
    EXPECT_EQ(w.controller.CurveTexts(), (QStringList{"RGB", "R", "G", "B"}));
}

// The history holds the opened picture at 0 and the brightness step at 1. The signal must follow a
// real move: goTo(1) while on step 1 and an undo at the start raise nothing, while the undo to
// 0.11 and the return to 0.3 raise it once each.
TEST(EditorNavigation, UndoAndHistoryClicksShowTheLayerOnlyWhenTheStepChanged) {
    Window w;
    w.vm.SetBrightness(0.3);
    int shown = 0;
    QObject::connect(&w.controller, &EditorWindowController::NavigationChanged, [&] { ++shown; });
    w.controller.goTo(1);  // the step on screen: nothing changes
    EXPECT_EQ(shown, 0);
    w.controller.undo();
    EXPECT_DOUBLE_EQ(w.vm.Brightness(), 0.11);
    EXPECT_EQ(shown, 1);
    w.controller.undo();  // nothing left to undo
    EXPECT_EQ(shown, 1);
    w.controller.goTo(1);
    EXPECT_DOUBLE_EQ(w.vm.Brightness(), 0.3);
    EXPECT_EQ(shown, 2);
}

TEST(EditorNavigation, TheHistoryGoesToItsTopAfterANewStepButNotAfterAnUndo) {
    Window w;
    QSignalSpy top(&w.controller, &EditorWindowController::HistoryAtTop);
    w.vm.SetBrightness(0.3);
    // Asks for at least one signal, as one new step may raise it more than once. The spy is then
    // cleared so that the undo and the redo are counted from zero.
    EXPECT_GE(top.count(), 1);
    top.clear();
    w.controller.undo();
    EXPECT_EQ(top.count(), 0);
    w.controller.redo();
    EXPECT_EQ(top.count(), 1);
}
