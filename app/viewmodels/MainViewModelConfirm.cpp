// The confirmation dialog that features open before acting: a title, a message, the action's
// button and an optional second choice.
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

// One request at a time: a new one replaces the open one and its actions.
struct MainViewModel::ConfirmState {
    bool Visible = false;
    // An empty SecondText means no second button; HasConfirmSecond goes by this text, not by
    // SecondAction.
    QString Title, Message, ActionText = QStringLiteral("Delete"), SecondText;
    bool Destructive = true;
    std::function<void()> Action, SecondAction;
    std::unique_ptr<Command> ConfirmCmd, SecondCmd, CancelCmd;
};

// ConfirmState is complete only in this file, so it has to be created here; the shared_ptr
// remembers how to delete it, and its holder needs just the declaration.
std::shared_ptr<MainViewModel::ConfirmState> MainViewModel::NewConfirmState() {
    return std::make_shared<ConfirmState>();
}

bool MainViewModel::IsConfirmVisible() const { return confirm_->Visible; }
QString MainViewModel::ConfirmTitle() const { return confirm_->Title; }
QString MainViewModel::ConfirmMessage() const { return confirm_->Message; }
QString MainViewModel::ConfirmActionText() const { return confirm_->ActionText; }
QString MainViewModel::ConfirmSecondText() const { return confirm_->SecondText; }
bool MainViewModel::HasConfirmSecond() const { return !confirm_->SecondText.isEmpty(); }
bool MainViewModel::IsConfirmDestructive() const { return confirm_->Destructive; }

// Every field is filled before Raise, so a listener that reads the getters sees the new request
// whole, never mixed with the previous one.
void MainViewModel::RequestConfirm(const QString& title, const QString& message, std::function<void()> action,
                                   const QString& actionText, bool destructive, const QString& secondText,
                                   std::function<void()> secondAction) {
    // This test must come before the move below, which leaves secondAction unspecified. A
    // secondText of "Keep" passed without an action is stored as empty, so no button appears that
    // does nothing.
    confirm_->SecondText = secondAction ? secondText : QString();
    confirm_->SecondAction = std::move(secondAction);
    confirm_->Title = title;
    confirm_->Message = message;
    confirm_->ActionText = actionText;
    confirm_->Destructive = destructive;
    confirm_->Action = std::move(action);
    confirm_->Visible = true;
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
}

// The dialog is hidden before the action runs, so the action may open it again.
void MainViewModel::Confirm() {
    // Taking the action out empties the slot, so a repeated Confirm runs nothing, and a request
    // opened by a listener or by the action itself keeps its own actions.
    auto action = std::exchange(confirm_->Action, nullptr);
    confirm_->SecondAction = nullptr;
    confirm_->Visible = false;
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
    if (action) action();
}

void MainViewModel::ConfirmSecond() {
    // Mirror of Confirm: the first action is dropped unrun, and an empty second action just closes
    // the dialog.
    auto action = std::exchange(confirm_->SecondAction, nullptr);
    confirm_->Action = nullptr;
    confirm_->Visible = false;
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
    if (action) action();
}

void MainViewModel::CancelConfirm() {
    // Both actions go without running, which also releases whatever they captured; the texts stay
    // until the next request.
    confirm_->Action = confirm_->SecondAction = nullptr;
    confirm_->Visible = false;
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
}

Command* MainViewModel::ConfirmCommand() {
    return MakeCommand(confirm_->ConfirmCmd, [this](const QVariant&) { Confirm(); });
}
Command* MainViewModel::ConfirmSecondCommand() {
    return MakeCommand(confirm_->SecondCmd, [this](const QVariant&) { ConfirmSecond(); });
}
Command* MainViewModel::CancelConfirmCommand() {
    return MakeCommand(confirm_->CancelCmd, [this](const QVariant&) { CancelConfirm(); });
}

}  // namespace halvora::app
