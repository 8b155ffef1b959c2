#pragma once
// Keeps a window, with the frame the window manager draws around it, inside its screen's working
// area: the title bar and the bottom edge stay on screen.
#include <QMargins>
#include <QPointF>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace halvora::app {

class ScreenFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ScreenFit(QObject* parent = nullptr) : QObject(parent) {}

    // Until the window manager has framed a window its margins read 0: this much is kept free
    // for a title bar and borders meanwhile.
    static constexpr QMargins kFrameAllowance{4, 32, 4, 4};

    struct Placement {
        QRect Geometry;  // the window's own area, without the frame
        QSize Minimum;
    };
    // The window's area and minimum size made to fit, frame included, into the working area:
    // its own size where it fits, else all the room; moved back inside when it runs past an edge.
    static Placement Fit(const QRect& geometry, const QSize& minimum, const QRect& area, const QMargins& frame);
    // The window's frame once known, else the allowance.
    static QMargins FrameOf(const QWindow& window);

    // Runs the layout the window's first frame would run, so that sizes bound to its content
    // are final before it shows.
    static void LayOut(QQuickWindow& window);
    // Lays the window out and stands it over the middle of `owner`, as it should before it first
    // shows: a window moved once mapped is not redrawn by every server. Fitting it to the screen
    // as it shows may move it back inside the working area.
    static void CentreOver(QWindow& window, const QWindow& owner);
    Q_INVOKABLE void centreOver(QWindow* window, QWindow* owner) const;
    // Fits the window into its screen's working area (nothing on the headless platform).
    Q_INVOKABLE void fit(QWindow* window) const;
    // Fits the window each time it is about to show, before it reaches the screen, where a window
    // manager holds a fixed-size window to the size it was mapped with. Also watches the pointer
    // over the window for pointerIn. Returns true.
    Q_INVOKABLE bool fitWhenShown(QWindow* window);
    // Where the pointer last moved over the window, in its coordinates; (-1, -1) once it left, or
    // before it came (the window must have been fitted when shown, which watches it).
    Q_INVOKABLE QPointF pointerIn(QWindow* window) const;
    // Whether the item is shown in that window.
    Q_INVOKABLE bool isIn(QQuickItem* item, QQuickWindow* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace halvora::app
