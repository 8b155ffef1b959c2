/*
 * Turns the steps and rejection reports of a build-up run into texts, marker rectangles and red
 * tints for a user interface. Steps collect in a list whose newest entry supplies the sensor size
 * for moving the focus and the plane count for the rejected share. A report goes through
 * RejectionTally::Next, which thins it to its significant part, adds that to the earlier maps in
 * fresh arrays and returns a new tally for the display to swap in. Map storage circulates through
 * a small process-wide pool guarded by a mutex. The tint functions work on the caller's pixels and
 * keep no state.
 */
#include "engine/stacking/BuildUpDisplay.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/Invariant.h"
#include "core/NumberFormat.h"

namespace halvora::engine::stacking {

using core::FormatFixed;

namespace {
// NaN differs from itself under ==, so without the second test a marker holding NaN would not
// equal its own copy.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
}  // namespace

bool CropMarkerRect::operator==(const CropMarkerRect& o) const {
    return Same(U0, o.U0) && Same(V0, o.V0) && Same(U1, o.U1) && Same(V1, o.V1);
}

// The hour form cuts to whole minutes instead of rounding: 3725 s is 1 h with 125 s over, which
// reads "1 h 02 min".
std::string BuildUpDisplay::Duration(double seconds) {
    if (seconds < 90) return FormatFixed(seconds, 0) + " s";
    if (seconds < 3600) return FormatFixed(seconds / 60, 0) + " min";
    const auto whole = int64_t(seconds);
    const int64_t minutes = (whole % 3600) / 60;
    return std::to_string(whole / 3600) + " h " + (minutes < 10 ? "0" : "") + std::to_string(minutes) + " min";
}

std::string BuildUpDisplay::DescribeStep(const Step& step) {
    if (step.Final) return "Finished  \u00B7  " + std::to_string(step.Added) + " frames, outliers left out";
    return "Frame " + std::to_string(step.Added) + " / " + std::to_string(step.Total);
}

std::string BuildUpDisplay::CleanerTip(const Step& step) {
    // The lower bound keeps a noise of 0 from dividing by zero. A noise of 2.0 against 8.0 in one
    // frame reads "4.0x less".
    const double ratio = step.SingleNoise / std::max(step.Noise, 1e-9);
    std::string tip = "Noise " + FormatFixed(step.Noise, 1) + " ADU, against " + FormatFixed(step.SingleNoise, 1) +
                      " in one frame - " + FormatFixed(ratio, 1) + "x less. ";
    if (!step.Final)
        tip += "The best these frames could give, by their weights: " + FormatFixed(step.IdealNoise, 1) + ".";
    return tip;
}

// With a 6000 pixel wide sensor and a 360 pixel crop, a focus at 3000 starts the crop at 2820. A
// focus at 100 would start it at -80 and is held at 0; one at 5950 is held at 5640, the last start
// that fits.
FocusBox BuildUpDisplay::FocusRect(const Step& step, const BuildUpFocus& focus) {
    const int32_t fx = focus.X(), fy = focus.Y();
    // Any coordinate below 0 is the middle, as the stacker cuts its crops.
    const int32_t cx = fx < 0 ? step.SensorWidth / 2 : fx;
    const int32_t cy = fy < 0 ? step.SensorHeight / 2 : fy;
    // A crop larger than the sensor has no room to move: it starts at the sensor's corner.
    const auto place = [](int32_t centre, int32_t size, int32_t sensor) {
        // std::clamp needs a high bound that is not below the low one, hence the inner max for a
        // crop larger than the sensor.
        return std::clamp(centre - size / 2, 0, std::max(sensor - size, 0));
    };
    return {place(cx, step.CropWidth, step.SensorWidth), place(cy, step.CropHeight, step.SensorHeight), step.CropWidth,
            step.CropHeight};
}

CropMarkerRect BuildUpDisplay::MarkerOf(const FocusBox& box, const Step& step) {
    // Held as doubles so that the divisions below give fractions; integer operands would cut them
    // to whole numbers. Both sizes must be above 0.
    const double w = step.SensorWidth, h = step.SensorHeight;
    return {box.X / w, box.Y / h, (box.X + box.Width) / w, (box.Y + box.Height) / h};
}

std::optional<CropMarkerRect> BuildUpDisplay::MarkerOfStep(const Step& step) {
    if (step.SensorWidth <= 0 || step.SensorHeight <= 0) return std::nullopt;
    return MarkerOf({step.CropX, step.CropY, step.CropWidth, step.CropHeight}, step);
}

namespace {

// Cells at or above mean + 4·√mean + 2 of the map are significant.
double SignificantFloor(const std::vector<int32_t>& map) {
    // The map must have at least one cell, as the sum is divided by its size. A mean of 4 gives a
    // floor of 4 + 8 + 2 = 14. In a nearly empty map the constant 2 dominates: a mean of 0.01
    // gives 2.41, so a cell needs 3 counts.
    double mean = 0;
    for (int32_t v : map) mean += v;
    mean /= double(map.size());
    return mean + 4 * std::sqrt(mean) + 2;
}

// The crop flags of `r` that have a rejected neighbour; the flags as they are when the crop's size
// does not match its rectangle.
std::vector<uint8_t> SignificantCrop(const BuildUpRejection& r) {
    std::vector<uint8_t> flags = r.CropMap;
    const int32_t w = r.CropWidth, h = r.CropHeight;
    if (w > 0 && h > 0 && r.CropMap.size() == size_t(w) * size_t(h)) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t& flag = flags[size_t(y) * w + x];
                if (!flag) continue;
                bool neighbour = false;
                for (int32_t dy = -1; dy <= 1 && !neighbour; ++dy)
                    for (int32_t dx = -1; dx <= 1 && !neighbour; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        // The pixel itself does not count, and places outside the crop are
                        // skipped. Two flagged pixels side by side therefore keep each other,
                        // while a lone one is cleared.
                        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h && r.CropMap[size_t(ny) * w + nx])
                            neighbour = true;
                    }
                flag = neighbour ? 1 : 0;
            }
    }
    return flags;
}

