#include "shell/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <sys/statvfs.h>

#include <QLocale>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Identifier.h"
#include "core/RunFolder.h"
#include "core/Text.h"
#include "frames/FrameBuffers.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {
std::mutex gFolderLock;
std::optional<std::string> gApplied;

// TMPDIR as the process started with it (read once; the program never writes it).
const std::optional<std::string>& InitialTmpDir() {
    static const std::optional<std::string> value = [] {
        const char* v = std::getenv("TMPDIR");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }();
    return value;
}
}  // namespace

std::optional<std::string> TemporaryFolder::Apply(const std::string& folder) {
    (void)InitialTmpDir();
    if (engine::core::Trim(folder).empty()) {
        std::lock_guard lock(gFolderLock);
        gApplied.reset();
        engine::core::TemporaryRoot::Set({});
        return std::nullopt;
    }
    try {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return "Cannot use " + folder + ": " + ec.message();
        const fs::path probe = fs::path(folder) / (".orvella-" + engine::core::NewId12().substr(0, 8));
        engine::core::WriteFileAtomically(probe, "x");
        fs::remove(probe, ec);
        if (ec) return "Cannot use " + folder + ": " + ec.message();
    } catch (const std::exception& e) {
        return "Cannot use " + folder + ": " + e.what();
    }
    std::lock_guard lock(gFolderLock);
    gApplied = folder;
    // Per-run folders of outside programs go here too.
    engine::core::TemporaryRoot::Set(folder);
    return std::nullopt;
}

std::optional<std::string> TemporaryFolder::ChildTmpDir() {
    std::lock_guard lock(gFolderLock);
    return gApplied;
}

fs::path TemporaryFolder::Current() {
    if (auto applied = ChildTmpDir()) return *applied;
    if (InitialTmpDir() && !InitialTmpDir()->empty()) return *InitialTmpDir();
    return "/tmp";
}

int64_t TemporaryFolder::FreeBytes(const fs::path& folder) {
    std::error_code ec;
    const fs::path full = fs::absolute(folder, ec);
    struct statvfs info {};
    if (ec || ::statvfs(full.c_str(), &info) != 0) return -1;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

std::string TemporaryFolder::Gigabytes(int64_t bytes) {
    // One decimal at most, rounded half away from zero, a trailing zero dropped.
    const double tenths = std::round(static_cast<double>(bytes) / 1073741824.0 * 10.0);
    const bool whole = std::fmod(tenths, 10.0) == 0.0;
    return QLocale().toString(tenths / 10.0, 'f', whole ? 0 : 1).toStdString() + " GB";
}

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
uint64_t gTrimGeneration = 0;
}  // namespace

std::future<bool> MemoryTrim::Soon(std::function<bool()> condition, int delayMs) {
    uint64_t generation;
    {
        std::lock_guard lock(gTrimLock);
        generation = ++gTrimGeneration;
    }
    gTrimWake.notify_all();  // a waiting trim sees the new generation and ends quietly
    return std::async(std::launch::async, [generation, delayMs, condition = std::move(condition)] {
        std::unique_lock lock(gTrimLock);
        const bool replaced = gTrimWake.wait_for(lock, std::chrono::milliseconds(delayMs),
                                                 [&] { return gTrimGeneration != generation; });
        if (replaced) return false;
        lock.unlock();
        if (condition && !condition()) return false;
        Now();
        return true;
    });
}

void MemoryTrim::Now() {
    engine::FrameBuffers::Clear();
    ::malloc_trim(0);
}

}  // namespace halvora::app
