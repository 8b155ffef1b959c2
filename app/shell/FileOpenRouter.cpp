/*
 * Reduces texts to absolute paths of openable files, and passes path lists on to one callback. The
 * callback and the queue share one process-wide state, and its mutex is released before the
 * callback runs. Lists dispatched while no callback is set are appended to the queue, which the
 * next Subscribe empties.
 */
#include "shell/FileOpenRouter.h"

#include <filesystem>

#include <QString>
#include <QUrl>

#include "core/Text.h"
#include "frames/FitsReader.h"
#include "frames/TiffReader.h"
#include "shell/AuthCallbackRouter.h"
#include "stores/FrameFiles.h"

namespace halvora::app {

namespace fs = std::filesystem;

namespace {

struct OpenRouterState {
    std::mutex Lock;
    FileOpenRouter::Subscriber Subscriber;
    std::optional<std::vector<std::string>> Pending;
};

OpenRouterState& OpenRouter() {
    static OpenRouterState state;
    return state;
}

}  // namespace

void FileOpenRouter::SetIncludeRaw(bool on) { FrameFiles::SetIncludeRaw(on); }
bool FileOpenRouter::IncludeRaw() { return FrameFiles::IncludeRaw(); }

bool FileOpenRouter::IsOpenable(const std::string& path) {
    return FrameFiles::IsFitsFile(path) || engine::FitsReader::IsPicture(path) || engine::TiffReader::IsTiff(path);
}

std::vector<std::string> FileOpenRouter::FilesIn(const std::vector<std::string>& texts) {
    std::vector<std::string> found;
    for (const std::string& original : texts) {
        try {
            if (engine::core::Trim(original).empty()) continue;
            // The blank test above guarantees that there is a first character to look at.
            if (original[0] == '-') continue;
            if (AuthCallbackRouter::IsAuthCallback(original)) continue;
            std::string text = original;
            if (text.size() >= 7 && engine::core::EqualsIgnoreCase(std::string_view(text).substr(0, 7), "file://")) {
                const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
                // An address that is malformed or not local leaves the text unchanged, and it must
                // then pass as a plain path.
                if (url.isValid() && url.isLocalFile()) text = url.toLocalFile().toStdString();
            }
            std::error_code ec;
            const fs::path path(text);
            if (!fs::is_regular_file(path, ec)) continue;
            if (!IsOpenable(text)) continue;
            // Normalising turns "/a/x/../m.fits" into "/a/m.fits", so two spellings of one path
            // match when duplicates are removed.
            const fs::path full = fs::absolute(path, ec).lexically_normal();
            if (ec) continue;
            found.push_back(full.string());
        } catch (const std::exception&) {
            // One unusable text is skipped; the others still count.
        }
    }
    return FrameFiles::Distinct(found);
}

void FileOpenRouter::Dispatch(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    Subscriber subscriber;
    {
        std::lock_guard lock(OpenRouter().Lock);
        if (OpenRouter().Subscriber) {
            // Calling a copy after the lock is released lets the callback use Dispatch or
            // Subscribe itself without deadlocking on the non-recursive mutex.
            subscriber = OpenRouter().Subscriber;
        } else {
            if (!OpenRouter().Pending) OpenRouter().Pending.emplace();
            OpenRouter().Pending->insert(OpenRouter().Pending->end(), paths.begin(), paths.end());
            return;
        }
    }
    subscriber(paths);
}

void FileOpenRouter::Subscribe(Subscriber callback) {
    std::optional<std::vector<std::string>> pending;
    {
        std::lock_guard lock(OpenRouter().Lock);
        OpenRouter().Subscriber = callback;
        // The queue is taken in the same locked step that sets the subscriber, so no dispatch can
        // slip in between and be left queued.
        pending.swap(OpenRouter().Pending);
    }
    if (pending && callback) callback(FrameFiles::Distinct(*pending));
}

void FileOpenRouter::ResetForTests() {
    std::lock_guard lock(OpenRouter().Lock);
    OpenRouter().Subscriber = nullptr;
    OpenRouter().Pending.reset();
}

}  // namespace halvora::app
