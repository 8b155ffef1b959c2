#pragma once
// What the main window's bindings cannot do: picking frames in the grids (Ctrl and Shift, in the
// order picked), sorting by a header click with its glyph, the contact sheet's columns, viewer
// mode's narrow frame list, dropped files, one re-judge per threshold drag, the splitters, the
// copy buttons, and the two timers of blinking against the reference and of playback. MainView.qml makes one and hands it the one view model; every handler does
// nothing until then, and each runs inside the UI guard.
#include <functional>
#include <memory>
#include <vector>

#include <QFuture>
#include <QImage>
#include <QMatrix4x4>
#include <QTimer>
#include <QTransform>

#include <QItemSelectionModel>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "shell/Async.h"
#include "views/ClipboardService.h"
#include "views/SortHeaderModel.h"

namespace halvora::app {
class FrameRowsModel;
class FrameViewer;
class MainViewModel;
class ScreeningSource;
class StackingViewModel;
}

namespace halvora::app::views {

class MainViewController : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel READ ViewModel WRITE SetViewModel NOTIFY viewModelChanged)
    // The frame list's and the results table's headers, with the sort glyph.
    Q_PROPERTY(halvora::app::views::SortHeaderModel* frameHeaders READ FrameHeaders CONSTANT)
    Q_PROPERTY(halvora::app::views::SortHeaderModel* resultHeaders READ ResultHeaders CONSTANT)
    // The frames picked in the grids (one selection for both).
    Q_PROPERTY(QItemSelectionModel* selection READ Selection CONSTANT)
    Q_PROPERTY(int sheetColumns READ SheetColumns NOTIFY sheetColumnsChanged)
    Q_PROPERTY(bool viewerColumns READ ViewerColumns NOTIFY viewerColumnsChanged)
    Q_PROPERTY(double railWidth READ RailWidth NOTIFY railWidthChanged)
    Q_PROPERTY(double listPaneWidth READ ListPaneWidth NOTIFY listPaneWidthChanged)
    Q_PROPERTY(double inspectorWidth READ InspectorWidth NOTIFY inspectorWidthChanged)
    Q_PROPERTY(QString copyReportText READ CopyReportText NOTIFY copyReportTextChanged)
    // Blinking against the pinned reference, and playing the frames: the toggles mirror these.
    Q_PROPERTY(bool blinking READ Blinking NOTIFY blinkingChanged)
    Q_PROPERTY(bool playing READ Playing NOTIFY playingChanged)
    // The reference's alignment onto the frame while the reference is on screen, else identity.
    Q_PROPERTY(QMatrix4x4 alignMatrix READ AlignMatrix NOTIFY alignTransformChanged)

public:
    enum Splitter { NoSplitter = 0, RailSplitter, ListSplitter, InspectorSplitter };
    Q_ENUM(Splitter)

    explicit MainViewController(QObject* parent = nullptr);
    ~MainViewController() override;

    MainViewModel* ViewModel() const;
    void SetViewModel(MainViewModel* vm);
    SortHeaderModel* FrameHeaders() { return &frameHeaders_; }
    SortHeaderModel* ResultHeaders() { return &resultHeaders_; }
    QItemSelectionModel* Selection() { return &selection_; }
    // The view model's; the sheet's width sets it through sheetResized.
    int SheetColumns() const;
    bool ViewerColumns() const { return viewerColumns_; }
    double RailWidth() const { return railWidth_; }
    double ListPaneWidth() const { return listPaneWidth_; }
    double InspectorWidth() const { return inspectorWidth_; }
    QString CopyReportText() const { return copyReportText_; }
    // Tests put a recording clipboard here; the real one otherwise.
    void SetClipboard(ClipboardService* clipboard) { clipboard_ = clipboard; }
    // How long "Copied" shows (tests shorten it).
    void SetCopiedMs(int ms) { copiedMs_ = ms; }

    // ---- blink and playback ----
    bool Blinking() const { return blinkTimer_ != nullptr; }
    bool Playing() const { return playTimer_ != nullptr; }
    const QTransform& AlignTransform() const { return alignTransform_; }
    QMatrix4x4 AlignMatrix() const { return QMatrix4x4(alignTransform_); }
    QTimer* BlinkTimer() const { return blinkTimer_.get(); }
    QTimer* PlayTimer() const { return playTimer_.get(); }
    // Tests tick by hand: the timers are made but never started.
    void SetTicksByHand(bool byHand) { ticksByHand_ = byHand; }
    // Where a playback step gets its picture (the viewer's playback pictures unless replaced).
    using PlaybackFetch = std::function<QFuture<QImage>(std::shared_ptr<FrameRow>)>;
    void SetPlaybackFetch(PlaybackFetch fetch) { fetch_ = std::move(fetch); }
    // One tick of each timer.
    void BlinkStep();
    void PlayStep();
    // The playback pace of the speed box's choice: 0 "Slow", 1 "Normal" (and none), 2 "Fast".
    static double PlaybackIntervalFor(int speedIndex);

    Q_INVOKABLE void startBlink();
    Q_INVOKABLE void stopBlink();
    Q_INVOKABLE void startPlayback();
    Q_INVOKABLE void stopPlayback();
    Q_INVOKABLE void blinkToggled(bool on);
    Q_INVOKABLE void playToggled(bool on);
    Q_INVOKABLE void speedChanged(int index);
    Q_INVOKABLE void pinReference();
    Q_INVOKABLE void clearReference();
    // Pins the session's best frame and blinks against it (nothing when there is none).
    Q_INVOKABLE void compareWithBest();
    // `align` (in picture pixels) for a picture item that is scaled by `zoom` about its top-left
    // corner after its transform list: the alignment comes before the zoom.
    Q_INVOKABLE static QMatrix4x4 alignMatrixAt(const QMatrix4x4& align, double zoom);

    // Columns of the contact sheet for a width: (width − 14) / 202, at least one.
    static int SheetColumnsFor(double width);

    // ---- grids and sheet ----
    // A header click on a column with this sort path; false when the column does not sort.
    Q_INVOKABLE bool sortRequested(const QString& sortPath);
    // A click on row `row` of the shown rows with the pointer's modifiers (Ctrl toggles, Shift
    // extends from the last click).
    Q_INVOKABLE void pick(int row, int modifiers = 0);
    // Makes exactly these rows the picked ones, in this order: one selection change.
    Q_INVOKABLE void pickRows(const QList<int>& rows);
    // A double-click on a grid: the selected frame opens in the viewer.
    Q_INVOKABLE void openSelected();
    // A tile pressed (any button) or double-clicked.
    Q_INVOKABLE void tilePressed(int row);
    Q_INVOKABLE void tileDoubleClicked(int row);
    Q_INVOKABLE void sheetResized(double width);
    // The frame list's column width: in viewer mode the first column takes `available`, the
    // others are hidden; otherwise the layout's width.
    Q_INVOKABLE double columnWidth(int column, double layoutWidth, double available) const;
    // The row of the view model's selected frame among the shown rows, -1 for none.
    Q_INVOKABLE int selectedIndex() const;
    const std::vector<int>& PickOrder() const { return order_; }

    // ---- the viewer's zoom buttons: fit and 1:1 follow the view model's switch of resolution ----
    Q_INVOKABLE void zoomFit(QQuickItem* viewport);
    Q_INVOKABLE void zoomActual(QQuickItem* viewport);

    // ---- dropped files ----
    // Whether a drag may drop here (it carries at least one local file): the copy effect.
    Q_INVOKABLE bool acceptsDrop(const QList<QUrl>& urls) const;
    Q_INVOKABLE void openDropped(const QList<QUrl>& urls);

    // ---- threshold drags: watches the window's presses on sliders ----
    Q_INVOKABLE void watchWindow(QQuickWindow* window);

    // ---- overlays ----
    Q_INVOKABLE void aboutBackdropPressed();
    // Copies the pending crash report; "Copied" shows for 1.5 s after each copy.
    Q_INVOKABLE void copyCrashReport();
    // The header panel's copy button; false when nothing was copied.
    Q_INVOKABLE bool copyText(const QString& text, const QString& what);

    // ---- splitters: positions in the view's coordinates ----
    Q_INVOKABLE void splitterPressed(int which, double x);
    Q_INVOKABLE bool splitterMoved(double x);
    Q_INVOKABLE void splitterReleased();

