#pragma once
// The one guard between the Qt event loop and exceptions: every UI handler, command and queued
// callback runs inside it, so a throw becomes a crash report (UI-thread rule) instead of unwinding
// through Qt. GuardedApplication puts the same guard around every event delivery as a last line.
#include <exception>
#include <functional>

#include <QGuiApplication>
#include <QObject>

namespace halvora::app {

class UiGuard {
public:
    // Runs fn; returns false when it threw (the failure has been handled by then).
    static bool Run(const std::function<void()>& fn);
    static void Handle(const std::exception_ptr& error);
    // Posts fn to the thread of `context` (the UI thread for UI objects), guarded.
    static void Post(QObject* context, std::function<void()> fn);
};

class GuardedApplication : public QGuiApplication {
public:
    GuardedApplication(int& argc, char** argv) : QGuiApplication(argc, argv) {}
    // Waits for every worker pool first, while what their jobs use (fonts, plugins) is still there.
    ~GuardedApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace halvora::app
