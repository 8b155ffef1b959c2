// Holds every worker of Qt's global pool, so work started meanwhile waits in the pool's queue: a
// test can let that work's owner go before the work runs.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest/QTest>

#include <atomic>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace orvella::testsupport {

class HeldPoolWorkers {
public:
    HeldPoolWorkers() : gate_(open_.get_future().share()) {
        QThreadPool* pool = QThreadPool::globalInstance();
        const int workers = pool->maxThreadCount();
        auto holding = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < workers; ++i)
            holders_.push_back(QtConcurrent::run(pool, [gate = gate_, holding] {
                ++*holding;
                gate.wait();
            }));
        held_ = QTest::qWaitFor([&] { return holding->load() == workers; }, 10000);
    }
    HeldPoolWorkers(const HeldPoolWorkers&) = delete;
    HeldPoolWorkers& operator=(const HeldPoolWorkers&) = delete;
    ~HeldPoolWorkers() { Release(); }

    // Every worker is waiting on the gate.
    bool Held() const { return held_; }
    // Lets the workers go and waits until each holder has ended.
    void Release() {
        if (std::exchange(released_, true)) return;
        open_.set_value();
        for (QFuture<void>& holder : holders_) holder.waitForFinished();
    }

private:
    std::promise<void> open_;
    std::shared_future<void> gate_;
    std::vector<QFuture<void>> holders_;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace orvella::testsupport
