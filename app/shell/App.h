#pragma once
// The application object: builds the main window around the one view model, subscribes the
// window to the file-open router, and handles the application menu ("About Orvella", "Night Vision
// (red)"). The theme is mapped for night vision where it is defined, before any window exists.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "shell/ShellViewModel.h"
#include "shell/WindowGeometry.h"

namespace halvora::app {

class InputConventions;

class App : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("There is one application object.")

public:
    explicit App(QObject* parent = nullptr);
    ~App() override;

    // The framework-ready steps: view model, main window, file routing. False (with the reason on
    // stderr) when the window could not be built.
    bool Start();

    // The view model of the main window; null before Start.
    ShellViewModel* Model() const { return model_; }
    QQuickWindow* Window() const { return window_; }
    QQmlApplicationEngine& Engine() { return engine_; }

    // Menu handlers. OnNightVision returns the check mark the item shows afterwards.
    Q_INVOKABLE void OnAbout();
    Q_INVOKABLE bool OnNightVision();
    // The window closes: the geometry is written and the view model flushes its stores.
    Q_INVOKABLE void OnClosing();

    static const char* MainQml;

    // The view model and page the window is built around, set by the executable before Start.
    // Without them the window shows the shell's stand-in view model on its plain page.
    using ModelFactory = std::function<ShellViewModel*(QObject* parent)>;
    static void SetMainModel(ModelFactory factory, QString page);

private:
    void RestoreGeometry();
    // Proposes the interface scale for the window's screen unless the user picked one.
    void ApplyAutoScale();
    void TrackGeometry();
    void PersistGeometry();
    void OpenFiles(const QStringList& paths);

    QQmlApplicationEngine engine_;
    QPointer<ShellViewModel> model_;
    QPointer<QQuickWindow> window_;
    WindowGeometry geometry_;
    QTimer saveTimer_;
    // Enter on buttons, text boxes that take only what is typed into them, and tooltips put away
    // on a press, in every window of the program.
    InputConventions* conventions_ = nullptr;
};

}  // namespace halvora::app
