#pragma once
// A MenuPlan as the QML CodeMenu shows it: its items as a list of plain maps (kind, label, hint,
// tip, checked, side buttons) and the frame's settings. `run` takes an item (and a side button)
// by position and runs its action; the menu has closed by then.
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "views/MenuPlan.h"

namespace halvora::app::views {

class CodeMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ Items NOTIFY menuChanged)
    Q_PROPERTY(bool atPointer READ AtPointer NOTIFY menuChanged)
    Q_PROPERTY(double minimumWidth READ MinimumWidth NOTIFY menuChanged)
    Q_PROPERTY(double maximumWidth READ MaximumWidth NOTIFY menuChanged)
    Q_PROPERTY(double spacing READ Spacing NOTIFY menuChanged)

public:
    explicit CodeMenuModel(QObject* parent = nullptr) : QObject(parent) {}

    void SetSpec(MenuPlan spec);
    const MenuPlan& Spec() const { return spec_; }
    QVariantList Items() const;
    bool AtPointer() const { return spec_.Place == MenuPlan::Placement::AtPointer; }
    double MinimumWidth() const { return spec_.MinimumWidth; }
    double MaximumWidth() const { return spec_.MaximumWidth; }
    double Spacing() const { return spec_.Spacing; }

    // Runs the action of item `index`, or of its side button `extra` (−1: the item itself).
    Q_INVOKABLE void run(int index, int extra = -1);

signals:
    void menuChanged();

private:
    MenuPlan spec_;
};

}  // namespace halvora::app::views