// Hands whole-map arrays from one report to the next: a fresh array's first touch (page faults)
// costs several times the sums made in it. A few are kept, the oldest given up first.
class MapKeeper {
public:
    static MapKeeper& Instance() {
        static MapKeeper keeper;
        return keeper;
    }
    // A reused array still holds its old counts, while a fresh one is zeroed, so the caller has to
    // write every cell. Only an exact match in length is reused.
    std::vector<int32_t> Rent(size_t length) {
        {
            const std::lock_guard lock(lock_);
            for (auto it = spares_.begin(); it != spares_.end(); ++it)
                if (it->size() == length) {
                    // Moved out before the erase, which destroys the list entry.
                    std::vector<int32_t> found = std::move(*it);
                    spares_.erase(it);
                    return found;
                }
        }
        return std::vector<int32_t>(length);
    }
    void Return(std::vector<int32_t>&& array) {
        // An empty vector would take a place in the list and could push out an array worth
        // reusing.
        if (array.empty()) return;
        const std::lock_guard lock(lock_);
        if (spares_.size() >= kKept) spares_.erase(spares_.begin());
        spares_.push_back(std::move(array));
    }

private:
    static constexpr size_t kKept = 4;
    std::mutex lock_;
    std::vector<std::vector<int32_t>> spares_;
};

// When the last holder lets go, the deleter passes the storage to MapKeeper instead of freeing it.
// This can happen on whichever thread drops the last pointer, which is why the keeper locks. The
// const_cast is allowed because the vector itself was created non-const.
std::shared_ptr<const std::vector<int32_t>> KeptMap(std::vector<int32_t>&& map) {
    return std::shared_ptr<const std::vector<int32_t>>(new std::vector<int32_t>(std::move(map)),
                                                       [](const std::vector<int32_t>* p) {
                                                           auto* owned = const_cast<std::vector<int32_t>*>(p);
                                                           MapKeeper::Instance().Return(std::move(*owned));
                                                           delete owned;
                                                       });
}

std::shared_ptr<const BuildUpRejection> KeptReport(BuildUpRejection&& report) {
    return std::shared_ptr<const BuildUpRejection>(new BuildUpRejection(std::move(report)),
                                                   [](const BuildUpRejection* p) {
                                                       auto* owned = const_cast<BuildUpRejection*>(p);
                                                       // Only the large map goes back for reuse; the
                                                       // report's other members are freed with it.
                                                       MapKeeper::Instance().Return(std::move(owned->Map));
                                                       delete owned;
                                                   });
}

}  // namespace

BuildUpDisplay::Rejection BuildUpDisplay::Significant(const Rejection& r) {
    Rejection sig = r;
    if (!r.Map.empty()) {
        // The floor comes from the unthinned map and is fixed before the first cell is cleared. An
        // empty map is skipped because it has no mean.
        const double floor = SignificantFloor(r.Map);
        for (auto& v : sig.Map)
            if (v < floor) v = 0;
    }
    sig.CropMap = SignificantCrop(r);
    return sig;
}

