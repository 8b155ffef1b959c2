#pragma once
// Counts every warning Qt reports (QML warnings included) while it lives, passing them on too,
// so a test can fail on any of them.
#include <atomic>

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace halvora::app {

class WarningCounter {
public:
    WarningCounter() {
        count_ = 0;
        previous_ = qInstallMessageHandler(&WarningCounter::Handle);
    }
    ~WarningCounter() { qInstallMessageHandler(previous_); }
    WarningCounter(const WarningCounter&) = delete;
    WarningCounter& operator=(const WarningCounter&) = delete;

    static int Count() { return count_.load(); }

    // Qt's animation timer writes this when it is told to stop a driver that is already stopped:
    // its own stop comes through a posted call and can find the driver stopped already.
    // Whether a test meets it depends on the machine's load alone, so that exact line says nothing
    // about the window.
    static bool IsAnimationTimerNoise(const QString& message) {
        return message == QLatin1String("QUnifiedTimer::stopAnimationDriver: driver is not running");
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && !IsAnimationTimerNoise(message)) ++count_;
        if (previous_) previous_(type, context, message);
    }

    static inline std::atomic<int> count_{0};
    static inline QtMessageHandler previous_ = nullptr;
};

}  // namespace halvora::app
