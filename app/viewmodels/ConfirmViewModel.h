#pragma once
// The confirmation dialog that features open before acting: a title, a message, the action's
// button and an optional second choice. Features ask through `Confirmer`; the window's dialog
// binds the properties and commands here. Lives on the UI thread.
#include <functional>
#include <memory>

#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shell/Confirmer.h"
#include "shell/ObservableObject.h"

namespace halvora::app {

class Command;

class ConfirmViewModel : public ObservableObject, public Confirmer {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main view model makes it.")
    Q_MOC_INCLUDE("shell/Command.h")
    Q_PROPERTY(bool IsConfirmVisible READ IsConfirmVisible NOTIFY ConfirmChanged)
    Q_PROPERTY(QString ConfirmTitle READ ConfirmTitle NOTIFY ConfirmChanged)
    Q_PROPERTY(QString ConfirmMessage READ ConfirmMessage NOTIFY ConfirmChanged)
    Q_PROPERTY(QString ConfirmActionText READ ConfirmActionText NOTIFY ConfirmChanged)
    Q_PROPERTY(QString ConfirmSecondText READ ConfirmSecondText NOTIFY ConfirmChanged)
    Q_PROPERTY(bool HasConfirmSecond READ HasConfirmSecond NOTIFY ConfirmChanged)
    Q_PROPERTY(bool IsConfirmDestructive READ IsConfirmDestructive NOTIFY ConfirmChanged)
    Q_PROPERTY(halvora::app::Command* ConfirmCommand READ ConfirmCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* ConfirmSecondCommand READ ConfirmSecondCommand CONSTANT)
    Q_PROPERTY(halvora::app::Command* CancelConfirmCommand READ CancelConfirmCommand CONSTANT)

public:
    explicit ConfirmViewModel(QObject* parent = nullptr);
    ~ConfirmViewModel() override;

    // The dialog's three buttons: each closes it and runs its own action (Cancel none).
    void Confirm();
    void ConfirmSecond();
    void CancelConfirm();
    bool IsConfirmVisible() const;
    QString ConfirmTitle() const;
    QString ConfirmMessage() const;
    QString ConfirmActionText() const;
    QString ConfirmSecondText() const;
    bool HasConfirmSecond() const;
    bool IsConfirmDestructive() const;
    Command* ConfirmCommand();
    Command* ConfirmSecondCommand();
    Command* CancelConfirmCommand();

signals:
    void ConfirmChanged();

protected:
    void OpenConfirm(const QString& title, const QString& message, std::function<void()> action,
                     const QString& actionText, bool destructive, const QString& secondText,
                     std::function<void()> secondAction) override;

private:
    using Self = ConfirmViewModel;
    struct ConfirmState;
    std::unique_ptr<ConfirmState> confirm_;
};

}  // namespace halvora::app
