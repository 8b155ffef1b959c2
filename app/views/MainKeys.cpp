/*
 * Turns a key press in the main window into one action. eventFilter lets through what is not its
 * own, State and SourceOf take a fresh picture of the screen and the focused item, DecideKey
 * chooses from the two, and Apply carries the choice out. The view's own overlays are known here
 * only through the flags it sets as properties, so those must be current when a key arrives.
 * Without a window or a view model no key is taken. A decision marked as handled uses up the key
 * even when its action found nothing to do.
 */
#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "views/MainKeys.h"

#include <algorithm>

#include <QKeyEvent>

#include "screening/ScreeningRulesViewModel.h"
#include "shell/Command.h"
#include "shell/UiGuard.h"
#include "viewmodels/ConfirmViewModel.h"
#include "viewmodels/FolderPickerKeys.h"
#include "viewmodels/FrameMoves.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/NightReportViewModel.h"
#include "viewmodels/PanelsViewModel.h"
#include "viewmodels/RailViewModel.h"
#include "app/stacking/StackDialogViewModel.h"
#include "views/InspectorFacts.h"

namespace halvora::app::views {

namespace {

// Compares by class name up the inheritance chain, so types derived in QML match as well. A null
// object answers false, which lets callers pass on a parent they have not checked.
bool Is(const QObject* object, const char* type) { return object && object->inherits(type); }

// The combo box a popup item belongs to: the popup's own parent object.
bool IsComboPopup(const QQuickItem* item) {
    if (!Is(item, "QQuickPopupItem")) return false;
    // This is parent(), the owning object, and not parentItem(): on screen a popup's item hangs
    // under the window's overlay, away from the combo box that owns it.
    const QObject* popup = item->parent();
    return popup && Is(popup->parent(), "QQuickComboBox");
}

// A menu, a flyout or the toolkit's own file dialog drawn in the window holds the focus: its keys
// are its own, as a popup window's would be (a combo box's list is the map's ComboItem).
bool InPopup(const QQuickItem* item) {
    // The first popup item met on the way up decides. A focused button in a menu gives true, a row
    // in a combo box's list gives false, and an item with no popup above it reaches the end of the
    // loop.
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (Is(at, "QQuickPopupItem")) return !IsComboPopup(at);
    return false;
}

}  // namespace

MainKeys::MainKeys(QObject* parent) : QObject(parent) {}

MainKeys::~MainKeys() {
    // window_ is a guarded pointer, so it reads as null here when the window was destroyed first.
    if (window_) window_->removeEventFilter(this);
}

void MainKeys::SetWindow(QQuickWindow* window) {
    // Setting the same window again does nothing, so the bindings on changed are not woken for it.
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
    emit changed();
}

// The item's own type gives a first kind, then the walk up through its parents may replace it with
// ComboItem. A null item, when nothing has the focus, gives a default KeySource.
KeySource MainKeys::SourceOf(const QQuickItem* item) {
    KeySource source;
    if (!item) return source;
    source.Name = item->objectName();
    // A text field's input may be the focused item under a named control.
    if (Is(item, "QQuickTextInput") || Is(item, "QQuickTextEdit")) {
        source.Kind = SourceKind::TextBox;
        // Goes up one level only, and only when the input has no name of its own; a named input
        // keeps its name.
        if (source.Name.isEmpty() && item->parentItem()) source.Name = item->parentItem()->objectName();
    } else if (Is(item, "QQuickCheckBox")) {
        // Has to come before the test for QQuickAbstractButton, which a check box also inherits;
        // the other way round it would count as a plain button.
        source.Kind = SourceKind::CheckBox;
    } else if (Is(item, "QQuickComboBox")) {
        // A box whose list is open keeps the keys it handles itself (Escape closes the list).
        const auto* popup = item->property("popup").value<QObject*>();
        // The same box is a ComboBox while its list is closed and a ComboItem while it is open.
        source.Kind = popup && popup->property("visible").toBool() ? SourceKind::ComboItem : SourceKind::ComboBox;
    } else if (Is(item, "QQuickSlider") || Is(item, "QQuickRangeSlider")) {
        source.Kind = SourceKind::Slider;
    } else if (Is(item, "QQuickAbstractButton")) {
        source.Kind = SourceKind::Button;
    }
    bool listSeen = false;
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        // The item itself is left out, so a closed box that holds the focus stays a ComboBox. An
        // entry of an open list starts as a Button, reaches the combo's popup on the way up and
        // ends as ComboItem; so does the text input inside an editable box.
        if (at != item && (Is(at, "QQuickComboBox") || IsComboPopup(at))) source.Kind = SourceKind::ComboItem;
        // Only the nearest list counts. An item in some other list nested within FolderPickerList
        // therefore does not count as lying in the picker's list.
        if (!listSeen && Is(at, "QQuickListView")) {
            listSeen = true;
            source.InFolderPickerList = at->objectName() == QLatin1String("FolderPickerList");
        }
    }
    return source;
}

