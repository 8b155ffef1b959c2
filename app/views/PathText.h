#pragma once
// Path ellipsis for cards and lists: whole folders in the middle of a path give way to "…", so
// its beginning and its last folder stay readable ("/data/astro/…/night1").
#include <functional>

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace halvora::app::views {

class PathText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PathEllipsis)
    QML_SINGLETON

public:
    using QObject::QObject;
    // The path as it fits `width` when measured by `measure`: whole, else its first segments,
    // "…" and the last segment, keeping as many leading segments as fit; when even the first
    // and last segment do not fit, the last segment alone, cut at its end.
    static QString Elide(const QString& path, double width, const std::function<double(const QString&)>& measure);
    // The same measured in the given font (pixels).
    Q_INVOKABLE static QString elide(const QString& path, const QFont& font, double width);
};

}  // namespace halvora::app::views
