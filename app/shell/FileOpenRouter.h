#pragma once
// Every way a file reaches the program (command line, a second start's forward, platform open
// events, drops) ends here: FilesIn turns texts into a clean list of openable files, Dispatch
// delivers it to the one subscriber (the main window) or keeps it until that subscriber exists.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace halvora::app {

class FileOpenRouter {
public:
    using Subscriber = std::function<void(const std::vector<std::string>&)>;

    // Distinct full paths of existing frame, picture and TIFF files among the texts, first seen
    // first. Options ("-..."), sign-in callbacks and everything else are dropped; "file://" URIs
    // become local paths.
    static std::vector<std::string> FilesIn(const std::vector<std::string>& texts);
    // Any thread. The subscriber is called outside the lock, on the calling thread.
    static void Dispatch(const std::vector<std::string>& paths);
    // Makes `callback` the subscriber and hands it what was queued, without duplicates.
    static void Subscribe(Subscriber callback);

    // Whether a name is a file the main window opens: a frame file by the frame-file rules (camera
    // raw while FrameFiles::IncludeRaw is on), a picture once its decoders are installed, or TIFF.
    static bool IsOpenable(const std::string& path);
    // The frame-file rules' camera-raw switch (FrameFiles::IncludeRaw); there is only that one.
    static void SetIncludeRaw(bool on);
    static bool IncludeRaw();

    static void ResetForTests();
};

}  // namespace halvora::app