// Built anew for each key press, so nothing here can go stale between keys. Without a view model
// the rest keeps its defaults and HasViewModel is false.
KeyState MainKeys::State() const {
    KeyState s;
    s.HasViewModel = vm_ != nullptr;
    if (!vm_) return s;
    auto flag = [this](const char* name) { return vm_->property(name).toBool(); };
    if (auto* stack = vm_->StackDialog()) {
        s.StackVisible = stack->StackVisible();
        s.IsStacking = stack->IsStacking();
    }
    s.AboutVisible = flag("AboutVisible");
    s.GuideVisible = guideVisible_;
    s.CrashVisible = crashVisible_;
    s.WelcomeVisible = vm_->PanelsModel()->WelcomeVisible();
    s.WelcomeFeature = welcomeFeature_;
    s.MoveVisible = vm_->Moves() && vm_->Moves()->IsMoveVisible();
    s.ScreeningVisible = vm_->RulesModel()->IsScreeningVisible();
    s.ProfileNameVisible = vm_->RulesModel()->IsProfileNameVisible();
    s.ConfirmVisible = vm_->ConfirmationModel()->IsConfirmVisible();
    s.AccountVisible = accountVisible_;
    if (auto* picker = vm_->FolderPicker()) {
        s.FolderPickerVisible = FolderPickerShown(*picker);
        s.PickerHasSelection = FolderPickerHasSelection(*picker);
    }
    s.ViewMode = vm_->ViewMode();
    // Either source is enough: the flag set by the view, or an index of 0 or more in the report
    // model.
    s.HasReportFrame = hasReportFrame_ || vm_->ReportModel()->ReportFrameIndex() >= 0;
    s.HasRailSearch = vm_->RailModel()->HasRailSearch();
    s.StackShown = vm_->StackShown();
    s.StackBlinking = vm_->StackingModel()->StackBlinking();
    s.Playing = vm_->Viewer() && vm_->Viewer()->IsPlaying();
    // A column count of 0 or below, as before the sheet has a size, is passed on as 1.
    s.SheetColumns = std::max(sheetColumns_, 1);
    return s;
}

void MainKeys::Run(const char* command, const QVariant& parameter) {
    // The command is looked up by its property name at run time. A name that is no property, or
    // whose value is no Command, gives null and the key does nothing, so renaming a command in the
    // view model must be followed here.
    if (auto* c = vm_->property(command).value<Command*>()) c->execute(parameter);
}

void MainKeys::Step(int delta) {
    const auto& rows = vm_->Rows()->Items();
    const auto selected = std::find(rows.begin(), rows.end(), vm_->SelectedRow());
    // With no row selected, or one that the list no longer holds, the position handed to
    // StepTarget is -1. A negative target means there is nowhere to go and leaves the selection
    // alone.
    const int at = selected == rows.end() ? -1 : int(selected - rows.begin());
    const int target = StepTarget(at, int(rows.size()), delta);
    if (target >= 0) vm_->SetSelectedRow(rows[size_t(target)]);
}

