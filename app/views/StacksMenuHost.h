#pragma once
// Builds the stacks popup's list from the view model each time the popup opens: every stored
// stack (joined nights first) and the colour pictures the stored filter stacks allow, with the
// popup's actions going back to the view model (show, remove, make the colour picture).
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "app/stacking/StacksMenuModel.h"

namespace halvora::app {
class MainViewModel;
}

namespace halvora::app::views {

class StacksMenuHost : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel READ ViewModel WRITE SetViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(halvora::app::views::StacksMenuModel* menu READ Menu NOTIFY menuChanged)
    // The selected frame's session has two stacks or more: the popup offers to compare them.
    Q_PROPERTY(bool canCompare READ CanCompare NOTIFY menuChanged)

public:
    explicit StacksMenuHost(QObject* parent = nullptr) : QObject(parent) {}

    MainViewModel* ViewModel() const;
    void SetViewModel(MainViewModel* vm);
    StacksMenuModel* Menu() const { return menu_; }
    bool CanCompare() const { return canCompare_; }

    // Rebuilds the list (the popup calls it as it opens); the old list goes.
    Q_INVOKABLE void rebuild();
    // Compares the selected frame's session's stacks.
    Q_INVOKABLE void compare();

signals:
    void viewModelChanged();
    void menuChanged();
    // A stack or colour picture was picked: the popup closes.
    void picked();

private:
    QPointer<MainViewModel> vm_;
    StacksMenuModel* menu_ = nullptr;
    bool canCompare_ = false;
};

}  // namespace halvora::app::views
