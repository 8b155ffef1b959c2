// The confirmation dialog that features open before acting: a title, a message, the action's
// button and an optional second choice.
#include "viewmodels/ConfirmViewModel.h"

#include "shell/Command.h"

namespace halvora::app {

// One request at a time: a new one replaces the open one and its actions.
struct ConfirmViewModel::ConfirmState {
    bool Visible = false;
    // ActionText and Destructive start at the values of a delete question, but OpenConfirm
    // overwrites both with each request.
    QString Title, Message, ActionText = QStringLiteral("Delete"), SecondText;
    bool Destructive = true;
    std::function<void()> Action, SecondAction;
    // Made on first use by OneConfirmCommand and owned here, so their handlers, which capture the
    // view model, are destroyed with it.
    std::unique_ptr<Command> ConfirmCmd, SecondCmd, CancelCmd;
};

ConfirmViewModel::ConfirmViewModel(QObject* parent) : ObservableObject(parent), confirm_(std::make_unique<ConfirmState>()) {}

ConfirmViewModel::~ConfirmViewModel() = default;

bool ConfirmViewModel::IsConfirmVisible() const { return confirm_->Visible; }
QString ConfirmViewModel::ConfirmTitle() const { return confirm_->Title; }
QString ConfirmViewModel::ConfirmMessage() const { return confirm_->Message; }
QString ConfirmViewModel::ConfirmActionText() const { return confirm_->ActionText; }
QString ConfirmViewModel::ConfirmSecondText() const { return confirm_->SecondText; }
// The text alone decides whether there is a second choice, so OpenConfirm must not keep a text
// without an action.
bool ConfirmViewModel::HasConfirmSecond() const { return !confirm_->SecondText.isEmpty(); }
bool ConfirmViewModel::IsConfirmDestructive() const { return confirm_->Destructive; }

void ConfirmViewModel::OpenConfirm(const QString& title, const QString& message, std::function<void()> action,
                                   const QString& actionText, bool destructive, const QString& secondText,
                                   std::function<void()> secondAction) {
    // The test must come before the move below empties the parameter. A text such as "Keep files"
    // passed without an action is stored as empty, and HasConfirmSecond stays false.
    confirm_->SecondText = secondAction ? secondText : QString();
    confirm_->SecondAction = std::move(secondAction);
    confirm_->Title = title;
    confirm_->Message = message;
    confirm_->ActionText = actionText;
    confirm_->Destructive = destructive;
    confirm_->Action = std::move(action);
    confirm_->Visible = true;
    // One signal is enough for the whole request: all seven value properties name ConfirmChanged
    // as their notifier. It is raised last, so that bindings read the finished state.
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
}

// The dialog is hidden before the action runs, so the action may open it again.
void ConfirmViewModel::Confirm() {
    // Taken out of the state first, because the action may call OpenConfirm, which would otherwise
    // replace the function while it runs. A second Confirm without a new request finds it empty
    // and runs nothing.
    auto action = std::exchange(confirm_->Action, nullptr);
    confirm_->SecondAction = nullptr;
    confirm_->Visible = false;
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
    if (action) action();
}

void ConfirmViewModel::ConfirmSecond() {
    auto action = std::exchange(confirm_->SecondAction, nullptr);
    // The choice not taken is dropped too, which frees whatever its function captured.
    confirm_->Action = nullptr;
    confirm_->Visible = false;
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
    if (action) action();
}

void ConfirmViewModel::CancelConfirm() {
    confirm_->Action = confirm_->SecondAction = nullptr;
    confirm_->Visible = false;
    Raise(Note<Self>{"IsConfirmVisible", &Self::ConfirmChanged});
}

namespace {

Command* OneConfirmCommand(std::unique_ptr<Command>& slot, Command::Handler handler) {
    // The handler is used on the first call only. Later calls return the same pointer, as the
    // CONSTANT command properties require.
    if (!slot) slot = std::make_unique<Command>(std::move(handler));
    return slot.get();
}

}  // namespace

Command* ConfirmViewModel::ConfirmCommand() {
    return OneConfirmCommand(confirm_->ConfirmCmd, [this](const QVariant&) { Confirm(); });
}
Command* ConfirmViewModel::ConfirmSecondCommand() {
    return OneConfirmCommand(confirm_->SecondCmd, [this](const QVariant&) { ConfirmSecond(); });
}
Command* ConfirmViewModel::CancelConfirmCommand() {
    return OneConfirmCommand(confirm_->CancelCmd, [this](const QVariant&) { CancelConfirm(); });
}

}  // namespace halvora::app
