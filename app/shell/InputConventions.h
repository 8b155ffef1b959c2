#pragma once
// What every window of the program does with the keyboard and the pointer, whatever its controls:
//  - Enter presses the button that has the keyboard focus, as Space does (the toolkit's buttons
//    take only Space);
//  - a text box takes only the keys typed into it: a key that a focused control inside the box
//    (a tool button drawn in it) does not use is not typed into the box behind the focus ring;
//  - a pointer press or a key puts away the tooltip on show, so that it never lies over the menu
//    or the list the press opens.
// One object on the application sees the events of all its windows.
#include <QObject>

class QQuickItem;
class QQuickWindow;

namespace halvora::app {

class InputConventions : public QObject {
    Q_OBJECT
public:
    // Watches every window of the application while it lives.
    explicit InputConventions(QObject* parent = nullptr);
    ~InputConventions() override;

    // Whether Enter presses `item` when it has the focus: push, tool and toggle buttons; not the
    // boxes (check, radio, switch), whose Enter belongs to the dialog's default action, nor the
    // entries that take Enter themselves (menu entries, file-dialog rows).
    static bool PressesOnEnter(const QQuickItem* item);
    // Closes the tooltips that show in `window`.
    static void CloseToolTips(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace halvora::app
