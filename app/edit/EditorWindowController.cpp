/*
 * Turns keys, window events and inspector clicks into calls on the editor, and runs the questions
 * that stand between unsaved work and a closed window. A key press is reduced to an EditorKey,
 * matched by a pure map against a snapshot of the editor's state, and carried out in keyPressed;
 * Space and key releases come in earlier, through the window's event filter. Navigation sets the
 * editor first, then copies back what it accepted. Closing runs through RequestClose, Ask and
 * AskSave, which share asking_ and closeConfirmed_ and end in CloseNow or CloseRefused;
 * ConfirmQuit chains several editors by listening for those two signals.
 */
#include "app/edit/EditorWindowController.h"

#include <QKeyEvent>
#include <QPromise>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "app/edit/EditorViewModel.h"
#include "shell/NightVision.h"
#include "shell/UiContinuation.h"

namespace halvora::app {

namespace {

constexpr int kHintMs = 2500;

// XKB scancodes (evdev code + 8) of the keys whose characters move between layouts.
constexpr quint32 kScanBracketOpen = 34, kScanBracketClose = 35, kScanBackslash = 51, kScanIsoBackslash = 94;

}  // namespace

EditorKey EditorKeyOf(int qtKey, quint32 scan) {
    switch (qtKey) {
        case Qt::Key_F11: return EditorKey::F11;
        case Qt::Key_F: return EditorKey::F;
        case Qt::Key_Escape: return EditorKey::Esc;
        case Qt::Key_C: return EditorKey::C;
        case Qt::Key_R: return EditorKey::R;
        case Qt::Key_S: return EditorKey::S;
        case Qt::Key_Y: return EditorKey::Y;
        case Qt::Key_Z: return EditorKey::Z;
        case Qt::Key_BracketLeft: return EditorKey::BracketOpen;
        case Qt::Key_BracketRight: return EditorKey::BracketClose;
        case Qt::Key_Backslash: return EditorKey::Backslash;
        default: break;
    }
    // Reached only when the Qt key matched nothing above. On a German layout the key with scancode
    // 34 types "ü", which has no case there, and still becomes BracketOpen.
    switch (scan) {
        case kScanBracketOpen: return EditorKey::BracketOpen;
        case kScanBracketClose: return EditorKey::BracketClose;
        case kScanBackslash:
        case kScanIsoBackslash: return EditorKey::Backslash;
        default: return EditorKey::Other;
    }
}

// Rules are tried from top to bottom, so their order is part of the behaviour. A focused text box
// blocks only the rules that use free; F11, Esc, undo and redo still match.
EditorKeyAction EditorKeyMap(EditorKey key, Qt::KeyboardModifiers modifiers, bool textFocus,
                             const EditorKeyState& s) {
    using A = EditorKeyAction;
    // Other flags, such as the keypad one, are dropped so that they do not count as a held
    // modifier.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool none = held == Qt::NoModifier;
    const bool control = modifiers & Qt::ControlModifier, shift = modifiers & Qt::ShiftModifier;
    const bool free = none && !textFocus;
    if (key == EditorKey::F11) return A::ToggleFullScreen;
    if (key == EditorKey::F && free) return A::ToggleFullScreen;
    // One press ends one mode: with picking and the stamp both active, the first Esc stops the
    // picking and the second the stamp. With no mode active no later rule takes Esc, so it ends as
    // Unhandled.
    if (key == EditorKey::Esc) {
        if (s.Presenting) return A::LeaveFullScreen;
        if (s.PickingBackground) return A::StopPicking;
        if (s.StampActive) return A::StopStamp;
        if (s.IsCropping) return A::StopCropping;
        if (s.RotateActive) return A::StopRotating;
    }
    const bool toolKeys = free && !s.Busy && !s.Presenting;
    if (key == EditorKey::C && toolKeys) return A::ToggleCropping;
    if (key == EditorKey::R && toolKeys) return A::ToggleRotating;
    if ((key == EditorKey::BracketOpen || key == EditorKey::BracketClose) && free && s.StampActive)
        return key == EditorKey::BracketClose ? A::GrowStamp : A::ShrinkStamp;
    if (key == EditorKey::S && toolKeys) return A::ToggleStamp;
    // The auto-repeat of a held key arrives with Peeking set and is swallowed, as is a press when
    // there is nothing to compare.
    if (key == EditorKey::Backslash && free) return !s.Peeking && s.CanCompare ? A::StartPeek : A::Consumed;
    // Shift decides between the two: Ctrl+Z undoes, while Ctrl+Shift+Z fails here and is taken by
    // the redo rule below.
    if (key == EditorKey::Z && control && !shift) return A::Undo;
    if ((key == EditorKey::Y || (key == EditorKey::Z && shift)) && control) return A::Redo;
    return A::Unhandled;
}

QString ReadoutRichText(const QString& text, const QString& red, const QString& green, const QString& blue) {
    // A letter counts only at the start or after white space, and with a space behind it: "R 12  G
    // 7" matches at 0 and 6, while "RGB 5" matches nowhere.
    static const QRegularExpression letters(QStringLiteral("(?<=^|\\s)[RGB](?= )"));
    QString out;
    qsizetype at = 0;
    for (auto it = letters.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(at, m.capturedStart() - at).toHtmlEscaped();
        const QChar letter = m.captured().at(0);
        const QString& colour = letter == QLatin1Char('R') ? red : letter == QLatin1Char('G') ? green : blue;
        out += QStringLiteral("<span style=\"color:%1;font-weight:600\">%2</span>").arg(colour.toHtmlEscaped(), letter);
        at = m.capturedEnd();
    }
    out += text.mid(at).toHtmlEscaped();
    // The numbers are aligned by runs of spaces, which rich text would fold into one.
    if (out.isEmpty()) return out;
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + out + QStringLiteral("</span>");
}

QString EditorWindowController::readout(const QString& text) {
    const auto mapped = [](QRgb rgb) { return NightVision::Map(QColor(rgb)).name(); };
    return ReadoutRichText(text, mapped(0xF06A6A), mapped(0x5FD06E), mapped(0x6A9BF5));
}

// The editor and the dialogs are kept as plain pointers and used without a null check, so both
// must stay valid while the controller is in use.
EditorWindowController::EditorWindowController(EditorViewModel* editor, IEditorDialogs* dialogs, ProjectSaver saver,
                                               QObject* parent)
    : QObject(parent), editor_(editor), dialogs_(dialogs), saver_(std::move(saver)) {
    OpenList().push_back(this);
    GuardQuit();
    connect(editor_, &EditorViewModel::HistoryChanged, this, [this] {
        if (editor_->History()->isCurrentAt(0)) emit HistoryAtTop();
    });
}

void EditorWindowController::SetProjectNames(std::optional<QString> projectName, QString suggested) {
    projectName_ = std::move(projectName);
    suggestedName_ = std::move(suggested);
}

void EditorWindowController::Later(int ms, std::function<void()> then) {
    if (delay_)
        delay_(ms, std::move(then));
    else
        QTimer::singleShot(ms, this, std::move(then));
}

// Changes only the flag and raises its signal; callers switch the editor's comparison themselves,
// so the two must be changed together.
void EditorWindowController::SetPeeking(bool on) {
    if (peeking_ == on) return;
    peeking_ = on;
    emit PeekingChanged();
}

bool EditorWindowController::keyPressed(int key, quint32 scanCode, int modifiers, bool textFocus) {
    // The state is copied before anything is changed, so a toggle below negates the same value the
    // map decided on.
    EditorKeyState s;
    s.Presenting = editor_->Presenting();
    s.PickingBackground = editor_->PickingBackground();
    s.StampActive = editor_->StampActive();
    s.IsCropping = editor_->IsCropping();
    s.RotateActive = editor_->RotateActive();
    s.Busy = editor_->Busy();
    s.CanCompare = editor_->CanCompare();
    s.Peeking = peeking_;
    using A = EditorKeyAction;
    switch (EditorKeyMap(EditorKeyOf(key, scanCode), Qt::KeyboardModifiers(modifiers), textFocus, s)) {
        case A::Unhandled: return false;
        case A::ToggleFullScreen: setFullScreen(!s.Presenting); break;
        case A::LeaveFullScreen: setFullScreen(false); break;
        case A::StopPicking: editor_->SetPickingBackground(false); break;
        case A::StopStamp: editor_->SetStampActive(false); break;
        case A::StopCropping: editor_->SetIsCropping(false); break;
        case A::StopRotating: editor_->SetRotateActive(false); break;
        case A::ToggleCropping: editor_->SetIsCropping(!s.IsCropping); break;
        case A::ToggleRotating: editor_->SetRotateActive(!s.RotateActive); break;
        case A::GrowStamp: editor_->ResizeStamp(true); break;
        case A::ShrinkStamp: editor_->ResizeStamp(false); break;
        case A::ToggleStamp: editor_->SetStampActive(!s.StampActive); break;
        case A::StartPeek:
            SetPeeking(true);
            editor_->SetComparingOriginal(true);
            break;
        case A::Consumed: break;
        case A::Undo: undo(); break;
        case A::Redo: redo(); break;
    }
    return true;
}

void EditorWindowController::watchWindow(QWindow* window) {
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window) return;
    window->installEventFilter(this);
    // The signal comes for gaining and for losing activation; only the loss ends the pan and the
    // peek.
    connect(window, &QWindow::activeChanged, this, [this] {
        if (window_ && !window_->isActive()) deactivated();
    });
}