// Only this display's references go. A render that still holds one of the maps keeps it alive.
void BuildUpDisplay::DropRejections() { tally_ = RejectionTally{}; }

void BuildUpDisplay::Clear() {
    steps_.clear();
    // A new object rather than a reset one: a worker still holding the earlier focus does not see
    // moves made for the next run.
    focus_ = std::make_shared<BuildUpFocus>();
    tally_ = RejectionTally{};
}

std::optional<CropMarkerRect> BuildUpDisplay::SetFocus(double u, double v) {
    if (steps_.empty() || steps_.back()->SensorWidth <= 0) return std::nullopt;
    const Step& last = *steps_.back();
    // A click on the far edge has to stay on the sensor: u = 1 on a width of 6000 gives 6000 and
    // is held at 5999. The result is not negative, so FocusRect cannot take it for the middle.
    const double x = std::clamp(u * last.SensorWidth, 0.0, double(last.SensorWidth - 1));
    const double y = std::clamp(v * last.SensorHeight, 0.0, double(std::max(last.SensorHeight - 1, 0)));
    focus_->SetX(int32_t(x));
    focus_->SetY(int32_t(y));
    return MarkerOf(FocusRect(last, *focus_), last);
}

std::optional<CropMarkerRect> BuildUpDisplay::CropToMiddle() {
    if (steps_.empty()) return std::nullopt;
    // The focus moves before the sensor size is checked, so the middle is set even when no marker
    // can be given.
    focus_->SetX(-1);
    focus_->SetY(-1);
    const Step& last = *steps_.back();
    if (last.SensorWidth <= 0 || last.SensorHeight <= 0) return std::nullopt;
    return MarkerOf(FocusRect(last, *focus_), last);
}

RejectionTally RejectionTally::Next(const RejectionTally& previous, const BuildUpRejection& report, int32_t channels) {
    // The newest report's significant part, made without copying the report's map first.
    BuildUpRejection sig;
    sig.Done = report.Done;
    sig.Total = report.Total;
    sig.FramePath = report.FramePath;
    sig.Rejected = report.Rejected;
    sig.Width = report.Width;
    sig.Height = report.Height;
    sig.Bin = report.Bin;
    sig.CropX = report.CropX;
    sig.CropY = report.CropY;
    sig.CropWidth = report.CropWidth;
    sig.CropHeight = report.CropHeight;
    sig.CropMap = SignificantCrop(report);

    // The maps are other arrays than the previous tally's: those may still be drawn from.
    const size_t cells = report.Map.size();
    // Rented arrays may hold old counts; the loop below writes each cell of both.
    std::vector<int32_t> significant = MapKeeper::Instance().Rent(cells);
    std::vector<int32_t> map = MapKeeper::Instance().Rent(cells);
    // Earlier counts carry over only when the cell count is unchanged; otherwise the sums start
    // again from zero.
    const int32_t* before = previous.Map && previous.Map->size() == cells ? previous.Map->data() : nullptr;
    const double floor = cells > 0 ? SignificantFloor(report.Map) : 0;
    for (size_t i = 0; i < cells; ++i) {
        // With a floor of 14, a cell reporting 20 on top of an earlier 5 becomes 25, while one
        // reporting 10 adds nothing and stays at 5.
        const int32_t v = report.Map[i] < floor ? 0 : report.Map[i];
        significant[i] = v;
        map[i] = (before ? before[i] : 0) + v;
    }
    sig.Map = std::move(significant);
    RejectionTally next;
    next.Map = KeptMap(std::move(map));
    next.CropBox = FocusBox{sig.CropX, sig.CropY, sig.CropWidth, sig.CropHeight};
    const bool sameCrop =
        previous.CropMap && previous.CropBox == next.CropBox && previous.CropMap->size() == sig.CropMap.size();
    // The earlier flags are copied, not extended in place, because the previous tally and its
    // renders share them. Another crop rectangle starts with clear flags, as the old ones belong
    // to other pixels.
    auto cropMap = sameCrop ? std::make_shared<std::vector<uint8_t>>(*previous.CropMap)
                            : std::make_shared<std::vector<uint8_t>>(sig.CropMap.size(), 0);
    for (size_t i = 0; i < sig.CropMap.size(); ++i) (*cropMap)[i] = uint8_t((*cropMap)[i] | sig.CropMap[i]);
    next.CropMap = std::move(cropMap);

    // Each cell stands for bin x bin pixels in every plane. A map of 500000 cells at bin 4 with 3
    // planes covers 24000000 values, so 88800 rejected make 0.37 %. The share uses the report's
    // full count, not the thinned map, and describes this report alone.
    double values = double(report.Map.size()) * report.Bin * report.Bin * std::max(channels, 1);
    // An empty map gives 0 values; 1 keeps the division below defined.
    if (values < 2) values = 1;
    next.Percent = double(report.Rejected) * 100 / values;
    next.Tip = std::filesystem::path(report.FramePath).filename().string() + ": " +
               core::NumberFormat::Format(double(report.Rejected), "N0", core::FormatCulture::Invariant()) +
               " values left out (" + FormatFixed(next.Percent, 2) + " %).";
    // This must stay the last use of sig, as the move empties it after its crop box and flags have
    // been read.
    next.Last = KeptReport(std::move(sig));
    return next;
}

