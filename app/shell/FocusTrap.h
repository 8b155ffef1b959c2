#pragma once
// Keeps the keyboard inside a modal card while it shows: Tab and Shift+Tab go round the card's
// own controls, a card that opens while the focus lies on a control it covers takes the focus
// onto its first control, and a focus that goes behind the card (a menu closing hands it to the
// window) comes back to the card. The most recently opened card holds the keys; a menu or a dialog drawn
// over the card keeps its own Tab.
//
//   FocusTrap { area: card; active: overlay.visible }
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class FocusTrap : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* area READ Area WRITE SetArea NOTIFY AreaChanged)
    Q_PROPERTY(bool active READ Active WRITE SetActive NOTIFY ActiveChanged)

public:
    explicit FocusTrap(QObject* parent = nullptr);
    ~FocusTrap() override;

    QQuickItem* Area() const { return area_; }
    void SetArea(QQuickItem* area);
    bool Active() const { return active_; }
    void SetActive(bool active);

    // The next control after `from` (or the first, when `from` lies outside) that takes the focus
    // by Tab inside `area`; null when the area has none.
    static QQuickItem* NextInside(QQuickItem* area, QQuickItem* from, bool forward);
    static bool IsInside(const QQuickItem* item, const QQuickItem* area);

signals:
    void AreaChanged();
    void ActiveChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();
    void TakeFocus();
    void Recall();
    bool Holds() const;

    QPointer<QQuickItem> area_;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> lastInside_;  // the card's control that last had the focus
    bool active_ = false;
};

}  // namespace halvora::app