bool EditorWindowController::textFocus() const {
    const auto* quick = qobject_cast<const QQuickWindow*>(window_.data());
    const QQuickItem* focus = quick ? quick->activeFocusItem() : nullptr;
    // Tested by class name, which also holds for derived types such as the text fields of Qt Quick
    // Controls. A null window, a plain QWindow or no focused item gives false.
    return focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"));
}

bool EditorWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Space before the focused control, so a focused button is not clicked while panning.
    if (key->key() == Qt::Key_Space) {
        const bool handled = event->type() == QEvent::KeyPress ? spacePressed(textFocus()) : spaceReleased();
        if (handled) event->accept();
        return handled;
    }
    // A held key can send releases marked as auto-repeat; taking one for the real release would
    // end the peek while the key is still down.
    if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat() &&
        keyReleased(key->key(), key->nativeScanCode())) {
        event->accept();
        return true;
    }
    return false;
}

void EditorWindowController::showInspectorTab(int tab) {
    // A tab of 5 becomes 2 and -1 becomes 0. The signal below goes out even when the tab is
    // unchanged, so bound buttons read their state again.
    editor_->SetInspectorTab(std::clamp(tab, 0, 2));
    tabShown_ = editor_->InspectorTab();
    emit NavigationChanged();
}

void EditorWindowController::showLayer(int layer) {
    editor_->SelectLayer(layer);
    // Read from the editor and not from the argument, since the request may not have been taken.
    // Set before updateCurveTabs, whose NavigationChanged announces it.
    starsChecked_ = editor_->StarsActive();
    updateCurveTabs();
}

