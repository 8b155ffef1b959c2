/*
 * Turns many measured frames into optics advice for one night. Build keeps the usable frames of
 * the reference's rig, groups them by night, has FieldMapper combine each group into one set of
 * field figures, and returns null when the wanted night has none. Describe words that night's
 * findings as coloured notes, while the OpticsNight methods word the same kind of figures briefly
 * for each night. Tilt and Edges are fractions, turned into whole percentages only when printed.
 */
#include "OpticsReport.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "SessionReport.h"
#include "core/NumberFormat.h"
#include "measure/Stats.h"
#include "shell/NightVision.h"

namespace halvora::app::report {

namespace {

using engine::Elongation;
using engine::FieldMapper;
using engine::core::NumberFormat;

std::string N0(double value) { return NumberFormat::Format(value, "0"); }

}  // namespace

std::string OpticsNote::Describe() const {
    return "OpticsNote { Title = " + Title + ", Text = " + Text + ", Brush = " + Brush.name(QColor::HexArgb).toStdString() +
           " }";
}

// A note keeps the colour it got when the report was built, while an OpticsNight asks for its
// colours again on each call.
QColor OpticsReport::WarningBrush() { return Palette::Warn(); }
QColor OpticsReport::NeutralBrush() { return NightVision::Map(QColor(0xC9, 0xD3, 0xDD)); }
QColor OpticsReport::GoodBrush() { return Palette::Good(); }

// The year is the first four characters of the key, which Build only accepts with ten or more.
std::string OpticsNight::NightText() const { return SessionReport::NightLabel(Night) + " " + Night.substr(0, 4); }

std::string OpticsNight::TiltText() const {
    std::string text = N0(Optics.Tilt * 100) + "%";
    // The direction is named from 3% up: a tilt of 0.05 gives "5%" and the side, 0.02 gives just
    // "2%".
    if (Optics.Tilt >= 0.03) text += " " + FieldMapper::Side(Optics.TiltAngle);
    return text;
}

std::string OpticsNight::EdgesText() const {
    // The sign is written by hand, with a real minus character, so the number itself must be
    // absolute: -0.08 becomes "−8%" and zero becomes "+0%".
    return (Optics.Edges >= 0 ? std::string("+") : std::string("−")) + N0(std::abs(Optics.Edges) * 100) + "%";
}

std::string OpticsNight::CornersText() const {
    // Below 0.01 either way the stretch counts as none. Beyond that the sign of Radial picks the
    // wording: positive points to the centre, negative lies across that line.
    if (std::abs(Optics.Radial) < 0.01) return "round";
    return N0(Elongation::Percent(std::abs(Optics.Radial))) + "% " + (Optics.Radial > 0 ? "to centre" : "sideways");
}

// The confirmed flag decides the colour here and in the next two methods, not the size of the
// figure, so a large but unconfirmed value stays neutral.
QColor OpticsNight::TiltBrush() const {
    return Optics.TiltConfirmed ? OpticsReport::WarningBrush() : OpticsReport::NeutralBrush();
}
QColor OpticsNight::EdgesBrush() const {
    return Optics.EdgesConfirmed ? OpticsReport::WarningBrush() : OpticsReport::NeutralBrush();
}
QColor OpticsNight::CornersBrush() const {
    return Optics.RadialConfirmed ? OpticsReport::WarningBrush() : OpticsReport::NeutralBrush();
}

bool OpticsReport::Usable(const engine::FrameResult& r) {
    // Build relies on these tests: it dereferences Field without asking again, and takes the
    // median of star sizes that are all above zero.
    return r.Field && r.Measured && r.CoherentEllip < 0.15 && r.StarFwhm() > 0;
}

std::string OpticsReport::Caption() const {
    return "Star size across the field, " + std::to_string(Optics.Frames) +
           " frames of this night combined. In each ninth of the frame, a line shows which way its stars stretch "
           "(longer: more), a dot that they are round.";
}

std::shared_ptr<const OpticsReport> OpticsReport::Build(const engine::FrameResult& reference, const std::string& night,
                                                        std::span<const OpticsItem> items) {
    const std::string instrument = reference.Instrument.value_or("");
    const auto sameRig = [&](const engine::FrameResult& r) {
        if (r.Instrument.value_or("") != instrument) return false;
        // The scales may differ by 2%: against 1.50, a frame at 1.52 passes (1.3%) and one at 1.55
        // does not (3.3%). If either scale is missing or not positive, the instrument name alone
        // decides.
        if (reference.PixelScale && *reference.PixelScale > 0 && r.PixelScale && *r.PixelScale > 0)
            return std::abs(*r.PixelScale / *reference.PixelScale - 1) <= 0.02;
        return true;
    };
    // Sorted with the newest night first, since "yyyy-MM-dd" keys order as text the way they do as
    // dates. The list of nights taken from it below depends on this order.
    std::map<std::string, std::vector<const OpticsItem*>, std::greater<>> groups;
    for (const OpticsItem& item : items) {
        // The kept flag counts only for rows of the frame table; a result from outside it gets
        // through whatever its flag says.
        if (!item.Result || (item.InTable && !item.Kept)) continue;
        if (!Usable(*item.Result) || !sameRig(*item.Result) || item.Night.size() <= 9) continue;
        groups[item.Night].push_back(&item);
    }

    std::vector<OpticsNight> nights;
    for (const auto& [key, group] : groups) {
        std::vector<const engine::FrameResult*> results;
        for (const OpticsItem* item : group) results.push_back(item->Result.get());
        // Results from outside the table are not held to a kept flag, so a night with any of them
        // gets a rough check instead: frames with under half the median star count are dropped.
        // With 1000, 1200 and 400 stars the median is 1000, and the frame with 400 goes.
        if (std::any_of(group.begin(), group.end(), [](const OpticsItem* i) { return !i->InTable; })) {
            std::vector<double> stars;
            for (const auto* r : results) stars.push_back(r->NStars);
            const double median = engine::Stats::Median(stars);
            std::erase_if(results, [&](const auto* r) { return r->NStars < 0.5 * median; });
        }
        if (results.empty()) continue;
        std::vector<engine::FieldShape> shapes;
        std::vector<double> sizes;
        for (const auto* r : results) {
            shapes.push_back(*r->Field);
            sizes.push_back(r->StarFwhm());
        }
        auto optics = FieldMapper::Combine(shapes, reference.PixelScale, 5, engine::Stats::Median(sizes));
        if (!optics) continue;
        // The frame count is taken after the drop above, so it tells how many frames really went
        // into the combined figures.
        nights.push_back({key, std::move(*optics), int(results.size()), key == night});
    }
    const auto current = std::find_if(nights.begin(), nights.end(), [](const auto& n) { return n.IsCurrent; });
    // No report without the wanted night itself, even when other nights of the rig gave figures.
    if (current == nights.end()) return nullptr;

    auto report = std::make_shared<OpticsReport>();
    report->Optics = current->Optics;
    report->RigText = instrument.empty() ? "This camera" : instrument;
    if (reference.PixelScale && *reference.PixelScale > 0)
        report->RigText += " at " + NumberFormat::Format(*reference.PixelScale, "0.00") + "″/px";
    report->Notes = Describe(report->Optics);
    for (auto& n : nights)
        if (n.Night <= night && report->Nights.size() < 11) report->Nights.push_back(n);
    return report;
}

// Tilt, edges and corner stretch are judged separately, so several notes can appear together, in
// this order.
std::vector<OpticsNote> OpticsReport::Describe(const engine::FieldOptics& o) {
    std::vector<OpticsNote> notes;
    if (o.TiltConfirmed)
        notes.push_back({"Tilt",
                         "Stars towards the " + FieldMapper::Side(o.TiltAngle) + " are " + N0(o.Tilt * 100) +
                             "% larger than on the opposite side, consistently through the night. The sensor is not "
                             "square to the light: check the camera and focuser for sag or a loose adapter, or adjust "
                             "the tilt plate.",
                         WarningBrush()});
    if (o.EdgesConfirmed) {
        // Positive means larger stars in the corners. In the other branch the value is negated, so
        // the text still shows a positive percentage.
        if (o.Edges > 0)
            notes.push_back({"Soft corners",
                             "The corners' stars are " + N0(o.Edges * 100) +
                                 "% larger than the centre's: field curvature. With a flattener or reducer, its "
                                 "spacing to the sensor (backfocus) is off; without one, this is the scope's own "
                                 "curved field.",
                             WarningBrush()});
        else
            notes.push_back({"Soft centre",
                             "The centre's stars are " + N0(-o.Edges * 100) +
                                 "% larger than the corners': the field curves the other way from soft corners. A "
                                 "flattener's or reducer's spacing to the sensor is off, or focus was found on stars "
                                 "away from the centre.",
                             WarningBrush()});
    }
    if (o.RadialConfirmed)
        notes.push_back({"Stretched corners",
                         "Corner stars are " + N0(Elongation::Percent(std::abs(o.Radial))) +
                             "% longer than wide, stretched " +
                             (o.Radial > 0 ? "towards the centre" : "sideways, across the line to the centre") +
                             ", while the centre's are " + N0(Elongation::Percent(o.CenterEllip)) +
                             "%. That is the corrector's spacing: change it by about 0.5-1 mm and compare the next "
                             "night here. If the stretch turns the other way, you went past the right spacing.",
                         WarningBrush()});
    // Held back when the corner stretch is confirmed, because that note already quotes the
    // centre's elongation.
    if (!o.RadialConfirmed && Elongation::Percent(o.CenterEllip) >= 5)
        notes.push_back({"Same stretch everywhere",
                         "Stars across the whole frame are about " + N0(Elongation::Percent(o.CenterEllip)) +
                             "% longer than wide, all the same way. That comes from guiding or wind, not from tilt or "
                             "spacing.",
                         NeutralBrush()});
    // Looks at the three flags only, so this note can stand beside "Same stretch everywhere". A
    // negative tilt is printed as 0.
    if (!o.TiltConfirmed && !o.EdgesConfirmed && !o.RadialConfirmed)
        notes.push_back({"Even field",
                         "No tilt (opposite sides within " + N0(std::max(o.Tilt, 0.0) * 100) + "%), the corners within " +
                             N0(std::abs(o.Edges) * 100) +
                             "% of the centre, and corner stars as round as the centre's. Tilt and spacing look right.",
                         GoodBrush()});
    return notes;
}

}  // namespace halvora::app::report
