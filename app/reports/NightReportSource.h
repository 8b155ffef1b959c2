#pragma once
// The night report of the window's frames, read through the report view model (`vm.Report`): the
// target and night of the frame in focus (the selected light frame, else the first), every light
// frame of that target, rebuilt on request.
#include <memory>
#include <span>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "ReportItems.h"
#include "SessionReport.h"

namespace halvora::app {
class FrameRow;
class NightReportViewModel;
}  // namespace halvora::app

namespace halvora::app::report {

class NightReportSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ Model WRITE SetModel NOTIFY ModelChanged)
    Q_PROPERTY(halvora::app::report::NightReport* report READ Report NOTIFY ReportChanged)
    Q_PROPERTY(QString note READ Note NOTIFY ReportChanged)
    Q_PROPERTY(halvora::app::report::OpticsView* optics READ Optics NOTIFY ReportChanged)
    // The report frame of the window's selected row (-1 for none); setting it selects that row,
    // so the timeline, the frame table and the frame card follow one another.
    Q_PROPERTY(int selectedFrame READ SelectedFrame WRITE SetSelectedFrame NOTIFY SelectedFrameChanged)
    // The selected frame as the frame card reads it; null for none.
    Q_PROPERTY(QVariant frame READ Frame NOTIFY SelectedFrameChanged)

public:
    using QObject::QObject;

    QObject* Model() const;
    void SetModel(QObject* model);
    NightReport* Report() const { return report_.get(); }
    QString Note() const { return note_; }
    OpticsView* Optics() const { return optics_.get(); }
    int SelectedFrame() const { return selected_; }
    void SetSelectedFrame(int index);
    QVariant Frame() const;

    // Builds the report again from the view model's rows.
    Q_INVOKABLE void refresh();
    // A frame opened from the timeline: selected, and shown in the single-frame view.
    Q_INVOKABLE void openFrame(int index);
    // The plain text on the clipboard.
    Q_INVOKABLE void copyText() const;
    // Writes the HTML document; "" on success, else a one-sentence error.
    Q_INVOKABLE QString saveDocument(const QUrl& file) const;
    // Writes the grabbed share card as PNG to `file` at the card's density, whole or not at all;
    // "" on success, else the reason.
    Q_INVOKABLE QString saveCard(const QUrl& file, const QVariant& image) const;
    // The revisit plan of the report's target, or null when the frames lack the site or position.
    Q_INVOKABLE halvora::app::report::TargetPlanView* buildPlan() const;
    // "M31 2024-03-14" as a file name stem.
    Q_INVOKABLE QString fileStem() const;
    // `text` as a file name stem that every system takes: the characters some system forbids in
    // names, or that a shell or a web page would read as markup (/ \ : * ? " < > | and control
    // characters), become "_"; no leading or trailing spaces or dots; `fallback` when nothing is left.
    static QString SafeFileStem(const QString& text, const QString& fallback);

    // The share card is drawn at twice its layout size, so it says 192 dots per inch.
    static QImage AtCardDensity(QImage card);

    // The report for the rows' frame in focus; none when no light frame has a readable date.
    static std::shared_ptr<const SessionReport> BuildFor(std::span<const std::shared_ptr<FrameRow>> rows,
                                                         const FrameRow* focus);
    // The target name a row's frame goes under.
    static std::string TargetOf(const FrameRow& row);
    // What the report reads of a frame-table row.
    static RowPtr RowOf(const FrameRow& row);
    // Frames through a line filter (H-alpha, OIII, SII or a named dual-band filter).
    static bool IsNarrowband(const ReportRow& row);

signals:
    void ModelChanged();
    void ReportChanged();
    void SelectedFrameChanged();

private:
    // The report frame of the view model's selected row.
    void FollowSelection();

    QPointer<NightReportViewModel> model_;
    QMetaObject::Connection selectionHook_;
    int selected_ = -1;
    std::unique_ptr<NightReport> report_;
    std::unique_ptr<OpticsView> optics_;
    QString note_;
};

}  // namespace halvora::app::report