std::string RejectionTally::Detail() const { return FormatFixed(Percent, 2) + " % left out"; }

int32_t BuildUpDisplay::Channels() const {
    return !steps_.empty() && steps_.back()->Channels >= 2 ? steps_.back()->Channels : 1;
}

// Builds the next tally on the calling thread, with a pass over the whole map; AdoptRejections
// only takes over one that is already made.
std::string BuildUpDisplay::AddRejection(const Rejection& rejection) {
    return AdoptRejections(RejectionTally::Next(tally_, rejection, Channels()));
}

std::string BuildUpDisplay::AdoptRejections(RejectionTally tally) {
    tally_ = std::move(tally);
    return tally_.Detail();
}

namespace {
constexpr int kStrongRed = 255, kStrongGreen = 56, kStrongBlue = 48;
constexpr int kPlainRed = 190, kPlainGreen = 28, kPlainBlue = 36;
}  // namespace

void BuildUpDisplay::Blend(std::vector<uint8_t>& bgra, size_t index, int red, int green, int blue, double weight) {
    const size_t at = index * 4;
    // Testing the red byte covers blue and green too, as they come before it. Alpha is left as it
    // is.
    if (at + 2 >= bgra.size()) return;
    auto towards = [weight](uint8_t old, int target) {
        // The fraction is cut off: 100 moved towards 190 by 0.5 gives 145. Weights from 0 to 1
        // keep the result between the old value and the target, so it fits a byte.
        return static_cast<uint8_t>(std::trunc(old + (target - old) * weight));
    };
    bgra[at] = towards(bgra[at], blue);
    bgra[at + 1] = towards(bgra[at + 1], green);
    bgra[at + 2] = towards(bgra[at + 2], red);
}

void BuildUpDisplay::TintPicture(std::vector<uint8_t>& bgra, const std::vector<int32_t>& map,
                                 const std::vector<int32_t>* significant, int bin) {
    // The number of pixels behind one cell, which turns a count into a share. At bin 4, a
    // significant count of 8 gives 0.6 + 0.4 * 8 / 16 = 0.8, and an accumulated count of 8 gives
    // 0.575. The caps are needed because a sum over many frames can exceed the area.
    const double area = bin * bin < 2 ? 1.0 : double(bin) * bin;
    const size_t cells = std::min(map.size(), bgra.size() / 4);
    // Each cell tints its own pixel: a whole picture is shared among the workers.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, cells, size_t(1) << 16), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i < r.end(); ++i) {
            // A missing or shorter significant map reads as 0, which leaves the cell to the
            // accumulated tint.
            const int32_t s = significant && i < significant->size() ? (*significant)[i] : 0;
            if (s > 0)
                Blend(bgra, i, kStrongRed, kStrongGreen, kStrongBlue, std::min(0.6 + 0.4 * s / area, 1.0));
            else if (map[i] > 0)
                Blend(bgra, i, kPlainRed, kPlainGreen, kPlainBlue, std::min(0.4 + 0.35 * map[i] / area, 0.75));
        }
    });
}

void BuildUpDisplay::TintCrop(std::vector<uint8_t>& bgra, const std::vector<uint8_t>& cropMap,
                              const std::vector<uint8_t>* significant) {
    const size_t count = std::min(cropMap.size(), bgra.size() / 4);
    for (size_t i = 0; i < count; ++i) {
        // Crop flags carry no count, so the weights are fixed. The newest frame's flag is tested
        // first and wins over the accumulated one.
        if (significant && i < significant->size() && (*significant)[i])
            Blend(bgra, i, kStrongRed, kStrongGreen, kStrongBlue, 0.9);
        else if (cropMap[i])
            Blend(bgra, i, kPlainRed, kPlainGreen, kPlainBlue, 0.6);
    }
}

}  // namespace halvora::engine::stacking
