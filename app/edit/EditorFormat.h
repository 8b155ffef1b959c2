#pragma once
// The editor's display formats for QML: "{0:pattern}" with text around it, the value through the
// engine's culture-aware number patterns (a value that rounds to zero takes the zero section, so
// −0.3 with "{0:+0;-0;0}°" reads "0°").
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {

class EditorFormat : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON

public:
    using QObject::QObject;
    // format: text with one "{0}" or "{0:pattern}"; the value in the user's number format.
    Q_INVOKABLE static QString show(double value, const QString& format);
};

}  // namespace halvora::app
