#pragma once
// The stacks menu's records: one stored stack of a session (or of a joined group of nights) with
// its title and detail line, the facts its file's header gives (integration, sky rotation), and a
// colour picture the stored filter stacks allow.
#include <memory>
#include <optional>
#include <string>

#include <QDateTime>
#include <QImage>
#include <QString>

#include "screening/Sessions.h"
#include "stores/StackStore.h"
#include "app/stacking/ColourPictures.h"

namespace halvora::app {

struct StackListItem {
    std::shared_ptr<SessionGroup> Session;
    int Set = 0;
    StackEntry Entry;
    QString Target;
    QString Title;
    QString Detail;
    bool Shown = false;
    QString Integration;  // empty when the header gives no exposure
    std::optional<double> RotationDeg;
    bool operator==(const StackListItem&) const = default;
};

// What a stack file's header says for the list: the summed exposure as a duration and the sky
// rotation of its WCS. An unreadable file gives neither.
struct StackFactsText {
    QString Integration;
    std::optional<double> RotationDeg;
};
StackFactsText ReadStackFacts(const std::string& path);

// A stored creation time as the clock read it (shown as written, whatever the zone).
QDateTime CreatedClock(const DateTime& created);

// "Good frames · 12 frames · 2 h 05 min · 5 Jan 22:10 · saved".
QString StackItemDetail(int set, const StackEntry& entry, const QString& integration);
// "Ha · 2024-01-05", "Ha · all 3 nights", or the session's label without a filter.
QString StackItemTitle(const SessionGroup& session, const QString& nights);

// A recent stack card's picture: the stored-stack preview of the file, never lined up, its longer
// side `longSide` pixels. A null image when the file is gone, unreadable or too large to read.
QImage RecentStackThumbnail(const std::string& path, int longSide);
// The same picture `width` pixels wide whatever its shape (the library's cards and their cache).
QImage RecentStackThumbnailAtWidth(const std::string& path, int width);

// A colour picture whose filter stacks are all stored, and whether it is the one on screen.
struct ReadyColourOption {
    ColourPictureOption Option;
    bool Shown = false;
};

}  // namespace halvora::app
