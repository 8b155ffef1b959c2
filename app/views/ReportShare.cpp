/*
 * Passes a report's picture or text to the clipboard, or the picture to a PNG file, and puts the
 * outcome on the status line of the window's model. Each share first turns away empty input and
 * unusable destinations without a word, then does the work, and reports success only after it.
 */
#include "ReportShare.h"

#include <exception>

#include <QFileInfo>

#include "reports/NightReportSource.h"
#include "shell/ShellViewModel.h"
#include "shell/UiGuard.h"
#include "views/PictureSaving.h"

namespace halvora::app::views {

QObject* ReportShare::ViewModel() const { return vm_; }

void ReportShare::SetViewModel(QObject* model) {
    // A model of another type casts to null and so clears the current one.
    ShellViewModel* vm = qobject_cast<ShellViewModel*>(model);
    if (vm == vm_) return;
    vm_ = vm;
    emit viewModelChanged();
}

void ReportShare::Report(const QString& text, bool isError) {
    // vm_ is a QPointer and turns null when the model is destroyed; the text is then dropped.
    if (vm_) vm_->SetStatus(text, isError);
}

void ReportShare::copyImage(const QVariant& image) {
    // A variant that holds no QImage yields a null one, which the next line turns away.
    const QImage picture = report::NightReportSource::AtCardDensity(image.value<QImage>());
    if (picture.isNull() || !clipboard_->Available()) return;
    // A clipboard that fails is no failure of the report's: the handler of unexpected failures
    // writes it up, and the status line stays as it was.
    if (!UiGuard::Run([&] { clipboard_->SetImage(picture); })) return;
    Report(QStringLiteral("Report image copied - paste it into a post or a message."), false);
}

void ReportShare::copyText(const QString& text) {
    if (text.isEmpty() || !clipboard_->Available()) return;
    if (!UiGuard::Run([&] { clipboard_->SetText(text); })) return;
    Report(QStringLiteral("Report copied as text."), false);
}

void ReportShare::saveImage(const QUrl& file, const QVariant& image) {
    const QImage picture = report::NightReportSource::AtCardDensity(image.value<QImage>());
    if (picture.isNull() || !file.isLocalFile()) return;
    // A failed write ends in the error text and returns, so the success line below cannot
    // overwrite it.
    try {
        WritePictureFile(picture, file.toLocalFile(), "png");
    } catch (const std::exception& error) {
        Report(QStringLiteral("Could not save the report: ") + QString::fromUtf8(error.what()), true);
        return;
    }
    Report(QStringLiteral("Report saved as ") + QFileInfo(file.toLocalFile()).fileName() + QStringLiteral("."), false);
}

QString ReportShare::fileName(const QString& target, const QString& night) { return ShareFileName(target, night); }

QString ReportShare::localPath(const QUrl& file) { return file.isLocalFile() ? file.toLocalFile() : QString(); }

}  // namespace halvora::app::views
