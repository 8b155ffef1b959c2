#pragma once
// The main window's keyboard map as one decision: from the key, its modifiers, what is open and
// where the focus is, which action runs and whether the key goes on to the focused control. It
// holds no state and touches nothing, so the whole map is tested as a table; MainKeys applies it.
#include <QString>

namespace halvora::app::views {

// What the focused item is, as far as the map cares.
enum class SourceKind {
    Other,      // a list, a page, the window itself
    TextBox,    // any text input
    Button,     // push and tool buttons, toggles
    CheckBox,   // a button too, but Space in the folder list leaves it alone
    ComboBox,   // the box itself
    ComboItem,  // an entry of its popup, or anything inside the box
    Slider,
};

struct KeySource {
    SourceKind Kind = SourceKind::Other;
    QString Name;                    // the focused item's name ("FolderBox", "RailSearchBox", "FolderPickerFilter")
    bool InFolderPickerList = false;  // its nearest list, itself included, is the folder picker's list
};

// The overlays and modes at the moment of the key.
struct KeyState {
    bool HasViewModel = true;
    bool StackVisible = false;
    bool IsStacking = false;
    bool AboutVisible = false;
    bool GuideVisible = false;
    bool CrashVisible = false;
    bool WelcomeVisible = false;
    bool WelcomeFeature = false;  // a feature card is open on the welcome overlay
    bool MoveVisible = false;
    bool ScreeningVisible = false;
    bool ProfileNameVisible = false;
    bool ConfirmVisible = false;
    bool AccountVisible = false;
    bool FolderPickerVisible = false;
    bool PickerHasSelection = false;
    int ViewMode = 0;
    bool HasReportFrame = false;
    bool HasRailSearch = false;
    bool StackBlinking = false;
    bool StackShown = false;
    bool Playing = false;
    int SheetColumns = 1;
};

enum class KeyAction {
    None,
    CancelStack,
    CloseStack,
    RunStack,
    CloseAbout,
    CloseGuide,
    OpenSettings,
    OpenGuide,  // and back to its top
    CloseCrash,
    CloseAccount,
    CloseWelcomeFeature,
    DismissWelcome,
    CancelMove,
    CloseScreening,
    CancelSaveProfile,
    ConfirmSaveProfile,
    PickerAccept,
    PickerCancel,
    PickerToggleChecked,
    PickerPressButton,  // Enter on a focused button of the picker presses it
    FocusFolderList,
    OpenReportFrame,
    StepReportFrame,  // Argument: -1 or +1
    ClearRailSearch,
    Analyse,
    Rescan,
    StopStackBlink,
    StopPlayback,
    StartPlayback,
    Cancel,
    Step,     // Argument: the delta
    SetView,  // Argument: 0 … 8, the view's number
    ToggleStackBlink,
    Browse,
    OpenFile,
    Approve,
    Reject,
    ClearVerdict,
    ToggleRail,
    ToggleInspector,
};

struct KeyDecision {
    KeyAction Action = KeyAction::None;
    bool Handled = false;
    int Argument = 0;
    bool operator==(const KeyDecision&) const = default;
};

// Key is a Qt::Key; modifiers a Qt::KeyboardModifiers value (the keypad flag counts for nothing
// but the digits, which read the same from either row).
KeyDecision DecideKey(int key, int modifiers, const KeyState& state, const KeySource& source);

// The view names of Ctrl+1 … Ctrl+9, in that order.
QString ViewWord(int view);

// The row `delta` away from `selected` among `count` rows (selected -1 for none): with nothing
// selected the last row for a delta below 1, else the first; never wraps. -1 when there are none.
int StepTarget(int selected, int count, int delta);

}  // namespace halvora::app::views
