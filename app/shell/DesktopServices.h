#pragma once
// Small links to the desktop: outside picture programs (PixInsight, Siril) to open a file in,
// whether the program can make itself the FITS opener, pictures for the clipboard, and the
// interface scale proposed for a screen.
#include <optional>
#include <string>
#include <vector>

#include <QFuture>
#include <QImage>
#include <QSize>
#include <QWindow>

#include "engine/stacking/StretchedImage.h"

namespace halvora::app {

struct ExternalApp {
    std::string Name;
    std::string Program;
    std::vector<std::string> LeadingArguments;
    bool operator==(const ExternalApp&) const = default;

    // Starts Program with LeadingArguments and the file (argument vector, no shell, own process
    // group, stdin from /dev/null, TMPDIR of the chosen temporary folder); does not wait.
    // nullopt on success, else "Could not start <Name>: <reason>".
    std::optional<std::string> Open(const std::string& file) const;
};

class ExternalApps {
public:
    static const std::vector<ExternalApp>& Found();  // detected once per run
    static std::vector<ExternalApp> Detect();
    static std::optional<ExternalApp> FindPixInsight();
    static std::optional<ExternalApp> FindSiril();
    // The first candidate that is an executable file.
    static std::optional<ExternalApp> Executable(const std::string& name, const std::vector<std::string>& candidates);
};

struct FileAssociationResult {
    bool Ok = false;
    std::string Message;
    bool operator==(const FileAssociationResult&) const = default;
};

class FileAssociation {
public:
    static bool CanRegister() { return false; }
    static std::string Unavailable();
    static bool IsDefault() { return false; }
    static FileAssociationResult Register(const std::string&) { return {false, Unavailable()}; }
    static FileAssociationResult Unregister(const std::string&) { return {false, Unavailable()}; }
};

class ClipboardPictures {
public:
    static constexpr int MaxSide = 4096;
    // What a copy put on the clipboard: whether it did, and the pixel size of the bitmap placed.
    struct CopyResult {
        bool Copied = false;
        QSize Size{0, 0};
        bool operator==(const CopyResult&) const = default;
    };

    // Puts the picture on the clipboard of `window`'s application as a bitmap. The conversion runs
    // on the thread pool; the clipboard is set on the window's (UI) thread. Without a window or a
    // platform clipboard the result is (false, 0 × 0); other failures reach the caller through the
    // future. UI thread; move a large picture in.
    static QFuture<CopyResult> CopyAsync(QWindow* window, engine::stacking::StretchedImage picture);
    // 16-bit samples, 1 or 3 channels interleaved by pixel → opaque 8-bit picture (high bytes) at
    // 96 DPI, scaled with the Mitchell–Netravali cubic (B = C = 1/3) so the longest side is at most
    // MaxSide. A null image for inconsistent input.
    static QImage ToBitmap(int width, int height, int channels, const std::vector<uint16_t>& samples);
    static QImage ToBitmap(const engine::stacking::StretchedImage& picture);
    static QSize ScaledSize(int width, int height);
    // Puts the picture on the system clipboard; false when there is none. UI thread only.
    static bool Copy(const QImage& picture);
};

class AutoUiScale {
public:
    struct ScreenInfo {
        std::optional<double> PhysicalDpi;  // none when the platform does not know it
        double WorkingWidth = 0;            // physical pixels
        double WorkingHeight = 0;
    };
    static double Pick(const std::optional<ScreenInfo>& screen, const std::vector<double>& choices, double renderScaling);
};

}  // namespace halvora::app
