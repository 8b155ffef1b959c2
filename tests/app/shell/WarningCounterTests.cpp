// The tests' warning counter: every warning and critical message counts, but the one line Qt's
// animation timer writes on its own under load; each message is passed on all the same.
#include <mutex>

#include <gtest/gtest.h>
#include <QStringList>

#include "WarningCounter.h"

namespace halvora::app {
namespace {

// What reaches the handler the counter passes messages on to.
struct PassedOn {
    // Qt takes a plain function pointer as its message handler, so the state has to be static. The
    // lock is there because messages may come from any thread.
    static inline std::mutex lock;
    static inline QStringList messages;
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard<std::mutex> hold(lock);
        messages << message;
    }
    static bool Has(const QString& message) {
        // Looks for the whole message, so text altered on the way through the counter would not be
        // found.
        std::lock_guard<std::mutex> hold(lock);
        return messages.contains(message);
    }
};

class WarningCounterTest : public testing::Test {
protected:
    // Installed before any WarningCounter is built, so the counter finds this handler as the
    // previous one and passes its messages here.
    void SetUp() override {
        PassedOn::messages.clear();
        outer_ = qInstallMessageHandler(&PassedOn::Handle);
    }
    void TearDown() override { qInstallMessageHandler(outer_); }
    QtMessageHandler outer_ = nullptr;
};

const QString kDriverNotRunning = QStringLiteral("QUnifiedTimer::stopAnimationDriver: driver is not running");

TEST_F(WarningCounterTest, EveryWarningButTheTimersOwnLineCountsAndAllArePassedOn) {
    struct Case {
        const char* name;
        QtMsgType type;
        QString message;
        int counted;
    };
    // The second row adds " (twice)" to the ignored line and expects 1: the exemption covers the
    // exact text, not its beginning.
    const Case cases[] = {
        {"the timer's line", QtWarningMsg, kDriverNotRunning, 0},
        {"the timer's line with more after it", QtWarningMsg, kDriverNotRunning + QStringLiteral(" (twice)"), 1},
        {"another line of the timer", QtWarningMsg, QStringLiteral("QUnifiedTimer::startAnimationDriver: driver is already running..."), 1},
        {"a QML warning", QtWarningMsg, QStringLiteral("qrc:/Main.qml:3: TypeError: Cannot read property 'x' of null"), 1},
        {"a critical message", QtCriticalMsg, QStringLiteral("could not open the picture"), 1},
        {"a debug line", QtDebugMsg, QStringLiteral("drawn"), 0},
        {"an info line", QtInfoMsg, QStringLiteral("ready"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the counter sets the shared count to zero and destroying it puts PassedOn back,
        // so each row starts from 0 and expects at most 1.
        WarningCounter warnings;
        // Held in a variable because the logging calls read through its pointer. Passing it by
        // "%s" keeps a percent sign in a message from being read as a format.
        const QByteArray text = c.message.toUtf8();
        switch (c.type) {
            case QtWarningMsg: qWarning("%s", text.constData()); break;
            case QtCriticalMsg: qCritical("%s", text.constData()); break;
            case QtDebugMsg: qDebug("%s", text.constData()); break;
            default: qInfo("%s", text.constData()); break;
        }
        EXPECT_EQ(WarningCounter::Count(), c.counted);
        // Checked for the uncounted rows too: ignoring a message must not swallow it.
        EXPECT_TRUE(PassedOn::Has(c.message));
    }
}

}  // namespace
}  // namespace halvora::app