void EditorWindowController::afterStarsChanged() { showLayer(editor_->StarsActive() ? 1 : 0); }

void EditorWindowController::showCurveChannel(int channel) {
    editor_->SetCurveChannel(channel);
    updateCurveTabs();
}

void EditorWindowController::resetCurve() {
    editor_->SetCurrentCurve(ToneCurveValue());
    updateCurveTabs();
}

void EditorWindowController::updateCurveTabs() {
    static const QStringList labels{QStringLiteral("RGB"), QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")};
    const auto& look = editor_->CurrentLooks()[editor_->StarsActive() ? 1 : 0];
    curveShown_ = editor_->CurveChannel();
    for (int i = 0; i < 4; ++i) {
        // The shown channel gets no mark, as its own curve is on screen. With RGB shown and the
        // curves of RGB and G bent, the texts are "RGB", "R", "G •", "B".
        const bool bent = i != curveShown_ && !EditorViewModel::CurveOf(look, i)->IsIdentity();
        curveTexts_[i] = bent ? labels[i] + QStringLiteral(" \u2022") : labels[i];
    }
    emit NavigationChanged();
}

void EditorWindowController::toggleFold(const QString& card) { editor_->ToggleFold(card); }

void EditorWindowController::undo() {
    if (editor_->Undo()) afterStarsChanged();
}

void EditorWindowController::redo() {
    if (editor_->Redo()) afterStarsChanged();
}

void EditorWindowController::goTo(int index) {
    if (editor_->GoTo(index)) afterStarsChanged();
}

bool EditorWindowController::keyReleased(int key, quint32 scanCode) {
    // Modifiers are not looked at, so the peek ends even if Shift went down meanwhile: the key may
    // then report another character, but scancode 51 still gives Backslash. Without a peek the
    // release is left to others.
    if (!peeking_ || EditorKeyOf(key, scanCode) != EditorKey::Backslash) return false;
    SetPeeking(false);
    editor_->SetComparingOriginal(false);
    return true;
}

bool EditorWindowController::spacePressed(bool textFocus) {
    if (!editor_->StampActive() || textFocus) return false;
    // Repeated presses while Space is held are still taken, but the signal is raised only for the
    // first.
    if (!panHeld_) {
        panHeld_ = true;
        emit PanHeldChanged();
    }
    return true;
}

bool EditorWindowController::spaceReleased() {
    // Does not ask for stamp mode: a pan begun in it must end even if the stamp was switched off
    // while Space was down.
    if (!panHeld_) return false;
    panHeld_ = false;
    emit PanHeldChanged();
    return true;
}

// An inactive window may not get the key releases that normally end the pan and the peek, so both
// are ended here.
void EditorWindowController::deactivated() {
    spaceReleased();
    if (peeking_) {
        SetPeeking(false);
        editor_->SetComparingOriginal(false);
    }
}

void EditorWindowController::setFullScreen(bool on) {
    if (on == editor_->Presenting()) return;
    // Counted on leaving too. Entering, leaving and entering again gives 1, 2 and 3, so the timer
    // of the first entry finds 3 and leaves the new hint alone.
    const int generation = ++hintGeneration_;
    if (on) {
        // Both modes are ended before presentation starts and are not brought back on leaving.
        editor_->SetStampActive(false);
        editor_->SetPickingBackground(false);
        editor_->SetPresenting(true);
        hintVisible_ = true;
        emit HintVisibleChanged();
        // Only the hiding of this entry acts: a quick exit and re-entry keeps the new hint.
        Later(kHintMs, [this, generation] {
            if (hintGeneration_ != generation || !hintVisible_) return;
            hintVisible_ = false;
            emit HintVisibleChanged();
        });
    } else {
        if (hintVisible_) {
            hintVisible_ = false;
            emit HintVisibleChanged();
        }
        editor_->SetPresenting(false);
    }
    emit FullScreenChanged(on);
}

bool EditorWindowController::RequestClose(CloseReason reason) {
    // After a confirmed close, the request that follows CloseNow passes here without a second
    // question. The Owner and Quit reasons never ask.
    if (closeConfirmed_ || reason != CloseReason::ThisWindow) return true;
    // The question (or the save it started) is still open: this close waits for it.
    if (asking_) return false;
    // Nothing unsaved: the window closes, and a running step is cancelled with it.
    if (!editor_->HasUnsavedChanges()) return true;
    // Set before Ask, whose handlers clear it, so a second request in between is held back by the
    // test above.
    asking_ = true;
    Ask();
    return false;
}

void EditorWindowController::Ask() {
    if (!editor_->Busy()) return AskSave();
    // Closing during a step would cancel it and drop the unsaved work before it without a word: ask
    // first whether to stop the step, then whether to keep the work.
    dialogs_->AskStopStep(editor_->Status()).then(UiThreadObject(), GuardedByOwner(this, [this](bool stop) {
        if (!stop) {
            asking_ = false;
            emit CloseRefused();
            return;
        }
        // Unsaved work is checked again, as it may have changed while the question was open and
        // the step ran.
        const auto afterStep = [this] {
            if (editor_->HasUnsavedChanges()) return AskSave();
            // Must be set before CloseNow, because the window closing in reply may call
            // RequestClose again.
            closeConfirmed_ = true;
            asking_ = false;
            emit CloseNow();
        };
        editor_->CancelStep();
        if (!editor_->Busy()) return afterStep();
        // Shared, because the handler needs the connection that connect returns only after the
        // handler has been made.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(editor_, &EditorViewModel::BusyChanged, this, [this, connection, afterStep] {
            if (editor_->Busy()) return;
            // Dropped before going on, so the BusyChanged of a later step does not ask again.
            disconnect(*connection);
            afterStep();
        });
    }));
}

