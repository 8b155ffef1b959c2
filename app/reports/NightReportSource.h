#pragma once
// What the reports read of the main window's frame-table rows, and the share card's density.
#include <QImage>

#include "ReportItems.h"
#include "SessionReport.h"

namespace halvora::app {
class FrameRow;
}  // namespace halvora::app

namespace halvora::app::report {

class NightReportSource {
public:
    // The share card is drawn at twice its layout size, so it says 192 dots per inch.
    static QImage AtCardDensity(QImage card);
    // What the report reads of a frame-table row.
    static RowPtr RowOf(const FrameRow& row);
    // Frames through a line filter (H-alpha, OIII, SII or a named dual-band filter).
    static bool IsNarrowband(const ReportRow& row);
};

}  // namespace halvora::app::report
