#pragma once
// The one formatter of numbers in the windows' QML: "{0:pattern}" with text around it, or a bare
// pattern, the value through the engine's culture-aware number patterns (a value that rounds to
// zero takes the zero section, so −0.3 with "{0:+0;-0;0}°" reads "0°").
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class DisplayFormat : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON

public:
    using QObject::QObject;
    // format: text with one "{0}" or "{0:pattern}"; the value in the user's number format.
    Q_INVOKABLE static QString show(double value, const QString& format);
    // The value with a custom or standard pattern ("0", "#,##0", "N1"...).
    Q_INVOKABLE static QString number(double value, const QString& pattern);
    // A percentage already in 0-100, rounded to a whole number: 99.6 -> "100%".
    Q_INVOKABLE static QString percent(double value);
    // A count with the culture's thousands separators.
    Q_INVOKABLE static QString count(double value);
};

}  // namespace halvora::app
