#pragma once
// Where the keyboard focus goes when the user presses beside the focused text box: to the view
// itself, as a press on anything that takes no focus of its own does. Without it a box once typed
// into keeps every later key (the review letters too) until Tab leads out of it.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class FocusHome : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow* window READ Window WRITE SetWindow NOTIFY changed)
    // The item that takes the focus back: the main view.
    Q_PROPERTY(QQuickItem* home MEMBER home_ NOTIFY changed)

public:
    explicit FocusHome(QObject* parent = nullptr);
    ~FocusHome() override;

    QQuickWindow* Window() const { return window_; }
    void SetWindow(QQuickWindow* window);

    // Whether a press at `scenePoint` leaves the text box `focused`: it lies outside the box, and
    // neither the box nor the point is in a popup (a menu, a flyout, the toolkit's file dialog
    // keep their own focus).
    static bool LeavesTextBox(const QQuickItem* focused, QPointF scenePoint, const QQuickWindow* window);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> home_;
};

}  // namespace halvora::app::views
