#include "views/CrashReportText.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

namespace halvora::app::views {

QString CrashReportText::read(const QString& path) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return path;
    // Reports are small text files; a runaway one is cut rather than flooding the clipboard.
    constexpr qint64 limit = 4 * 1024 * 1024;
    return QString::fromUtf8(file.read(limit));
}

QString CrashReportText::copy(const QString& path) {
    const QString text = read(path);
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    return text;
}

}  // namespace halvora::app::views