bool MainKeys::Apply(const KeyDecision& d) {
    if (!vm_ || !d.Handled) return false;
    FolderPickerViewModel* picker = vm_->FolderPicker();
    switch (d.Action) {
    // Still returns true below: a key can be handled without an action, which keeps it from the
    // focused item.
    case KeyAction::None: break;
    case KeyAction::CancelStack: vm_->StackDialog()->Cancel(); break;
    case KeyAction::CloseStack: vm_->StackDialog()->Close(); break;
    case KeyAction::RunStack: vm_->StackingModel()->RunStackCommand()->execute(); break;
    case KeyAction::CloseAbout: Run("CloseAboutCommand"); break;
    case KeyAction::CloseGuide: emit guideRequested(false); break;
    case KeyAction::OpenSettings: emit settingsRequested(); break;
    case KeyAction::OpenGuide:
        emit guideRequested(true);
        // The guide opens at its top, however far it was read before.
        if (auto* scroll = window_ ? window_->contentItem()->findChild<QQuickItem*>(QStringLiteral("GuideScroll")) : nullptr)
            if (auto* flick = scroll->property("contentItem").value<QObject*>()) {
                // The position belongs to the flickable inside the scroll view, hence the detour
                // through its contentItem.
                flick->setProperty("contentX", 0.0);
                flick->setProperty("contentY", 0.0);
            }
        break;
    case KeyAction::CloseCrash: emit crashClosed(); break;
    case KeyAction::CloseAccount: emit accountClosed(); break;
    case KeyAction::CloseWelcomeFeature: vm_->PanelsModel()->CloseWelcomeFeatureCommand()->execute(); break;
    case KeyAction::DismissWelcome: vm_->PanelsModel()->DismissWelcomeCommand()->execute(); break;
    case KeyAction::CancelMove: vm_->Moves()->CancelMove(); break;
    case KeyAction::CloseScreening: vm_->RulesModel()->CloseScreeningCommand()->execute(); break;
    case KeyAction::CancelSaveProfile: vm_->RulesModel()->CancelSaveProfileCommand()->execute(); break;
    case KeyAction::ConfirmSaveProfile: vm_->RulesModel()->ConfirmSaveProfileCommand()->execute(); break;
    case KeyAction::PickerAccept: AcceptFolderPicker(*picker); break;
    case KeyAction::PickerCancel: CancelFolderPicker(*picker); break;
    case KeyAction::PickerToggleChecked: emit folderPickerKey(QStringLiteral("toggle")); break;
    case KeyAction::PickerPressButton: emit folderPickerKey(QStringLiteral("press-button")); break;
    case KeyAction::FocusFolderList: emit folderPickerKey(QStringLiteral("focus-list")); break;
    case KeyAction::OpenReportFrame:
        // The model moves first and the signal follows, so whoever listens already finds the new
        // frame. StepReportFrame keeps the same order.
        vm_->ReportModel()->OpenReportFrame();
        emit reportFrameOpened();
        break;
    case KeyAction::StepReportFrame:
        vm_->ReportModel()->StepReportFrame(d.Argument);
        emit reportFrameStepped(d.Argument);
        break;
    case KeyAction::ClearRailSearch: vm_->RailModel()->ClearRailSearch(); break;
    case KeyAction::Analyse: Run("AnalyseCommand"); break;
    case KeyAction::Rescan: Run("RescanCommand"); break;
    case KeyAction::StopStackBlink: vm_->StackingModel()->StopStackBlink(); break;
    case KeyAction::ToggleStackBlink: vm_->StackingModel()->ToggleStackBlinkCommand()->execute(); break;
    case KeyAction::StopPlayback:
        if (auto* viewer = vm_->Viewer()) {
            viewer->SetIsPlaying(false);
            viewer->StopPlaybackWork();
        }
        break;
    case KeyAction::StartPlayback:
        if (auto* viewer = vm_->Viewer()) viewer->SetIsPlaying(true);
        break;
    case KeyAction::Cancel:
        // A running stack or colour picture is cancelled by the same Escape once no scan runs.
        if (!vm_->IsRunning() && vm_->CancelColourPicture()) break;
        // While a scan runs, Escape goes to CancelCommand even if a stack is running too; the next
        // Escape after the scan reaches the stack. With nothing running it also ends at
        // CancelCommand.
        if (!vm_->IsRunning() && vm_->StackDialog()->IsStacking()) vm_->StackDialog()->Cancel();
        else Run("CancelCommand");
        break;
    case KeyAction::Step: Step(d.Argument); break;
    case KeyAction::SetView: Run("SetViewCommand", ViewWord(d.Argument)); break;
    case KeyAction::Browse: emit browseRequested(); break;
    case KeyAction::OpenFile: emit openFileRequested(); break;
    case KeyAction::Approve: vm_->ApproveFrame(); break;
    case KeyAction::Reject: vm_->RejectFrame(); break;
    case KeyAction::ClearVerdict: vm_->ClearFrameVerdict(); break;
    case KeyAction::ToggleRail: vm_->RailModel()->ToggleRailCommand()->execute(); break;
    case KeyAction::ToggleInspector:
        // The fold state lives with the inspector's facts, which keep it in the settings.
        if (auto* facts = window_ ? window_->findChild<InspectorFacts*>(QStringLiteral("InspectorFacts")) : nullptr)
            facts->ToggleInspectorCommand()->execute();
        emit inspectorToggled();
        break;
    }
    return true;
}

bool MainKeys::eventFilter(QObject* watched, QEvent* event) {
    // The event type comes first: a window being destroyed still gets events, and reading the
    // guarded pointer casts to QQuickWindow what is by then only a QWindow or QObject.
    if (event->type() != QEvent::KeyPress || watched != window_ || !vm_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Returning false hands the key on to the popup untouched.
    if (InPopup(window_->activeFocusItem())) return false;
    const KeyDecision decision =
        DecideKey(key->key(), int(key->modifiers()), State(), SourceOf(window_->activeFocusItem()));
    if (!decision.Handled) return false;
    // The key counts as used whatever happens inside the guard, so a failing action does not send
    // the same key on to the focused item.
    UiGuard::Run([&] { Apply(decision); });
    return true;
}

}  // namespace halvora::app::views