void EditorWindowController::AskSave() {
    dialogs_->AskSaveProject(projectName_, suggestedName_)
        .then(UiThreadObject(), GuardedByOwner(this, [this](const std::optional<EditorCloseChoice>& choice) {
            if (!choice) {
                asking_ = false;
                emit CloseRefused();
                return;
            }
            if (!choice->Save) {
                closeConfirmed_ = true;
                asking_ = false;
                emit CloseNow();
                return;
            }
            // With the project "Orion" open the saver gets no name and saves into it; without one,
            // a typed "Veil" is passed on.
            const std::optional<QString> name = projectName_ ? std::nullopt : std::optional<QString>(choice->Name);
            // asking_ stays set while the save runs, so further close requests wait for its
            // result. A failed save ends in CloseRefused and the window stays.
            saver_(name).then(UiThreadObject(), GuardedByOwner(this, [this](bool saved) {
                asking_ = false;
                if (!saved) {
                    emit CloseRefused();
                    return;
                }
                emit ProjectSaved();
                closeConfirmed_ = true;
                emit CloseNow();
            }));
        }));
}

// Walks the list by index and pauses at an editor that has to ask; its CloseNow resumes the walk
// at the next index. With A unchanged and B refusing, C is never asked and the result is false.
QFuture<bool> EditorWindowController::ConfirmQuit(std::vector<EditorWindowController*> editors) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    auto next = std::make_shared<std::function<void(size_t)>>();
    // The handlers hold the walk alive while a question is open; the walk itself only looks at
    // itself weakly, so it ends with the last handler.
    *next = [promise, editors, weak = std::weak_ptr(next)](size_t i) {
        // Not null here: the first call runs under the local pointer, later ones under the copy a
        // handler holds.
        const auto next = weak.lock();
        for (; i < editors.size(); ++i) {
            EditorWindowController* c = editors[i];
            // An editor whose question is already open also returns false, and the walk then waits
            // for that question.
            if (c->RequestClose(CloseReason::ThisWindow)) continue;
            auto done = std::make_shared<QMetaObject::Connection>(), refused = std::make_shared<QMetaObject::Connection>();
            *done = connect(c, &EditorWindowController::CloseNow, c, [=] {
                disconnect(*done);
                disconnect(*refused);
                (*next)(i + 1);
            });
            *refused = connect(c, &EditorWindowController::CloseRefused, c, [=] {
                disconnect(*done);
                disconnect(*refused);
                promise->addResult(false);
                promise->finish();
            });
            return;
        }
        // Reached when no editor is left to ask, which includes an empty list.
        promise->addResult(true);
        promise->finish();
    };
    (*next)(0);
    return result;
}

}  // namespace halvora::app
