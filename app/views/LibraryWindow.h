#pragma once
// What the library pages ask of the main window beyond its features (stacking, the editor hand-off)
// and the status line: the page on show (a card opens through the window model's
// OpenRecentStackCommand). The main window's other windows implement it when the library is
// attached to them (OtherWindows::attachLibrary); tests hand in their own.
namespace halvora::app::views {

class LibraryWindow {
public:
    virtual ~LibraryWindow() = default;

    // The main window's view mode (the library pages are LibraryViewModel's k…Mode).
    virtual int ViewMode() const = 0;

protected:
    LibraryWindow() = default;
    LibraryWindow(const LibraryWindow&) = delete;
    LibraryWindow& operator=(const LibraryWindow&) = delete;
};

}  // namespace halvora::app::views
