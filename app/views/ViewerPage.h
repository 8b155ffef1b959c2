#pragma once
// What the frame viewer page shows of the main window that QML cannot read by itself: the
// selected row's texts and colours (rows are not QObjects), whether a stack is on screen, and the
// flags made of both. One change signal for all of them: each is cheap to read and they change
// together (a new selection, a verdict pass, a stack shown or closed). It reads the window's model
// through its screening source, its rows and its features (vm.Viewer, vm.Stacking); the page binds
// the view mode and the viewer mode.
#include <functional>

#include <QColor>
#include <QPointer>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace halvora::app {
class FrameRowsModel;
class FrameViewer;
class ScreeningSource;
class ShellViewModel;
class StackingViewModel;
}

namespace halvora::app::views {

class ClipboardService;

class ViewerPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The window's model (a ShellViewModel for the status line, and the screening source).
    Q_PROPERTY(QObject* vm READ Vm WRITE SetVm NOTIFY vmChanged)
    // The window's view mode (0: the single view) and viewer mode, as the page binds them.
    Q_PROPERTY(int viewMode READ ViewMode WRITE SetViewMode NOTIFY Changed)
    Q_PROPERTY(bool viewerMode READ ViewerMode WRITE SetViewerMode NOTIFY Changed)
    // The view model's frame viewer, as a plain object (its class is not a QML type).
    Q_PROPERTY(QObject* Viewer READ Viewer NOTIFY vmChanged)
    Q_PROPERTY(bool HasSelection READ HasSelection NOTIFY Changed)
    Q_PROPERTY(QString Name READ Name NOTIFY Changed)
    Q_PROPERTY(QString FullPath READ FullPath NOTIFY Changed)
    Q_PROPERTY(QString VerdictText READ VerdictText NOTIFY Changed)
    Q_PROPERTY(QColor VerdictForeground READ VerdictForeground NOTIFY Changed)
    Q_PROPERTY(QColor VerdictBackground READ VerdictBackground NOTIFY Changed)
    Q_PROPERTY(bool IsManual READ IsManual NOTIFY Changed)
    Q_PROPERTY(QString SelectedReasons READ SelectedReasons NOTIFY Changed)
    Q_PROPERTY(bool HasSelectedReasons READ HasSelectedReasons NOTIFY Changed)
    Q_PROPERTY(QString SelectedWarnings READ SelectedWarnings NOTIFY Changed)
    Q_PROPERTY(bool HasWarnings READ HasWarnings NOTIFY Changed)
    Q_PROPERTY(bool StackShown READ StackShown NOTIFY Changed)
    Q_PROPERTY(bool FrameActionsVisible READ FrameActionsVisible NOTIFY Changed)
    Q_PROPERTY(QStringList StackNotUsed READ StackNotUsed NOTIFY Changed)
    Q_PROPERTY(bool HasStackNotUsed READ HasStackNotUsed NOTIFY Changed)
    Q_PROPERTY(QString StackNotUsedText READ StackNotUsedText NOTIFY Changed)
    Q_PROPERTY(bool CanBlinkStacks READ CanBlinkStacks NOTIFY Changed)
    Q_PROPERTY(bool ShowPlayback READ ShowPlayback NOTIFY Changed)
    Q_PROPERTY(bool IsSingleView READ IsSingleView NOTIFY Changed)

public:
    explicit ViewerPage(QObject* parent = nullptr);

    QObject* Vm() const;
    void SetVm(QObject* model);
    int ViewMode() const { return viewMode_; }
    void SetViewMode(int mode);
    bool ViewerMode() const { return viewerMode_; }
    void SetViewerMode(bool on);

    QObject* Viewer() const;
    bool HasSelection() const;
    bool HasRow() const;
    QString Name() const;
    QString FullPath() const;
    QString VerdictText() const;
    QColor VerdictForeground() const;
    QColor VerdictBackground() const;
    bool IsManual() const;
    QString SelectedReasons() const;
    bool HasSelectedReasons() const { return !SelectedReasons().trimmed().isEmpty(); }
    QString SelectedWarnings() const;
    bool HasWarnings() const { return !SelectedWarnings().trimmed().isEmpty(); }
    bool StackShown() const;
    bool FrameActionsVisible() const;
    QStringList StackNotUsed() const;
    bool HasStackNotUsed() const { return !StackNotUsed().isEmpty(); }
    QString StackNotUsedText() const { return NotUsedText(int(StackNotUsed().size())); }
    bool CanBlinkStacks() const;
    bool ShowPlayback() const;
    bool IsSingleView() const;

    // "1 frame not used", "12 frames not used".
    static QString NotUsedText(int count);

    // The header panel's "Copy as text" (the shown cards) and the save menu's "Copy picture" (the
    // picture on screen); a failing clipboard says why on the status line. False when nothing was copied.
    Q_INVOKABLE bool copyHeader();
    Q_INVOKABLE bool copyPicture(const QVariant& picture);
    // Tests put a recording clipboard here; the system's otherwise.
    void SetClipboard(ClipboardService* clipboard) { clipboard_ = clipboard; }

signals:
    void vmChanged();
    void Changed();

private:
    bool Copy(const QString& what, const std::function<void(ClipboardService&)>& put);

    QPointer<ShellViewModel> vm_;
    const ScreeningSource* screening_ = nullptr;  // the window's model, while vm_ is set
    QPointer<StackingViewModel> stacking_;
    QPointer<FrameViewer> viewer_;
    QPointer<FrameRowsModel> rows_;
    int viewMode_ = 0;
    bool viewerMode_ = false;
    ClipboardService* clipboard_ = nullptr;
};

}  // namespace halvora::app::views