signals:
    void viewModelChanged();
    void sheetColumnsChanged();
    void viewerColumnsChanged();
    void railWidthChanged();
    void listPaneWidthChanged();
    void inspectorWidthChanged();
    void copyReportTextChanged();
    void blinkingChanged();
    void playingChanged();
    void alignTransformChanged();
    // The selected frame should come into view: its row in the grids, its line in the sheet.
    void scrollToRow(int row);
    void scrollToSheetLine(int line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateSortIndicators();
    void OnSelectedRowChanged();
    void PublishPicks();
    void SetCopyReportText(const QString& text);
    std::shared_ptr<FrameRow> RowAt(int row) const;
    void HookPlayback();
    void SetAlignTransform(const QTransform& transform);
    void EndPlayback(bool showPreview);
    void OnViewModeChanged();
    void OnPlayingFlagChanged();
    Async PlayStepAsync();
    Async CompareWithBestAsync();
    Async ZoomAsync(QPointer<QQuickItem> viewport, bool actual);

    QPointer<MainViewModel> vm_;
    // What blinking, playback and the zoom buttons use of the window (MainViewControllerPlayback.cpp),
    // taken from the view model as it is set: the frame viewer, stacking's view model, the rows on
    // show and the screening source's row on show.
    QPointer<FrameViewer> viewer_;
    QPointer<StackingViewModel> stacking_;
    QPointer<FrameRowsModel> rows_;
    const ScreeningSource* screening_ = nullptr;
    std::vector<QMetaObject::Connection> hooks_;
    SortHeaderModel frameHeaders_, resultHeaders_;
    QItemSelectionModel selection_;
    std::vector<int> order_;  // picked rows in the order picked
    int anchor_ = -1;
    bool picking_ = false;
    bool viewerColumns_ = false;
    double railWidth_ = 244, listPaneWidth_ = 460, inspectorWidth_ = 292;
    Splitter splitter_ = NoSplitter;
    double splitterX_ = 0;
    QPointer<QQuickWindow> window_;
    // The same window as a plain object, for telling its events apart: a window being destroyed
    // still sends some (it hides), when it is no longer a QQuickWindow to cast to.
    QPointer<QObject> watched_;
    bool thresholdDrag_ = false;
    ClipboardService* clipboard_ = &ClipboardService::System();
    int copiedMs_ = 1500;
    QString copyReportText_ = QStringLiteral("Copy report");
    std::unique_ptr<QTimer> blinkTimer_, playTimer_;
    bool blinkShowsReference_ = false;
    bool playStepBusy_ = false;
    bool changingPlay_ = false;
    bool ticksByHand_ = false;
    QTransform alignTransform_;
    PlaybackFetch fetch_;
};

}  // namespace halvora::app::views
