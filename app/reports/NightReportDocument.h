#pragma once
// The night report as one self-contained HTML file that opens in any browser: the tiles' values,
// the timeline, sparklines, filter bars, sampling gauge and field map as inline SVG drawn by the
// controls' own paint code, a table of the frames with verdicts and reasons, the losses, the optics
// notes and the plain text. Nothing is fetched: no script, font, style sheet or picture outside it.
#include <filesystem>
#include <string>

#include "OpticsReport.h"
#include "SessionReport.h"

namespace halvora::app::report {

class NightReportDocument {
public:
    // The document's text; `optics` may be null.
    static std::string Html(const SessionReport& report, const OpticsReport* optics);
    // Writes it through a ".part" file moved over `path`; throws IoError when it cannot.
    static void Write(const SessionReport& report, const OpticsReport* optics, const std::filesystem::path& path);
};

}  // namespace halvora::app::report
