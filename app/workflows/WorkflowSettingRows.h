#pragma once
// The slider rows of the workflow window's step settings, one table for every section: label,
// bound property, range (the largest value may follow another property), step and snapping, the
// value's display format, the label's tooltip and the property that shows the row. The window
// builds each row with one component from these entries.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace halvora::app {

struct SettingRow {
    std::string Section;  // "crop", "blur", "gradient", "blend", "narrowband", "stars", "mosaic", "panelGradient"
    std::string Label;
    std::string Property;
    double Minimum = 0;
    double Maximum = 1;
    std::string MaximumProperty;  // empty: Maximum holds
    double Step = 0.01;
    bool Snap = false;
    std::string Format;       // "{0:0.00}", "{0:P0}", "{0:+0.0;-0.0;0.0}°", …
    std::string Tooltip;      // on the label; empty: none
    std::string ShownWhile;   // a boolean property; empty: always
};

// Every slider row, sections in window order, rows in section order.
const std::vector<SettingRow>& SettingRows();

// The table as QML reads it.
class WorkflowSettingTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // The rows of one section, as maps with the members' names in lower camel case.
    Q_INVOKABLE QVariantList rows(const QString& section) const;
    // The row of a bound property; an empty map for none.
    Q_INVOKABLE QVariantMap row(const QString& property) const;
};

}  // namespace halvora::app
