#pragma once
// Counts every warning Qt reports (QML warnings included) while it lives, passing them on too,
// so a test can fail on any of them.
#include <atomic>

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

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) ++count_;
        if (previous_) previous_(type, context, message);
    }

    static inline std::atomic<int> count_{0};
    static inline QtMessageHandler previous_ = nullptr;
};

}  // namespace halvora::app
