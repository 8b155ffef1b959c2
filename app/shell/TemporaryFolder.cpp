/*
 * Checks and switches the folder for temporary files, tells listeners about a new choice, and
 * gives memory back to the system after a delay. Choose goes through Apply, and only a folder that
 * passes is saved and announced. The listener list has its own mutex and is copied before the
 * calls go out. The delayed trims share one generation counter: each request or cancel raises it,
 * and a waiting trim that finds a number other than its own gives up.
 */
#include "shell/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <malloc.h>
#include <sys/statvfs.h>

#include <QLocale>
#include <QThreadPool>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Identifier.h"
#include "core/Leftovers.h"
#include "core/RunFolder.h"
#include "core/Text.h"
#include "frames/FrameBuffers.h"

namespace halvora::app {

namespace fs = std::filesystem;

std::optional<std::string> TemporaryFolder::Apply(const std::string& folder) {
    if (engine::core::Trim(folder).empty()) {
        engine::core::TemporaryRoot::Set({});
        return std::nullopt;
    }
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return "Cannot use " + folder + ": " + ec.message();
        // Creating an existing folder succeeds even if it is read-only, so only a real write shows
        // that it can be used. The id in the name keeps probes from colliding.
        const fs::path probe = fs::path(folder) / (".orvella-" + engine::core::NewId12().substr(0, 8));
        engine::core::WriteFileAtomically(probe, "x");
        fs::remove(probe, ec);
        // A probe that cannot be deleted counts as a failure as well.
        if (ec) return "Cannot use " + folder + ": " + ec.message();
    } catch (const std::exception& e) {
        return "Cannot use " + folder + ": " + e.what();
    }
    // Reached only after all checks, so a failed call leaves the earlier root in force.
    engine::core::TemporaryRoot::Set(folder);
    // Scratch folders that killed runs left in the chosen folder go too, in the background.
    QThreadPool::globalInstance()->start([root = fs::path(folder)] {
        // An exception leaving a pool thread would end the program, and a failed sweep does not
        // affect the choice. The folder is captured by value because the task outlives this call.
        try {
            engine::core::SweepScratchFolders(root);
        } catch (const std::exception&) {
        }
    });
    return std::nullopt;
}

namespace {

// Ids start at 1 and calls are kept in id order, so listeners run in the order they registered.
struct Listeners {
    std::mutex Lock;
    int Next = 0;
    std::map<int, std::function<void()>> Calls;
};

Listeners& TheListeners() {
    static Listeners listeners;
    return listeners;
}

}  // namespace

std::optional<std::string> TemporaryFolder::Choose(const std::string& folder, std::optional<std::string>& saved) {
    if (auto problem = Apply(folder)) {
        // Put the saved one back in case Apply touched anything.
        Apply(saved.value_or(std::string()));
        return problem;
    }
    saved = folder;
    std::vector<std::function<void()>> calls;
    {
        Listeners& listeners = TheListeners();
        std::lock_guard lock(listeners.Lock);
        // Copied under the lock and called after it is released, so a listener may itself call
        // Listen or StopListening; the mutex is not recursive and would deadlock. A listener
        // removed after the copy is still called in this round.
        for (const auto& [id, call] : listeners.Calls) calls.push_back(call);
    }
    for (const auto& call : calls) call();
    return std::nullopt;
}

int TemporaryFolder::Listen(std::function<void()> changed) {
    Listeners& listeners = TheListeners();
    std::lock_guard lock(listeners.Lock);
    const int id = ++listeners.Next;
    listeners.Calls.emplace(id, std::move(changed));
    return id;
}

// An unknown or already removed id is ignored.
void TemporaryFolder::StopListening(int id) {
    Listeners& listeners = TheListeners();
    std::lock_guard lock(listeners.Lock);
    listeners.Calls.erase(id);
}

std::optional<std::string> TemporaryFolder::ChildTmpDir() {
    if (auto chosen = engine::core::TemporaryRoot::Chosen()) return chosen->string();
    return std::nullopt;
}

