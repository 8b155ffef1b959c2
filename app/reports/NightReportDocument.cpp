/*
 * Builds the report of a night as one HTML page in a string and writes it through an atomic file.
 * The style sheet and the plots are embedded in the page; the plots come from running the
 * controls' own paint code on an SVG generator. Report texts arrive already formatted and pass
 * through Escape, and colours through Css, before they join the markup. Sections are appended in
 * reading order and many elements are closed by a later append, so a block can be moved only
 * together with its closing tags.
 */
#include "NightReportDocument.h"

#include <functional>

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>

#include "ReportItems.h"
#include "ReportPaint.h"
#include "core/AtomicFile.h"
#include "shell/NightVision.h"

namespace halvora::app::report {

namespace {

// Works byte by byte, which keeps UTF-8 intact because no byte of a multi-byte character equals
// one of these ASCII characters. Both kinds of quote are replaced, so the result also fits inside
// an attribute. Text must pass through once only: a second pass would escape the ampersands of the
// first.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// An opaque colour becomes the short hex form, any other an rgba value whose alpha is cut, not
// rounded, to five characters: alpha 128 is 0.501961 and is written as 0.501.
std::string Css(const QColor& colour) {
    return colour.alpha() == 255 ? colour.name(QColor::HexRgb).toStdString()
                                 : "rgba(" + std::to_string(colour.red()) + "," + std::to_string(colour.green()) + "," +
                                       std::to_string(colour.blue()) + "," +
                                       std::to_string(colour.alphaF()).substr(0, 5) + ")";
}

// One picture drawn by a control's paint code, as an inline SVG element.
std::string Svg(double width, double height, const std::function<void(QPainter&, QSizeF)>& paint,
                const std::string& label) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    // The size is cut to whole units while the view box keeps the fraction: a height of 270.5
    // gives a size of 270 and a view box of 270.5.
    generator.setSize(QSize(int(width), int(height)));
    generator.setViewBox(QRectF(0, 0, width, height));
    generator.setTitle(QString::fromStdString(label));
    {
        // The inner scope ends the painter before the buffer is read; the generator completes its
        // document only when painting ends.
        QPainter painter(&generator);
        paint(painter, QSizeF(width, height));
    }
    std::string svg = buffer.data().toStdString();
    // Inline SVG takes no XML declaration.
    const size_t start = svg.find("<svg");
    if (start != std::string::npos) svg.erase(0, start);
    // The text now begins with the svg element, so the first closing bracket ends its start tag
    // and the attributes go in just before it. The plot class ties the picture to the style rule
    // that keeps it within the page width.
    const size_t open = svg.find('>');
    if (open != std::string::npos)
        svg.insert(open, " class=\"plot\" role=\"img\" aria-label=\"" + Escape(label) + "\"");
    return svg;
}

// The class names here are repeated as literals in Svg, Tile, Swatch and Html, so renaming one
// means changing both places.
const char* kStyle = R"(
body { background: #0B0E14; color: #E6EDF3; font-family: Inter, "Segoe UI", Helvetica, Arial, sans-serif;
       margin: 0; padding: 32px 40px; }
h1 { font-size: 32px; margin: 0; } h2 { font-size: 17px; margin: 28px 0 10px; }
.muted { color: #8B949E; } .night { color: #C9D3DD; font-size: 16px; margin: 4px 0; }
.tiles { display: flex; gap: 12px; margin: 20px 0; }
.tile { flex: 1; background: #11151D; border: 1px solid #222A36; border-radius: 10px; padding: 10px 14px; }
.tile .label, .tile .caption { color: #8B949E; font-size: 12px; }
.tile .value { font-size: 26px; font-weight: 600; font-variant-numeric: tabular-nums; }
.plot { display: block; max-width: 100%; height: auto; }
.ribbon { border: 1px solid #222A36; border-radius: 12px; overflow: hidden; }
.filters td { padding: 3px 8px 3px 0; } .legend span.swatch { display: inline-block; width: 10px; height: 10px;
       border-radius: 2px; margin: 0 6px 0 12px; }
table.frames { border-collapse: collapse; width: 100%; font-size: 13px; font-variant-numeric: tabular-nums; }
table.frames th, table.frames td { text-align: left; padding: 4px 8px; border-bottom: 1px solid #1B212B; vertical-align: top; }
.field { position: relative; width: 360px; }
pre { background: #11151D; border: 1px solid #222A36; border-radius: 10px; padding: 12px 14px; white-space: pre-wrap; }
)";

// The label, value and caption are escaped here, so callers pass plain text; spark is already
// markup and goes in as it is, or empty for no picture. A null colour leaves the value in the
// page's text colour.
std::string Tile(const std::string& label, const std::string& value, const std::string& caption, const QColor* colour,
                 const std::string& spark) {
    std::string html = "<div class=\"tile\"><div class=\"label\">" + Escape(label) + "</div><div class=\"value\"";
    if (colour) html += " style=\"color:" + Css(*colour) + "\"";
    html += ">" + Escape(value) + "</div><div class=\"caption\">" + Escape(caption) + "</div>" + spark + "</div>";
    return html;
}

std::string Swatch(const QColor& colour) { return "<span class=\"swatch\" style=\"background:" + Css(colour) + "\"></span>"; }

}  // namespace

std::string NightReportDocument::Html(const SessionReport& r, const OpticsReport* optics) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       Escape(r.Target + " - " + r.NightWithYear) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>" + Escape(r.Target) + "</h1>\n<p class=\"night\">" + Escape(r.NightWithYear) + "</p>\n<p class=\"muted\">" +
            Escape(r.Rig) + "</p>\n";

    // Tiles.
    const auto spark = [](const std::vector<SparkPoint>& points, SparkMode mode, std::optional<QColor> stroke,
                          const std::string& label) {
        // Fewer than two points give an empty string, and the tile then has no picture.
        if (points.size() < 2) return std::string();
        return Svg(240, 26, [&](QPainter& p, QSizeF s) { Sparkline::Paint(p, s, points, mode, stroke); }, label);
    };
    // Held in a variable because Tile takes a pointer to the colour; the timeline legend uses it
    // again.
    const QColor good = Palette::Good();
    html += "<div class=\"tiles\">\n";
    html += Tile("Frames kept", r.KeptFramesText, r.KeptShareText, &good,
                 spark(r.KeptSpark, SparkMode::Bars, std::nullopt, "Verdict of each frame"));
    html += Tile("Integration kept", r.KeptTimeText, r.ShotTimeText, nullptr, "");
    html += Tile("Time lost", r.LostTimeText, r.LostCauseText, &r.LostBrush, "");
    // Without star sizes the row has three tiles instead of four, and the flex layout shares the
    // width among them.
    if (r.HasSizes)
        html += Tile("Median FWHM, kept", r.MedianFwhmText, r.BestFwhmText, nullptr,
                     spark(r.FwhmSpark, SparkMode::Line, Palette::Info(), "Star size of each frame"));
    html += "</div>\n";

    // Timeline.
    html += "<h2>The night</h2>\n<div class=\"ribbon\">" +
            Svg(1120, 260, [&](QPainter& p, QSizeF s) { NightRibbon::Paint(p, s, &r, nullptr, nullptr); },
                "Timeline of the night: one bar per frame, its height the star size") +
            "</div>\n";
    html += "<p class=\"legend muted\">" + Swatch(good) + "Kept";
    // A night without losses names no reject kinds, so its legend holds just the kept colour and
    // the meaning of the bar height.
    if (r.HasLosses()) {
        html += " &nbsp; Rejected for";
        for (const auto& k : r.RejectKinds) html += Swatch(k.Brush) + Escape(k.Text);
    }
    html += " &nbsp; Bar height: star size (FWHM)</p>\n";

    // What was kept.
    html += "<h2>What was kept</h2>\n<table class=\"filters\">\n";
    // The paint closure refers to the loop variable, which works because Svg runs it before
    // returning.
    for (const auto& f : r.Filters)
        html += "<tr><td><b>" + Escape(f.Filter) + "</b></td><td>" +
                Svg(420, 16, [&](QPainter& p, QSizeF s) { SegmentBar::Paint(p, s, &f); }, "Time through " + f.Filter) +
                "</td><td><b>" + Escape(f.KeptText) + "</b> <span class=\"muted\">" + Escape(f.ShotText) +
                "</span></td></tr>\n";
    html += "</table>\n<p class=\"legend\">";
    for (const auto& l : r.Losses) html += Swatch(l.Brush) + Escape(l.Text);
    if (!r.HasLosses()) html += "<span class=\"muted\">Nothing lost this night.</span>";
    html += "</p>\n";
    if (!r.AllNights.empty()) html += "<p class=\"muted\">" + Escape(r.AllNights) + "</p>\n";

    // Star sampling.
    html += "<h2>Star sampling</h2>\n";
    // Only the gauge depends on HasSampling; the sampling text is written either way, and the hint
    // about missing headers follows it when there is no gauge.
    if (r.HasSampling)
        html += Svg(560, 150, [&](QPainter& p, QSizeF s) { SamplingGauge::Paint(p, s, &r); },
                    "How many pixels each star's FWHM spans, frame by frame");
    html += "<p>" + Escape(r.SamplingText) + "</p>\n";
    if (!r.HasSampling)
        html += "<p class=\"muted\">Needs star sizes and the pixel scale (focal length and pixel size in the headers).</p>\n";

    // Optics.
    if (optics) {
        // With null optics the whole section is left out, the table of nights included; the rest
        // of the page does not use it.
        html += "<h2>Optics</h2>\n<p class=\"muted\">" + Escape(optics->Caption()) + "</p>\n";
        const engine::FwhmMap& map = optics->Optics.Map;
        // The width is fixed at 360 and the height follows from the map, so both painters below
        // get the same box.
        const double height = FwhmMapView::HeightFor(360, &map);
        html += Svg(360, height,
                    [&](QPainter& p, QSizeF s) {
                        // The map is painted first and the sticks over it with the same size; in
                        // the other order the map could cover them.
                        FwhmMapView::Paint(p, s, &map);
                        FieldSticks::Paint(p, s, &optics->Optics);
                    },
                    "Star size across the field, with the way stars stretch in each ninth");
        for (const auto& note : optics->Notes)
            html += "<p><b style=\"color:" + Css(note.Brush) + "\">" + Escape(note.Title) + "</b><br>" + Escape(note.Text) +
                    "</p>\n";
        if (optics->HasNights()) {
            html += "<h2>" + Escape(optics->NightsTitle()) +
                    "</h2>\n<table class=\"frames\"><thead><tr><th>Night</th><th>Frames</th><th>Tilt</th><th>Edges</th>"
                    "<th>Corners</th></tr></thead><tbody>\n";
            // Weight goes into the font-weight style as it is, so it has to stay a number that CSS
            // accepts there.
            for (const auto& n : optics->Nights)
                html += "<tr style=\"font-weight:" + std::to_string(n.Weight()) + "\"><td>" + Escape(n.NightText()) +
                        "</td><td>" + std::to_string(n.Frames) + "</td><td style=\"color:" + Css(n.TiltBrush()) + "\">" +
                        Escape(n.TiltText()) + "</td><td style=\"color:" + Css(n.EdgesBrush()) + "\">" +
                        Escape(n.EdgesText()) + "</td><td style=\"color:" + Css(n.CornersBrush()) + "\">" +
                        Escape(n.CornersText()) + "</td></tr>\n";
            html += "</tbody></table>\n";
        }
    }

    // Frames.
    html += "<h2>Frames</h2>\n<table class=\"frames\"><thead><tr><th>Frame</th><th>Verdict</th><th>FWHM</th>"
            "<th>Star size</th><th>Stars</th><th>Altitude</th><th>Brightness</th><th>Elongation</th><th>Halo</th>"
            "<th>Reasons</th></tr></thead><tbody>\n";
    // The ten cells follow the order of the ten headings above; a column added or moved has to
    // change in both places.
    for (const auto& f : r.Frames) {
        html += "<tr><td>" + Escape(f.Title) + "</td><td style=\"color:" + Css(f.VerdictBrush) + "\">" +
                Escape(f.VerdictText) + "</td><td>" + Escape(f.BigValue) + "</td><td>" + Escape(f.StarSize) + "</td><td>" +
                Escape(f.StarsFound) + "</td><td>" + Escape(f.Altitude) + "</td><td>" + Escape(f.Brightness) +
                "</td><td>" + Escape(f.Elongation) + "</td><td>" + Escape(f.Halo) + "</td><td>";
        // The break goes before every reason but the first, so three reasons get two breaks and a
        // frame without reasons an empty cell. The explicit std::string is needed because two
        // character pointers cannot be added.
        for (size_t i = 0; i < f.Reasons.size(); ++i)
            html += (i ? "<br>" : "") + std::string("<span style=\"color:") + Css(f.Reasons[i].Brush) + "\">" +
                    Escape(f.Reasons[i].Text) + "</span>";
        html += "</td></tr>\n";
    }
    html += "</tbody></table>\n";

    // The pre element keeps the line breaks of the plain text, and its style still wraps long
    // lines.
    html += "<h2>As text</h2>\n<pre>" + Escape(r.ToText()) + "</pre>\n";
    html += "<p class=\"muted\">Graded with <b>" + Escape(ReportSettings::WebAddress().toStdString()) + "</b> · " +
            std::to_string(r.Frames.size()) + " frames analysed</p>\n</body>\n</html>\n";
    return html;
}

void NightReportDocument::Write(const SessionReport& report, const OpticsReport* optics,
                                const std::filesystem::path& path) {
    // The page is complete in memory before the file object is made, so an exception while
    // building it leaves the target path untouched.
    const std::string html = Html(report, optics);
    engine::core::AtomicFile file(path);
    file.Write(html);
    file.Commit();
}

}  // namespace halvora::app::report
