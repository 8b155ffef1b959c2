#pragma once
// Moves one floating panel over the workspace by its handle and keeps it where it can always be
// grabbed again: inside its host's width and with at least 120 px of it above the limit's bottom
// edge. Until the user drags it, the panel follows its default spot; afterwards the chosen place,
// clamped again whenever the host or the panel changes size. Nothing of it is saved.
#include <optional>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class PanelMover : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The floating panel; its parent is the host it moves in.
    Q_PROPERTY(QQuickItem* panel READ Panel WRITE SetPanel NOTIFY panelChanged)
    // An item of the same host whose bottom edge bounds how far down the panel may go.
    Q_PROPERTY(QQuickItem* limit READ Limit WRITE SetLimit NOTIFY limitChanged)
    // Where the panel goes until the user moves it (a point in host coordinates), or nothing.
    Q_PROPERTY(QVariant defaultSpot READ DefaultSpot WRITE SetDefaultSpot NOTIFY defaultSpotChanged)
    // Whether the room below the panel also caps its height (see maxHeight).
    Q_PROPERTY(bool capHeight READ CapHeight WRITE SetCapHeight NOTIFY capHeightChanged)
    Q_PROPERTY(double maxHeight READ MaxHeight NOTIFY maxHeightChanged)
    Q_PROPERTY(bool dragging READ Dragging NOTIFY draggingChanged)

public:
    explicit PanelMover(QObject* parent = nullptr);

    QQuickItem* Panel() const { return panel_; }
    void SetPanel(QQuickItem* panel);
    QQuickItem* Limit() const { return limit_; }
    void SetLimit(QQuickItem* limit);
    QVariant DefaultSpot() const { return defaultSpot_; }
    void SetDefaultSpot(const QVariant& spot);
    bool CapHeight() const { return capHeight_; }
    void SetCapHeight(bool value);
    double MaxHeight() const { return maxHeight_; }
    bool Dragging() const { return dragging_; }
    std::optional<QPointF> Chosen() const { return chosen_; }

    // Positions the panel: the chosen place, else the default spot, else (8, 8), clamped.
    Q_INVOKABLE void place();
    // The handle's pointer: positions in scene coordinates. Each returns whether it acted (the
    // event is then handled). Only a left press starts a drag.
    Q_INVOKABLE bool dragStart(QQuickItem* sender, QPointF scenePosition, int button);
    Q_INVOKABLE bool dragMove(QPointF scenePosition);
    Q_INVOKABLE bool dragEnd();
    // The handle lost the pointer: the drag ends where the panel is.
    Q_INVOKABLE void captureLost();

signals:
    void panelChanged();
    void limitChanged();
    void defaultSpotChanged();
    void capHeightChanged();
    void maxHeightChanged();
    void draggingChanged();

private:
    QQuickItem* Host() const;
    void SetDragging(bool value);
    void PostPlace();

    QPointer<QQuickItem> panel_, limit_;
    QVariant defaultSpot_;
    bool capHeight_ = false;
    double maxHeight_ = 1e9;
    bool dragging_ = false;
    QPointF grab_;
    std::optional<QPointF> chosen_;
    QMetaObject::Connection widthHook_, heightHook_, visibleHook_;
};

}  // namespace halvora::app::views