fs::path TemporaryFolder::Current() { return engine::core::TemporaryRoot::Current(); }

engine::stacking::StackOptions TemporaryFolder::ForStacking(engine::stacking::StackOptions options) {
    options.ScratchFolder = Current();
    return options;
}

int64_t TemporaryFolder::FreeBytes(const fs::path& folder) {
    std::error_code ec;
    const fs::path full = fs::absolute(folder, ec);
    struct statvfs info {};
    // The path must exist for statvfs to answer; otherwise the result is -1.
    if (ec || ::statvfs(full.c_str(), &info) != 0) return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1,000,000 blocks of
    // 4096 bytes give 4,096,000,000. Both are widened before the product.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

std::string TemporaryFolder::Gigabytes(int64_t bytes) {
    // One decimal at most, rounded half away from zero, a trailing zero dropped.
    const double tenths = std::round(static_cast<double>(bytes) / 1073741824.0 * 10.0);
    // Tested after rounding, so 1.96 GB becomes 20 tenths and prints as "2 GB", while 1610612736
    // bytes become 15 tenths and print as "1.5 GB".
    const bool whole = std::fmod(tenths, 10.0) == 0.0;
    return QLocale().toString(tenths / 10.0, 'f', whole ? 0 : 1).toStdString() + " GB";
}

// Rethrowing is the way to look inside an exception_ptr. Only an IoError is judged, by its
// lower-cased message; a null pointer or any other exception gives false.
bool TemporaryFolder::IsOutOfSpace(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const engine::IoError& e) {
        const std::string lower = engine::core::ToLowerInvariant(e.what());
        for (const char* word : {"quota", "no space left", "not enough space", "disk full"})
            if (lower.find(word) != std::string::npos) return true;
    } catch (...) {
    }
    return false;
}

namespace {
std::mutex gTrimLock;
std::condition_variable gTrimWake;
// Guarded by gTrimLock, like every read of it in a waiting trim.
uint64_t gTrimGeneration = 0;
}  // namespace

namespace {

uint64_t NextTrimGeneration() {
    uint64_t generation;
    {
        std::lock_guard lock(gTrimLock);
        // Raised under the lock so that a waiter cannot miss the change between testing its
        // predicate and going to sleep.
        generation = ++gTrimGeneration;
    }
    gTrimWake.notify_all();  // a waiting trim sees the new generation and ends quietly
    return generation;
}

}  // namespace

std::future<bool> MemoryTrim::Soon(std::function<bool()> condition, int delayMs) {
    const uint64_t generation = NextTrimGeneration();
    // Shared so that the lambda stays copyable; a std::promise can only be moved.
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> result = promise->get_future();
    // A promise's future, unlike std::async's, does not wait for the work when it is dropped.
    QThreadPool::globalInstance()->start([generation, delayMs, condition = std::move(condition), promise] {
        try {
            std::unique_lock lock(gTrimLock);
            // With two requests in a row, the first holds generation 1, wakes when the counter
            // reaches 2 and reports false. If it was replaced before its task began, the predicate
            // is already true and it does not wait at all.
            const bool replaced = gTrimWake.wait_for(lock, std::chrono::milliseconds(delayMs),
                                                     [&] { return gTrimGeneration != generation; });
            // Released before the condition and the trim run, so neither holds up Soon or Cancel.
            // From here on a newer request no longer stops this trim.
            lock.unlock();
            if (replaced || (condition && !condition())) {
                promise->set_value(false);
                return;
            }
            Now();
            promise->set_value(true);
        } catch (...) {
            // A throwing condition or trim reaches whoever holds the future.
            promise->set_exception(std::current_exception());
        }
    });
    return result;
}

void MemoryTrim::Cancel() { NextTrimGeneration(); }

void MemoryTrim::Now() {
    // The pool is emptied first, so that malloc_trim can hand back what it frees.
    engine::FrameBuffers::Clear();
    ::malloc_trim(0);
}

}  // namespace halvora::app
