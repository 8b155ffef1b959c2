#pragma once
// Sessions and targets: the night of a frame, the cleaned target names and one session of light
// frames (one camera, target, filter, exposure and night).
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "measure/FrameResult.h"

namespace halvora::app {

class FrameRow;

// The night a frame belongs to, "yyyy-MM-dd": its DATE-OBS less 12 hours, so a frame taken before
// noon belongs to the night that began the evening before. A time with a zone ("Z", "+02:00") is
// taken in UTC, never in the machine's zone, so every computer files a frame under one night.
// An unparsable value gives its first ten characters, a shorter one the empty text.
std::string NightOf(const std::optional<std::string>& dateObs);

class TargetCleanser {
public:
    // "m 031" → "M31", "ngc7000" → "NGC 7000", known other names to their common one; anything
    // else trimmed with runs of spaces and tabs collapsed.
    static QString Canonical(const QString& text);
};

struct SessionGroup {
    std::string Key;
    QString Target;
    std::string Filter;
    std::string Night;
    std::vector<std::shared_ptr<FrameRow>> Frames;
    int NightCount = 1;
    bool IsAllNights = false;

    QString Label() const;
};

}  // namespace halvora::app
