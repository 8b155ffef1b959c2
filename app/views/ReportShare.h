#pragma once
// The night report page's share menu: the picture or the text on the clipboard, and the status
// line after each share. Without a clipboard nothing happens and the status line stays as it was.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "views/ClipboardService.h"

namespace halvora::app {
class ShellViewModel;
}

namespace halvora::app::views {

class ReportShare : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window's model (a ShellViewModel): only its status line is used.
    Q_PROPERTY(QObject* viewModel READ ViewModel WRITE SetViewModel NOTIFY viewModelChanged)

public:
    using QObject::QObject;
    QObject* ViewModel() const;
    void SetViewModel(QObject* model);
    // Tests put a recording clipboard here; the real one otherwise.
    void SetClipboard(ClipboardService* clipboard) { clipboard_ = clipboard; }

    // The rendered share card (a QImage from a grab), or the report's text, on the clipboard.
    Q_INVOKABLE void copyImage(const QVariant& image);
    Q_INVOKABLE void copyText(const QString& text);
    // Writes the rendered card to `file` as PNG, whole or not at all (an old file stays as it
    // was when writing fails), and says which on the status line.
    Q_INVOKABLE void saveImage(const QUrl& file, const QVariant& image);
    // The card's suggested file name: target and night, trimmed, with the characters a file name
    // cannot hold replaced; "night report.png" when both are empty.
    Q_INVOKABLE static QString fileName(const QString& target, const QString& night);
    // The path a save dialog's choice stands for; empty for a place not on this computer.
    Q_INVOKABLE static QString localPath(const QUrl& file);

signals:
    void viewModelChanged();

private:
    void Report(const QString& text, bool isError);

    QPointer<ShellViewModel> vm_;
    ClipboardService* clipboard_ = &ClipboardService::System();
};

}  // namespace halvora::app::views
