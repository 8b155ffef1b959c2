#pragma once
// The crash overlay's "Copy report": the whole report on the clipboard, or its path when the
// file is gone or unreadable, so the user always gets something to paste.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class CrashReportText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // The report's text, or the path itself when it cannot be read.
    Q_INVOKABLE static QString read(const QString& path);
    // Puts read(path) on the clipboard; returns what it put there.
    Q_INVOKABLE static QString copy(const QString& path);
};

}  // namespace halvora::app::views
