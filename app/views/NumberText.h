#pragma once
// The one formatter of numbers in the main window's QML: every text goes through the engine's
// culture-aware patterns, so "{0:0}%" rounds half away from zero and groups follow the culture.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class NumberText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON

public:
    using QObject::QObject;
    // The value with a custom or standard pattern ("0", "#,##0", "N1"...).
    Q_INVOKABLE static QString number(double value, const QString& pattern);
    // A percentage already in 0-100, rounded to a whole number: 99.6 -> "100%".
    Q_INVOKABLE static QString percent(double value);
    // A count with the culture's thousands separators.
    Q_INVOKABLE static QString count(double value);
};

}  // namespace halvora::app::views
