#include "shell/WorkerPools.h"

#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QPointer>

#include "shell/TemporaryFolder.h"

namespace halvora::app {

namespace {

struct NamedPool {
    std::string Name;
    QPointer<QThreadPool> Pool;
};

std::mutex gPoolsLock;
std::vector<NamedPool> gPools;  // a pool gone with its application object reads null

std::vector<QPointer<QThreadPool>> LivePools() {
    std::lock_guard lock(gPoolsLock);
    std::vector<QPointer<QThreadPool>> pools;
    for (const NamedPool& p : gPools)
        if (p.Pool) pools.push_back(p.Pool);
    return pools;
}

bool AnyBusy(const std::vector<QPointer<QThreadPool>>& pools) {
    if (QThreadPool::globalInstance()->activeThreadCount() > 0) return true;
    for (const QPointer<QThreadPool>& pool : pools)
        if (pool && pool->activeThreadCount() > 0) return true;
    return false;
}

}  // namespace

QThreadPool& WorkerPools::Named(const char* name, int maxThreads) {
    std::lock_guard lock(gPoolsLock);
    for (NamedPool& p : gPools)
        if (p.Name == name && p.Pool) return *p.Pool;
    // Owned by the application object, so a later application in the same process gets its own.
    auto* pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(maxThreads);
    std::erase_if(gPools, [&](const NamedPool& p) { return p.Name == name || !p.Pool; });
    gPools.push_back({name, pool});
    return *pool;
}

void WorkerPools::WaitForAll() {
    // A trim waits out its delay on the global pool: it would hold the quit up for nothing.
    MemoryTrim::Cancel();
    const std::vector<QPointer<QThreadPool>> pools = LivePools();
    do {
        QThreadPool::globalInstance()->waitForDone();
        for (const QPointer<QThreadPool>& pool : pools)
            if (pool) pool->waitForDone();
    } while (AnyBusy(pools));
}

}  // namespace halvora::app
