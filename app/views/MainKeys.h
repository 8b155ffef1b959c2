#pragma once
// The main window's keys: one filter on the window sees every key before the focused item, asks
// the keyboard map what it means and carries it out. What lives in the view model runs here;
// what lives in the view (the guide, the crash card, the pickers, the folder list) is signalled.
#include <vector>

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include "views/KeyboardMap.h"

namespace halvora::app {
class MainViewModel;
}

namespace halvora::app::views {

class MainKeys : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel MEMBER vm_ NOTIFY changed)
    Q_PROPERTY(QQuickWindow* window READ Window WRITE SetWindow NOTIFY changed)
    // The view's own overlays.
    Q_PROPERTY(bool guideVisible MEMBER guideVisible_ NOTIFY changed)
    Q_PROPERTY(bool crashVisible MEMBER crashVisible_ NOTIFY changed)
    Q_PROPERTY(bool accountVisible MEMBER accountVisible_ NOTIFY changed)
    Q_PROPERTY(bool welcomeFeature MEMBER welcomeFeature_ NOTIFY changed)
    Q_PROPERTY(bool hasReportFrame MEMBER hasReportFrame_ NOTIFY changed)
    Q_PROPERTY(int sheetColumns MEMBER sheetColumns_ NOTIFY changed)

public:
    explicit MainKeys(QObject* parent = nullptr);
    ~MainKeys() override;

    QQuickWindow* Window() const { return window_; }
    void SetWindow(QQuickWindow* window);

    // What the focused item is: its kind from its type or the nearest control around it, its
    // name, and whether it lies in the folder picker's list.
    static KeySource SourceOf(const QQuickItem* item);
    KeyState State() const;
    // Carries out a decision; returns whether the key is used up.
    bool Apply(const KeyDecision& decision);

signals:
    void changed();
    void settingsRequested();
    void guideRequested(bool open);
    void crashClosed();
    void accountClosed();
    void browseRequested();
    void openFileRequested();
    // "accept-button", "toggle" or "focus-list": the folder picker's own keys.
    void folderPickerKey(const QString& what);
    void reportFrameOpened();
    void reportFrameStepped(int delta);
    void inspectorToggled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Run(const char* command, const QVariant& parameter = {});
    void Step(int delta);

    QPointer<MainViewModel> vm_;
    QPointer<QQuickWindow> window_;
    bool guideVisible_ = false, crashVisible_ = false, accountVisible_ = false, welcomeFeature_ = false;
    bool hasReportFrame_ = false;
    int sheetColumns_ = 1;
};

}  // namespace halvora::app::views
