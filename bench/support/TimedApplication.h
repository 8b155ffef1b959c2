#pragma once
// The UI thread's event deliveries timed one by one, over a window the benchmark opens: the
// longest in wall time, what it was (receiver class and event type) and the processor time it
// had, and the most processor time any one delivery took. Wall time far above its processor time
// means the thread was waiting for a processor (other work on the machine, or the job's own
// workers), not working.
#include <time.h>

#include <algorithm>
#include <string>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    static TimedApplication* Instance() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread() || depth_ > 0 || !clock_.isValid())
            return QGuiApplication::notify(receiver, event);
        ++depth_;
        const qint64 start = clock_.nsecsElapsed();
        const double startCpu = ThreadCpuMs();
        const int type = int(event->type());
        const std::string name = receiver ? receiver->metaObject()->className() : "";
        const bool done = QGuiApplication::notify(receiver, event);
        const qint64 took = clock_.nsecsElapsed() - start;
        const double cpu = ThreadCpuMs() - startCpu;
        --depth_;
        mostCpu_ = std::max(mostCpu_, cpu);
        if (took > longest_) {
            longest_ = took;
            longestCpu_ = cpu;
            what_ = name + " event " + std::to_string(type);
        }
        return done;
    }
    void Open() {
        clock_.start();
        longest_ = 0;
        longestCpu_ = 0;
        mostCpu_ = 0;
        what_.clear();
    }
    double LongestMs() const { return longest_ / 1e6; }
    // The processor time of the longest delivery.
    double LongestCpuMs() const { return longestCpu_; }
    // The most processor time of any one delivery.
    double MostCpuMs() const { return mostCpu_; }
    const std::string& What() const { return what_; }

private:
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    double longestCpu_ = 0;
    double mostCpu_ = 0;
    int depth_ = 0;
    std::string what_;
};
