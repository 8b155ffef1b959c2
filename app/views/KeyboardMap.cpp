#include "views/KeyboardMap.h"

#include <algorithm>
#include <array>

#include <Qt>

namespace halvora::app::views {

namespace {

constexpr KeyDecision Act(KeyAction action, int argument = 0) { return {action, true, argument}; }
constexpr KeyDecision Swallow() { return {KeyAction::None, true, 0}; }
constexpr KeyDecision PassOn() { return {}; }

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The keys that move the focus in a dialog, or change or press the control that has it.
bool MovesInDialog(int key) {
    switch (key) {
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Space: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

bool IsButton(const KeySource& s) { return s.Kind == SourceKind::Button || s.Kind == SourceKind::CheckBox; }

// Space must not start playback where it presses, ticks, opens or types.
bool Activates(const KeySource& s) { return s.Kind != SourceKind::Other; }

// The arrows belong to the control where it moves a caret, a choice or a handle; buttons do not count.
bool Navigates(const KeySource& s) {
    return s.Kind == SourceKind::TextBox || s.Kind == SourceKind::ComboBox || s.Kind == SourceKind::ComboItem ||
           s.Kind == SourceKind::Slider;
}

KeyDecision FolderPickerKey(int key, const KeyState& state, const KeySource& source) {
    if (IsEnter(key)) {
        // Quick controls buttons take Space, not Enter: the map presses the focused one itself.
        if (IsButton(source)) return Act(KeyAction::PickerPressButton);
        return state.PickerHasSelection ? Act(KeyAction::PickerAccept) : PassOn();
    }
    if (key == Qt::Key_Escape) return Act(KeyAction::PickerCancel);
    if (key == Qt::Key_Space && source.InFolderPickerList && source.Kind != SourceKind::CheckBox)
        return Act(KeyAction::PickerToggleChecked);
    if (key == Qt::Key_Down && source.Name == QLatin1String("FolderPickerFilter")) return Act(KeyAction::FocusFolderList);
    return PassOn();
}

KeyDecision MainShortcut(int key, int modifiers, const KeyState& state, const KeySource& source) {
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool command = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool typing = source.Kind == SourceKind::TextBox;
    const bool letter = !typing && !command;
    auto when = [](bool condition, KeyDecision decision) { return condition ? decision : PassOn(); };

    if (IsEnter(key)) return when(control || source.Name == QLatin1String("FolderBox"), Act(KeyAction::Analyse));
    if (control && key >= Qt::Key_1 && key <= Qt::Key_9) return Act(KeyAction::SetView, key - Qt::Key_1);
    switch (key) {
    case Qt::Key_Escape:
        if (state.StackBlinking) return Act(KeyAction::StopStackBlink);
        return Act(state.Playing ? KeyAction::StopPlayback : KeyAction::Cancel);
    case Qt::Key_Space:
        if (Activates(source)) return PassOn();
        if (state.StackBlinking) return Act(KeyAction::StopStackBlink);
        return when(state.ViewMode == 0, Act(state.Playing ? KeyAction::StopPlayback : KeyAction::StartPlayback));
    case Qt::Key_Left:
        return when(!Navigates(source), Act(KeyAction::Step, -1));
    case Qt::Key_Right:
        return when(!Navigates(source), Act(KeyAction::Step, +1));
    case Qt::Key_Up:
        return when(state.ViewMode == 1 && !Navigates(source), Act(KeyAction::Step, -state.SheetColumns));
    case Qt::Key_Down:
        return when(state.ViewMode == 1 && !Navigates(source), Act(KeyAction::Step, state.SheetColumns));
    case Qt::Key_A:
    case Qt::Key_K:
        return when(letter, Act(KeyAction::Step, -1));
    case Qt::Key_D:
    case Qt::Key_J:
        return when(letter, Act(KeyAction::Step, +1));
    case Qt::Key_B:
        return when(state.StackShown && !typing && !control, Act(KeyAction::ToggleStackBlink));
    case Qt::Key_O:
        if (!control) return PassOn();
        return Act(shift ? KeyAction::OpenFile : KeyAction::Browse);
    case Qt::Key_P:
    case Qt::Key_W:
        return when(letter && !state.StackShown, Act(KeyAction::Approve));
    case Qt::Key_S:
    case Qt::Key_X:
        return when(letter && !state.StackShown, Act(KeyAction::Reject));
    case Qt::Key_Q:
    case Qt::Key_U:
        return when(letter && !state.StackShown, Act(KeyAction::ClearVerdict));
    case Qt::Key_F5:
        return Act(shift ? KeyAction::Rescan : KeyAction::Analyse);
    case Qt::Key_BracketLeft:
        return when(!typing && !control, Act(KeyAction::ToggleRail));
    case Qt::Key_BracketRight:
        return when(!typing && !control, Act(KeyAction::ToggleInspector));
    default:
        return PassOn();
    }
}

}  // namespace

KeyDecision DecideKey(int key, int modifiers, const KeyState& state, const KeySource& source) {
    if (!state.HasViewModel) return PassOn();
    const bool escape = key == Qt::Key_Escape;
    const bool crash = state.CrashVisible;
    // No shortcut of the window acts behind the stack dialog, but the dialog is used by keyboard:
    // Tab, the arrows and Space reach its controls, Enter presses the focused button or, from
    // anywhere else in it, Stack. An open drop-down of the dialog keeps its own keys, so Escape
    // closes the list and not the dialog. The about card uses up every key while it shows.
    if (state.StackVisible && !crash) {
        if (source.Kind == SourceKind::ComboItem) return PassOn();
        if (escape) return Act(state.IsStacking ? KeyAction::CancelStack : KeyAction::CloseStack);
        if (IsEnter(key) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            if (source.Kind == SourceKind::Button) return PassOn();
            return state.IsStacking ? Swallow() : Act(KeyAction::RunStack);
        }
        return MovesInDialog(key) ? PassOn() : Swallow();
    }
    if (state.AboutVisible && !crash) return escape ? Act(KeyAction::CloseAbout) : Swallow();
    if (state.GuideVisible && !crash) return escape || key == Qt::Key_F1 ? Act(KeyAction::CloseGuide) : PassOn();
    if (!crash && key == Qt::Key_Comma && (modifiers & Qt::ControlModifier)) return Act(KeyAction::OpenSettings);
    if (!crash && !state.AccountVisible && key == Qt::Key_F1) return Act(KeyAction::OpenGuide);
    if (crash) return escape ? Act(KeyAction::CloseCrash) : PassOn();
    // The account box has text fields (the token, the callback link): their keys reach them.
    if (state.AccountVisible) return escape ? Act(KeyAction::CloseAccount) : PassOn();
    if (state.WelcomeVisible && escape)
        return Act(state.WelcomeFeature ? KeyAction::CloseWelcomeFeature : KeyAction::DismissWelcome);
    if (state.MoveVisible) return escape ? Act(KeyAction::CancelMove) : PassOn();
    // The confirmation has no key of its own: over the screening card its Escape goes on to the
    // shortcuts below (it stops playback or a scan), and the card stays up behind the question.
    if (state.ScreeningVisible && !state.ProfileNameVisible && !state.ConfirmVisible)
        return escape ? Act(KeyAction::CloseScreening) : PassOn();
    if (state.ProfileNameVisible) {
        if (escape) return Act(KeyAction::CancelSaveProfile);
        return IsEnter(key) ? Act(KeyAction::ConfirmSaveProfile) : PassOn();
    }
    if (state.FolderPickerVisible) return FolderPickerKey(key, state, source);
    if (state.ViewMode == 3 && source.Kind != SourceKind::TextBox && source.Kind != SourceKind::ComboBox &&
        source.Kind != SourceKind::ComboItem) {
        if (IsEnter(key)) return state.HasReportFrame ? Act(KeyAction::OpenReportFrame) : Swallow();
        if (key == Qt::Key_Left) return Act(KeyAction::StepReportFrame, -1);
        if (key == Qt::Key_Right) return Act(KeyAction::StepReportFrame, +1);
    }
    if (escape && source.Kind == SourceKind::TextBox && source.Name == QLatin1String("RailSearchBox") &&
        state.HasRailSearch)
        return Act(KeyAction::ClearRailSearch);
    return MainShortcut(key, modifiers, state, source);
}

QString ViewWord(int view) {
    static const std::array<const char*, 9> words = {"single",  "grid",     "table",    "report",  "summary",
                                                     "mosaics", "annotate", "stacks",   "projects"};
    return view >= 0 && view < int(words.size()) ? QString::fromLatin1(words[size_t(view)]) : QString();
}

int StepTarget(int selected, int count, int delta) {
    if (count <= 0) return -1;
    if (selected < 0 || selected >= count) return delta < 1 ? count - 1 : 0;
    return std::clamp(selected + delta, 0, count - 1);
}

}  // namespace halvora::app::views
