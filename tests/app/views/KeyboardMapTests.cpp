// The main window's keyboard map: every rule and main shortcut per kind of focused control as a
// table, the folder picker's keys, frame stepping, and real key events reaching the window's
// filter before a focused text field.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/views/MainWindowFixture.h"
#include "shell/App.h"
#include "shell/Command.h"
#include "support/QtTestMain.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/PanelsViewModel.h"
#include "views/KeyboardMap.h"
#include "views/MainKeys.h"

namespace halvora::app::views {
namespace {

using A = KeyAction;
// These are plain ints, as in the table's modifier column, so they can be combined with | as in
// kCtrl | kPad.
constexpr int kNone = Qt::NoModifier, kCtrl = Qt::ControlModifier, kShift = Qt::ShiftModifier,
              kAlt = Qt::AltModifier, kPad = Qt::KeypadModifier;

// The last value says whether the control lies in the folder picker's list. It is false here, and
// the picker test sets it by hand where it matters.
KeySource Src(SourceKind kind, const char* name = "") { return {kind, QString::fromLatin1(name), false}; }
const KeySource kPlain = Src(SourceKind::Other);
const KeySource kText = Src(SourceKind::TextBox);
const KeySource kButton = Src(SourceKind::Button);
const KeySource kCombo = Src(SourceKind::ComboBox);
const KeySource kComboItem = Src(SourceKind::ComboItem);
const KeySource kSlider = Src(SourceKind::Slider);
// This has the same kind as kText and differs by name alone: plain Enter scans from the folder box
// but is passed on from any other text box in the tables.
const KeySource kFolderBox = Src(SourceKind::TextBox, "FolderBox");
const KeySource kRailSearch = Src(SourceKind::TextBox, "RailSearchBox");

// One line of a table: a key with its modifiers, pressed in a given window state on a given
// control, and the whole decision expected for it.
struct Row {
    const char* What;
    int Key;
    int Modifiers;
    KeyState State;
    KeySource Source;
    KeyDecision Expected;
};

// The true marks the key as used up, so it does not go on to the focused control. The argument
// counts for actions that need a number, such as a step or a view index, and stays 0 for the
// others.
KeyDecision Do(A action, int argument = 0) { return {action, true, argument}; }
// No action, yet the key is used up: nothing happens and the focused control does not see it
// either.
const KeyDecision kSwallowed{A::None, true, 0};
// The default decision leaves the key alone, so the focused control gets it. Keep this apart from
// kSwallowed, since both do nothing in the window itself.
const KeyDecision kPassed{};

// Starts from the default state, which the tables rely on: a view model is there, the single view
// (mode 0) is on and no overlay is open. The setter is a plain function pointer, so the lambdas
// passed in cannot capture anything.
KeyState With(void (*set)(KeyState&)) {
    KeyState s;
    set(s);
    return s;
}

// DecideKey gets all it needs as arguments, so no window or event loop is needed here. EXPECT lets
// the remaining rows run after a failure, and the row's text tells which one failed.
void Check(const std::vector<Row>& rows) {
    for (const Row& r : rows)
        EXPECT_EQ(DecideKey(r.Key, r.Modifiers, r.State, r.Source), r.Expected) << r.What;
}

TEST(KeyboardMapTest, OverlaysTakeTheirKeysTopmostFirst) {
    const KeyState none;
    const KeyState stack = With([](KeyState& s) { s.StackVisible = true; });
    // A running stack keeps the dialog open, so both flags are set. Escape then turns from closing
    // into cancelling, and Enter is used up so that a second run cannot start.
    const KeyState stacking = With([](KeyState& s) { s.StackVisible = s.IsStacking = true; });
    const KeyState about = With([](KeyState& s) { s.AboutVisible = true; });
    // With two overlays open, one Escape closes just one of them, so the order in which DecideKey
    // asks about the flags matters.
    const KeyState aboutCrash = With([](KeyState& s) { s.AboutVisible = s.CrashVisible = true; });
    const KeyState guide = With([](KeyState& s) { s.GuideVisible = true; });
    const KeyState crash = With([](KeyState& s) { s.CrashVisible = true; });
    const KeyState welcome = With([](KeyState& s) { s.WelcomeVisible = true; });
    // The feature page lies inside the welcome card, so its flag comes on top of the card's and
    // has to be looked at first.
    const KeyState feature = With([](KeyState& s) { s.WelcomeVisible = s.WelcomeFeature = true; });
    const KeyState move = With([](KeyState& s) { s.MoveVisible = true; });
    const KeyState screening = With([](KeyState& s) { s.ScreeningVisible = true; });
    // The name prompt is opened from the screening card, which stays visible beneath it; Escape
    // must leave the prompt without closing the card.
    const KeyState naming = With([](KeyState& s) { s.ScreeningVisible = s.ProfileNameVisible = true; });
    const KeyState account = With([](KeyState& s) { s.AccountVisible = true; });
    const KeyState noModel = With([](KeyState& s) { s.HasViewModel = false; });
    // Overlays treat foreign keys in three ways, and F5 shows them: the stack and about dialogs
    // use it up, the crash report and account card pass it to the control, and the welcome card
    // lets it through to the main shortcuts, where it scans. Ctrl+, differs again: it opens the
    // settings over the account card but not over a crash report. A new overlay needs a row for
    // each of these choices.
    Check({
        {"no view model", Qt::Key_Escape, kNone, noModel, kPlain, kPassed},
        {"stack dialog: Escape closes", Qt::Key_Escape, kNone, stack, kPlain, Do(A::CloseStack)},
        {"stack dialog: Escape cancels a running stack", Qt::Key_Escape, kNone, stacking, kPlain, Do(A::CancelStack)},
        {"stack dialog: W approves nothing and goes nowhere", Qt::Key_W, kNone, stack, kPlain, kSwallowed},
        {"stack dialog: F5 scans nothing", Qt::Key_F5, kNone, stack, kPlain, kSwallowed},
        {"stack dialog: Enter stacks", Qt::Key_Return, kNone, stack, kPlain, Do(A::RunStack)},
        {"stack dialog: keypad Enter stacks", Qt::Key_Enter, kPad, stack, kPlain, Do(A::RunStack)},
        {"stack dialog: Enter on a tick box stacks", Qt::Key_Return, kNone, stack, Src(SourceKind::CheckBox), Do(A::RunStack)},
        {"stack dialog: Enter on a button presses it", Qt::Key_Return, kNone, stack, kButton, kPassed},
        {"stack dialog: Enter while stacking does nothing", Qt::Key_Return, kNone, stacking, kPlain, kSwallowed},
        {"stack dialog: Ctrl+Enter scans nothing", Qt::Key_Return, kCtrl, stack, kPlain, kSwallowed},
        {"stack dialog: Tab moves in it", Qt::Key_Tab, kNone, stack, kButton, kPassed},
        {"stack dialog: Shift+Tab moves back", Qt::Key_Backtab, kShift, stack, kButton, kPassed},
        {"stack dialog: Space presses or ticks", Qt::Key_Space, kNone, stack, Src(SourceKind::CheckBox), kPassed},
        {"stack dialog: Down in its list", Qt::Key_Down, kNone, stack, kPlain, kPassed},
        {"stack dialog: Right steps no frame", Qt::Key_Right, kNone, stack, kPlain, kPassed},
        {"about: Escape", Qt::Key_Escape, kNone, about, kPlain, Do(A::CloseAbout)},
        {"about: other keys used up", Qt::Key_F5, kNone, about, kPlain, kSwallowed},
        {"about and crash: Escape closes the crash report first", Qt::Key_Escape, kNone, aboutCrash, kPlain,
         Do(A::CloseCrash)},
        {"guide: Escape", Qt::Key_Escape, kNone, guide, kPlain, Do(A::CloseGuide)},
        {"guide: F1 again closes", Qt::Key_F1, kNone, guide, kPlain, Do(A::CloseGuide)},
        {"guide: W reaches the control", Qt::Key_W, kNone, guide, kPlain, kPassed},
        {"F1 opens the guide", Qt::Key_F1, kNone, none, kPlain, Do(A::OpenGuide)},
        {"Ctrl+, while typing in the folder box", Qt::Key_Comma, kCtrl, none, kFolderBox, Do(A::OpenSettings)},
        {"crash: Ctrl+, does nothing here", Qt::Key_Comma, kCtrl, crash, kPlain, kPassed},
        {"crash: Escape", Qt::Key_Escape, kNone, crash, kPlain, Do(A::CloseCrash)},
        {"crash: F5 scans nothing", Qt::Key_F5, kNone, crash, kPlain, kPassed},
        {"welcome: Escape dismisses", Qt::Key_Escape, kNone, welcome, kPlain, Do(A::DismissWelcome)},
        {"welcome: Escape closes the feature first", Qt::Key_Escape, kNone, feature, kPlain,
         Do(A::CloseWelcomeFeature)},
        {"welcome: other keys go on", Qt::Key_F5, kNone, welcome, kPlain, Do(A::Analyse)},
        {"move: Escape", Qt::Key_Escape, kNone, move, kPlain, Do(A::CancelMove)},
        {"move: W reaches the control", Qt::Key_W, kNone, move, kPlain, kPassed},
        {"screening: Escape", Qt::Key_Escape, kNone, screening, kPlain, Do(A::CloseScreening)},
        {"screening: Ctrl+3 reaches the control", Qt::Key_3, kCtrl, screening, kPlain, kPassed},
        {"profile name: Escape", Qt::Key_Escape, kNone, naming, kText, Do(A::CancelSaveProfile)},
        {"profile name: Enter", Qt::Key_Return, kNone, naming, kText, Do(A::ConfirmSaveProfile)},
        {"profile name: keypad Enter", Qt::Key_Enter, kPad, naming, kText, Do(A::ConfirmSaveProfile)},
        {"account: Escape", Qt::Key_Escape, kNone, account, kPlain, Do(A::CloseAccount)},
        {"account: W reaches the control", Qt::Key_W, kNone, account, kPlain, kPassed},
        {"account: typing in its token field", Qt::Key_A, kNone, account, kText, kPassed},
        {"account: F1 opens no guide", Qt::Key_F1, kNone, account, kPlain, kPassed},
        {"account: F5 scans nothing", Qt::Key_F5, kNone, account, kPlain, kPassed},
        {"account: Ctrl+, still opens the settings", Qt::Key_Comma, kCtrl, account, kPlain, Do(A::OpenSettings)},
    });
}

// The confirmation has no key of its own: with it over the screening card Escape does not close
// the card but goes on to the shortcuts, and the other keys keep their usual meaning.
TEST(KeyboardMapTest, TheConfirmationHasNoKeyOfItsOwn) {
    const KeyState confirm = With([](KeyState& s) { s.ConfirmVisible = true; });
    // With the screening card alone Escape gives CloseScreening, so this pair shows that the
    // confirmation switches off the card's own rule.
    const KeyState screeningConfirm = With([](KeyState& s) { s.ScreeningVisible = s.ConfirmVisible = true; });
    // Playback is the third flag because the main shortcuts themselves choose by it: Escape stops
    // playback if it runs and otherwise cancels a scan.
    const KeyState playingConfirm =
        With([](KeyState& s) { s.ScreeningVisible = s.ConfirmVisible = s.Playing = true; });
    Check({
        {"over the screening card Escape cancels a scan", Qt::Key_Escape, kNone, screeningConfirm, kPlain,
         Do(A::Cancel)},
        {"or stops playback", Qt::Key_Escape, kNone, playingConfirm, kPlain, Do(A::StopPlayback)},
        {"alone, Escape cancels a scan", Qt::Key_Escape, kNone, confirm, kPlain, Do(A::Cancel)},
        {"W approves", Qt::Key_W, kNone, confirm, kPlain, Do(A::Approve)},
        {"Ctrl+1", Qt::Key_1, kCtrl, confirm, kPlain, Do(A::SetView, 0)},
        {"F5", Qt::Key_F5, kNone, confirm, kPlain, Do(A::Analyse)},
        {"F1 opens the guide", Qt::Key_F1, kNone, confirm, kPlain, Do(A::OpenGuide)},
        {"a crash report over it takes Escape", Qt::Key_Escape, kNone,
         With([](KeyState& s) { s.ConfirmVisible = s.CrashVisible = true; }), kPlain, Do(A::CloseCrash)},
    });
}

TEST(KeyboardMapTest, FolderPickerKeys) {
    // Two states are needed because Enter adds folders only when something is selected; without a
    // selection it is passed on.
    const KeyState picker = With([](KeyState& s) { s.FolderPickerVisible = true; });
    const KeyState picked = With([](KeyState& s) { s.FolderPickerVisible = s.PickerHasSelection = true; });
    // A copy of a plain source with the list flag set stands for a row of the folder list, where
    // Space ticks the folder.
    KeySource inList = Src(SourceKind::Other);
    inList.InFolderPickerList = true;
    // A check box inside the list handles Space by itself. If the window toggled it too, the tick
    // would change twice and end where it began.
    KeySource tick = Src(SourceKind::CheckBox);
    tick.InFolderPickerList = true;
    // The filter is recognised by its name, as Down leads from it into the list while other places
    // keep Down for themselves.
    const KeySource filter = Src(SourceKind::TextBox, "FolderPickerFilter");
    // The first row uses the state with a selection on purpose: both Enter rules could apply, and
    // the focused button wins over adding the folders. The last two rows show that main shortcuts
    // stay off while the picker is open, even those that work from a text box.
    Check({
        {"Enter on a button presses it", Qt::Key_Return, kNone, picked, kButton, Do(A::PickerPressButton)},
        {"Enter with a selection adds", Qt::Key_Return, kNone, picked, inList, Do(A::PickerAccept)},
        {"Enter without one", Qt::Key_Return, kNone, picker, inList, kPassed},
        {"Escape cancels", Qt::Key_Escape, kNone, picker, filter, Do(A::PickerCancel)},
        {"Space in the list ticks", Qt::Key_Space, kNone, picker, inList, Do(A::PickerToggleChecked)},
        {"Space on a check box is the box's", Qt::Key_Space, kNone, picker, tick, kPassed},
        {"Space elsewhere", Qt::Key_Space, kNone, picker, kPlain, kPassed},
        {"Down in the filter goes to the list", Qt::Key_Down, kNone, picker, filter, Do(A::FocusFolderList)},
        {"Down in the list is the list's", Qt::Key_Down, kNone, picker, inList, kPassed},
        {"no main shortcut behind it", Qt::Key_F5, kNone, picker, kPlain, kPassed},
        {"W stays a letter", Qt::Key_W, kNone, picker, filter, kPassed},
    });
}

TEST(KeyboardMapTest, NightReportAndRailSearch) {
    // Mode 3 is the night report, the view that Ctrl+4 opens. No frame is chosen in this state, so
    // Enter is used up, yet Left and Right still step.
    const KeyState report = With([](KeyState& s) { s.ViewMode = 3; });
    const KeyState reportFrame = With([](KeyState& s) {
        s.ViewMode = 3;
        s.HasReportFrame = true;
    });
    // The flag says that the search holds text. Without it Escape in the same box falls through to
    // the main rule and cancels a scan.
    const KeyState search = With([](KeyState& s) { s.HasRailSearch = true; });
    // The report's own keys come before the main shortcuts but give way to controls that need
    // them: arrows in a text or combo box stay there. Enter is the report's only without Ctrl, so
    // Ctrl+Enter still reaches the scan shortcut.
    Check({
        {"Enter opens the report's frame", Qt::Key_Return, kNone, reportFrame, kPlain, Do(A::OpenReportFrame)},
        {"Enter without one is used up", Qt::Key_Return, kNone, report, kPlain, kSwallowed},
        {"Left steps the report", Qt::Key_Left, kNone, report, kButton, Do(A::StepReportFrame, -1)},
        {"Right steps the report", Qt::Key_Right, kNone, report, kPlain, Do(A::StepReportFrame, +1)},
        {"Left in a text box is the box's", Qt::Key_Left, kNone, report, kText, kPassed},
        {"Right in a combo box is the box's", Qt::Key_Right, kNone, report, kCombo, kPassed},
        {"Ctrl+Enter in a text box still scans", Qt::Key_Return, kCtrl, report, kText, Do(A::Analyse)},
        {"Escape clears the rail search", Qt::Key_Escape, kNone, search, kRailSearch, Do(A::ClearRailSearch)},
        {"Escape in the empty search cancels", Qt::Key_Escape, kNone, KeyState{}, kRailSearch, Do(A::Cancel)},
        {"Enter in the rail search does nothing special", Qt::Key_Return, kNone, search, kRailSearch, kPassed},
    });
}

TEST(KeyboardMapTest, MainShortcutsPerKindOfFocusedControl) {
    const KeyState none;
    const KeyState playing = With([](KeyState& s) { s.Playing = true; });
    // Playing is set as well, so both stop rules fit; the rows for Escape and Space expect the
    // blink to be stopped, which means it is asked about first.
    const KeyState blinking = With([](KeyState& s) { s.StackBlinking = s.Playing = true; });
    // Up and Down move by a whole line of the sheet, so the step is the column count: with 5
    // columns Up gives -5 and Down +5.
    const KeyState sheet = With([](KeyState& s) {
        s.ViewMode = 1;
        s.SheetColumns = 5;
    });
    const KeyState table = With([](KeyState& s) { s.ViewMode = 2; });
    // With a stack on screen B starts the blink, while W is passed on and approves nothing.
    const KeyState stackShown = With([](KeyState& s) { s.StackShown = true; });
    // Keys that type something (letters, brackets, Space, arrows) are left to a text box, while
    // F5, Escape and the Ctrl shortcuts work during typing. A button gives up arrows and letters
    // but keeps Space, which presses it. Ctrl with a digit asks for the view one below it, so
    // Ctrl+9 gives 8, and Ctrl+0 is passed on since it would give -1. The keypad flag must not
    // spoil the match. Shift changes the meaning of F5 and Ctrl+O but not of W.
    Check({
        {"Enter in the folder box scans", Qt::Key_Return, kNone, none, kFolderBox, Do(A::Analyse)},
        {"Ctrl+Enter scans from anywhere", Qt::Key_Enter, kCtrl, none, kButton, Do(A::Analyse)},
        {"plain Enter elsewhere", Qt::Key_Return, kNone, none, kText, kPassed},
        {"Escape cancels a scan", Qt::Key_Escape, kNone, none, kText, Do(A::Cancel)},
        {"Escape stops playback", Qt::Key_Escape, kNone, playing, kPlain, Do(A::StopPlayback)},
        {"Escape stops the blink", Qt::Key_Escape, kNone, blinking, kPlain, Do(A::StopStackBlink)},
        {"Space plays", Qt::Key_Space, kNone, none, kPlain, Do(A::StartPlayback)},
        {"Space stops", Qt::Key_Space, kNone, playing, kPlain, Do(A::StopPlayback)},
        {"Space stops the blink", Qt::Key_Space, kNone, blinking, kPlain, Do(A::StopStackBlink)},
        {"Space on a button is the button's", Qt::Key_Space, kNone, none, kButton, kPassed},
        {"Space on a slider", Qt::Key_Space, kNone, none, kSlider, kPassed},
        {"Space in a combo popup", Qt::Key_Space, kNone, none, kComboItem, kPassed},
        {"Space outside the single view", Qt::Key_Space, kNone, table, kPlain, kPassed},
        {"Left steps back", Qt::Key_Left, kNone, none, kButton, Do(A::Step, -1)},
        {"Right steps on", Qt::Key_Right, kNone, none, kPlain, Do(A::Step, +1)},
        {"Left in a text box", Qt::Key_Left, kNone, none, kText, kPassed},
        {"Right on a slider", Qt::Key_Right, kNone, none, kSlider, kPassed},
        {"Up in the sheet goes one line up", Qt::Key_Up, kNone, sheet, kPlain, Do(A::Step, -5)},
        {"Down in the sheet goes one line down", Qt::Key_Down, kNone, sheet, kButton, Do(A::Step, 5)},
        {"Up in the single view is the list's", Qt::Key_Up, kNone, none, kPlain, kPassed},
        {"Down in the sheet on a combo box", Qt::Key_Down, kNone, sheet, kCombo, kPassed},
        {"Ctrl+1", Qt::Key_1, kCtrl, none, kPlain, Do(A::SetView, 0)},
        {"Ctrl+4 while typing", Qt::Key_4, kCtrl, none, kText, Do(A::SetView, 3)},
        {"Ctrl+9 on the keypad", Qt::Key_9, kCtrl | kPad, none, kPlain, Do(A::SetView, 8)},
        {"a digit alone", Qt::Key_2, kNone, none, kPlain, kPassed},
        {"Ctrl+0", Qt::Key_0, kCtrl, none, kPlain, kPassed},
        {"A", Qt::Key_A, kNone, none, kPlain, Do(A::Step, -1)},
        {"K", Qt::Key_K, kNone, none, kButton, Do(A::Step, -1)},
        {"D", Qt::Key_D, kNone, none, kPlain, Do(A::Step, +1)},
        {"J typed", Qt::Key_J, kNone, none, kText, kPassed},
        {"Ctrl+D", Qt::Key_D, kCtrl, none, kPlain, kPassed},
        {"B with a stack", Qt::Key_B, kNone, stackShown, kPlain, Do(A::ToggleStackBlink)},
        {"B without one", Qt::Key_B, kNone, none, kPlain, kPassed},
        {"Ctrl+O", Qt::Key_O, kCtrl, none, kText, Do(A::Browse)},
        {"Ctrl+Shift+O", Qt::Key_O, kCtrl | kShift, none, kPlain, Do(A::OpenFile)},
        {"O alone", Qt::Key_O, kNone, none, kPlain, kPassed},
        {"W approves", Qt::Key_W, kNone, none, kPlain, Do(A::Approve)},
        {"Shift+W approves", Qt::Key_W, kShift, none, kButton, Do(A::Approve)},
        {"P approves", Qt::Key_P, kNone, none, kPlain, Do(A::Approve)},
        {"S rejects", Qt::Key_S, kNone, none, kPlain, Do(A::Reject)},
        {"X rejects", Qt::Key_X, kNone, none, kPlain, Do(A::Reject)},
        {"Q clears", Qt::Key_Q, kNone, none, kPlain, Do(A::ClearVerdict)},
        {"U clears", Qt::Key_U, kNone, none, kPlain, Do(A::ClearVerdict)},
        {"W typed", Qt::Key_W, kNone, none, kText, kPassed},
        {"Alt+S", Qt::Key_S, kAlt, none, kPlain, kPassed},
        {"W over a stack", Qt::Key_W, kNone, stackShown, kPlain, kPassed},
        {"F5 scans", Qt::Key_F5, kNone, none, kText, Do(A::Analyse)},
        {"Shift+F5 scans again", Qt::Key_F5, kShift, none, kPlain, Do(A::Rescan)},
        {"[ folds the rail", Qt::Key_BracketLeft, kNone, none, kPlain, Do(A::ToggleRail)},
        {"] folds the inspector", Qt::Key_BracketRight, kNone, none, kButton, Do(A::ToggleInspector)},
        {"[ typed", Qt::Key_BracketLeft, kNone, none, kText, kPassed},
        {"Ctrl+[", Qt::Key_BracketLeft, kCtrl, none, kPlain, kPassed},
        {"any other key", Qt::Key_Z, kNone, none, kPlain, kPassed},
    });
}

// A step that runs past either end stops at that end, so holding a key down cannot jump from the
// last frame to the first.
TEST(KeyboardMapTest, StepTargetsNeverWrap) {
    struct Case {
        // Selected is the current index, with -1 for no selection. The result is an index too, and
        // -1 when the list is empty.
        int Selected, Count, Delta, Expected;
    };
    // Without a selection a forward step starts at 0, and a backward or zero step at the last
    // frame, 4 of 5. From 1 a step of -5 would reach -4 and is held at 0; from 4 a step of 1 would
    // reach 5 and is held at 4. The last case has an index past the end, 9 of 5: it counts as no
    // selection and gives 0, where holding it to the range would give 4.
    for (const Case& c : std::vector<Case>{{-1, 0, 1, -1},
                                           {-1, 5, -1, 4},
                                           {-1, 5, 1, 0},
                                           {-1, 5, 0, 4},
                                           {2, 5, 1, 3},
                                           {4, 5, 1, 4},
                                           {0, 5, -1, 0},
                                           {1, 5, -5, 0},
                                           {1, 12, 5, 6},
                                           {9, 5, 1, 0}})
        EXPECT_EQ(StepTarget(c.Selected, c.Count, c.Delta), c.Expected)
            << c.Selected << " of " << c.Count << " by " << c.Delta;
    // The index is the one SetView carries, so 0 to 8 belong to Ctrl+1 to Ctrl+9. One past the end
    // gives an empty word instead of reading beyond the list.
    EXPECT_EQ(ViewWord(0), QStringLiteral("single"));
    EXPECT_EQ(ViewWord(8), QStringLiteral("projects"));
    EXPECT_EQ(ViewWord(9), QString());
}

// The empty subclass reuses the main window fixture and gives these tests a suite name of their
// own.
class MainKeysWindowTest : public MainWindowTest {};

// Key events go through the window's filter before the focused text field: Ctrl+2 switches the
// view while the folder box has the focus, and F1 opens the guide.
TEST_F(MainKeysWindowTest, KeysReachTheFilterBeforeAFocusedTextField) {
    App app;
    ShellViewModel* vm = nullptr;
    QQuickWindow* window = nullptr;
    // A fatal failure inside a helper leaves just the helper. The wrapper stops the test as well,
    // before the two pointers are used while still null.
    ASSERT_NO_FATAL_FAILURE(StartMainWindow(app, vm, window));
    const MainWindowDriver win(vm);
    auto* panels = FeatureModel<PanelsViewModel>(vm, "Panels");
    auto* box = qobject_cast<QQuickItem*>(orvella::testsupport::FindByName(window, QStringLiteral("FolderBox")));
    ASSERT_TRUE(box);
    // The box can exist before it has been laid out, so the test waits for a real width before
    // giving it the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->width() > 0; }, 3000));
    // The welcome card claims Escape for itself, so it is dismissed first and leaves the keys
    // below to the rules being tested.
    if (panels->WelcomeVisible()) panels->property("DismissWelcomeCommand").value<Command*>()->execute();
    window->requestActivate();
    box->forceActiveFocus();
    // Focus arrives through the event loop once the window is active, so it is waited for; the
    // next lines would otherwise ask about a null item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->activeFocusItem() != nullptr; }, 2000));
    // The tables build their sources by hand. This checks that a real focused item is sorted into
    // the same kind and name, without which those rules would not apply in the window.
    EXPECT_EQ(MainKeys::SourceOf(window->activeFocusItem()).Kind, SourceKind::TextBox);
    EXPECT_EQ(MainKeys::SourceOf(window->activeFocusItem()).Name, QStringLiteral("FolderBox"));

    // The click goes to the window and not to the box, so it takes the way of a real key through
    // the filter. Ctrl+2 must give view 1 although a text field has the focus.
    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(win.ViewMode(), 1);
    // A keypad digit arrives with an extra modifier flag, which must not keep it from matching
    // Ctrl+3.
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(win.ViewMode(), 2);
    // A letter still types into the box.
    const QString before = win.FolderPath();
    // Away from a text field W approves a frame. Here the decision has to be to pass it on, and
    // the letter arrives in lower case because Shift is not held.
    QTest::keyClick(window, Qt::Key_W);
    EXPECT_EQ(win.FolderPath(), before + QStringLiteral("w"));

    QObject* view = orvella::testsupport::FindByName(window, QStringLiteral("MainView"));
    ASSERT_TRUE(view);
    QTest::keyClick(window, Qt::Key_F1);
    // The flag is read from the QML view, which shows that the decision was carried out and not
    // merely made. Escape then closes the guide through the overlay rule.
    EXPECT_TRUE(view->property("guideVisible").toBool());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(view->property("guideVisible").toBool());

    // "]" away from a text field folds the inspector to its strip, and a second one opens it again.
    QObject* facts = orvella::testsupport::FindByName(window, QStringLiteral("InspectorFacts"));
    auto* keys = qobject_cast<MainKeys*>(orvella::testsupport::FindByName(window, QStringLiteral("MainKeys")));
    ASSERT_TRUE(facts && keys);
    // Whether the inspector starts open depends on a kept setting, so the checks compare with the
    // state found here, and two toggles bring it back.
    const bool open = facts->property("inspectorVisible").toBool();
    // The folder box still has the focus, where a real "]" would be typed as text. A hand-made
    // button source stands for focus elsewhere, and DecideKey and Apply are called directly.
    KeySource button;
    button.Kind = SourceKind::Button;
    // State is read again for each decision, since applying the previous one may have changed it.
    // Apply returns true for a decision it carried out.
    EXPECT_TRUE(keys->Apply(DecideKey(Qt::Key_BracketRight, 0, keys->State(), button)));
    EXPECT_EQ(facts->property("inspectorVisible").toBool(), !open);
    EXPECT_TRUE(keys->Apply(DecideKey(Qt::Key_BracketRight, 0, keys->State(), button)));
    EXPECT_EQ(facts->property("inspectorVisible").toBool(), open);
    // The app is told to close while the app object, window and view model pointers are still in
    // scope, after the last check that uses them.
    app.OnClosing();
}

}  // namespace
}  // namespace halvora::app::views
