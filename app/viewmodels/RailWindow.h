#pragma once
// What the navigation rail asks of the window it lives in: the verdict the frame table shows, whether
// the view on screen has room for the rail, the stored stacks its nodes note, and the frame table
// following the node chosen. The main view model implements it; the rail view model owns its
// implementation and never sees the main view model. The sessions come from screening's
// ScreeningSource.
#include <optional>
#include <string>

namespace halvora::app {

class StackStore;

class RailWindow {
public:
    virtual ~RailWindow() = default;

    // The verdict the frame table is narrowed to ("good", "bad"; none: every frame). A session
    // without a frame of that verdict leaves the rail.
    virtual std::optional<std::string> VerdictShown() const = 0;
    // The view on screen shows the rail beside it (not the summary, the pages past it or pictures
    // opened on their own).
    virtual bool ViewHasRail() const = 0;
    // The stacking view model's stack store (none without a scan store).
    virtual StackStore* Stacks() = 0;
    // The rail's chosen node is another (or none): the window's frame table follows it.
    virtual void RailSelectionChanged() = 0;

protected:
    RailWindow() = default;
    RailWindow(const RailWindow&) = delete;
    RailWindow& operator=(const RailWindow&) = delete;
};

}  // namespace halvora::app
