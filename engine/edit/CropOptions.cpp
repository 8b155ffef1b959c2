/*
 * Turns saved crop settings, fractions of the picture plus an angle, into a pixel rectangle.
 * Resolve takes a box from the fractions or from the automatic trim, normalises the angle, has
 * FitRotatedBounds shrink and move the box, and rounds the outcome to integers. Equality and Hash
 * go over the same stored fields, while ToString also prints two flags derived from them.
 */
#include "engine/edit/CropOptions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Error.h"
#include "core/NanOrder.h"
#include "core/Rounding.h"
#include "engine/edit/PrintedForm.h"
#include "engine/edit/ValueHash.h"

namespace halvora::engine::edit {
namespace {

// Halves to even, saturating into int32 (NaN gives 0): saved fractions may hold anything.
int32_t RoundToInt32(double v) {
    // Tested first because NaN passes through clamp, and casting it to an integer is undefined;
    // the clamp does the same duty for large values. 2.5 gives 2, 3.5 gives 4 and 1e12 gives
    // 2147483647.
    if (std::isnan(v)) return 0;
    const double r = core::RoundHalfEven(v);
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

}  // namespace

bool ResolvedCrop::IsTurned() const { return std::fabs(AngleDegrees) >= 0.001; }

// Smaller angles become 0 when Resolve rounds to one decimal.
bool CropOptions::HasRotation() const { return std::fabs(RotationDegrees) >= 0.05; }

bool CropOptions::IsFullFrame() const {
    // Aspect indices below 2 do not narrow a full frame: 0 sets no ratio and 1 is the picture's
    // own.
    return !AutoTrim && AspectIndex < 2 && std::fabs(X) < 1e-4 && std::fabs(Y) < 1e-4 && std::fabs(Width - 1) < 1e-4 &&
           std::fabs(Height - 1) < 1e-4 && !HasRotation();
}

// Width over height; 0 means no fixed ratio, and Resolve then leaves the box's shape alone. Cases
// 6 to 8 are the upright forms of 3 to 5.
double CropOptions::AspectRatioOf(int32_t index, double width, double height) {
    switch (index) {
        case 1: return height > 0 ? width / height : 0;
        case 2: return 1;
        case 3: return 4.0 / 3.0;
        case 4: return 3.0 / 2.0;
        case 5: return 16.0 / 9.0;
        case 6: return 3.0 / 4.0;
        case 7: return 2.0 / 3.0;
        case 8: return 9.0 / 16.0;
        default: return 0;
    }
}

ResolvedCrop CropOptions::Resolve(int32_t width, int32_t height, std::optional<PixelRect> bounds) const {
    const double W = std::max(width, 16), H = std::max(height, 16);
    double x, y, w, h;
    if (!AutoTrim) {
        w = std::max(RoundToInt32(Width * W), 16);
        h = std::max(RoundToInt32(Height * H), 16);
        x = RoundToInt32(X * W);
        y = RoundToInt32(Y * H);
    } else {
        const PixelRect b = bounds.value_or(PixelRect{0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)});
        x = b.X;
        y = b.Y;
        w = b.Width;
        h = b.Height;
        // Swaps the sides about the same centre: 300 × 200 at (0, 0) becomes 200 × 300 at (50,
        // -50). The box may now stick out, which FitRotatedBounds deals with below.
        if (Transposed90) {
            const double oldW = w, oldH = h;
            x = x + oldW / 2 - oldH / 2;
            y = y + oldH / 2 - oldW / 2;
            w = oldH;
            h = oldW;
        }
        const double r = AspectRatioOf(AspectIndex, W, H);
        if (r > 0 && h > 0) {
            const double cx = x + w / 2, cy = y + h / 2;
            // Cuts the side that is too long and never enlarges: 400 × 200 at ratio 1 becomes 200
            // × 200, with x moved right by 100 to keep the centre.
            if (w / h > r) w = h * r;
            else h = w / r;
            x = cx - w / 2;
            y = cy - h / 2;
        }
    }
    // Brings the angle into -180 up to 180: 270 becomes 810, then 90, then -90. Adding 540 keeps
    // the sum positive for negative angles, so the outer fmod cannot return a negative remainder.
    double a = std::fmod(std::fmod(RotationDegrees, 360.0) + 540.0, 360.0) - 180.0;
    // Both signs mean the same half turn, so it is always reported as 180.
    if (std::fabs(a + 180.0) <= 1e-4) a = 180.0;
    // A saved angle that is not a number (or infinite) leaves the crop upright.
    if (std::isnan(a)) a = 0;
    if (std::fabs(a) < 1e16) a = core::RoundHalfEven(a, 1);

    double bx = 0, by = 0, bw = W, bh = H;
    // Trim bounds limit only the automatic crop; one set by hand may use the whole picture.
    if (AutoTrim && bounds) {
        bx = bounds->X;
        by = bounds->Y;
        bw = bounds->Width;
        bh = bounds->Height;
    }
    const CropBox fit = FitRotatedBounds(x, y, w, h, a, bx, by, bw, bh);
    ResolvedCrop crop;
    crop.Width = std::max(RoundToInt32(fit.Width), 16);
    crop.Height = std::max(RoundToInt32(fit.Height), 16);
    crop.Left = RoundToInt32(fit.X);
    crop.Top = RoundToInt32(fit.Y);
    // An upright crop must lie inside the picture after rounding. Left and Top go first because
    // the size limits depend on them, and they leave at least 16 pixels. A turned crop is exempt,
    // since its box before turning may reach past the edges.
    if (std::fabs(a) < 0.001) {
        const int32_t wi = static_cast<int32_t>(W), hi = static_cast<int32_t>(H);
        crop.Left = std::clamp(crop.Left, 0, std::max(0, wi - 16));
        crop.Top = std::clamp(crop.Top, 0, std::max(0, hi - 16));
        crop.Width = std::clamp(crop.Width, 16, wi - crop.Left);
        crop.Height = std::clamp(crop.Height, 16, hi - crop.Top);
    }
    crop.CentreX = fit.X + fit.Width / 2;
    crop.CentreY = fit.Y + fit.Height / 2;
    crop.AngleDegrees = a;
    return crop;
}

// Shrinks the box evenly until its turned outline fits the bounds, then moves the centre so the
// outline lies inside. A 400 × 200 box turned by 90 degrees in a 400 × 200 area has an outline of
// 200 × 400, so k is 0.5 and the box becomes 200 × 100.
CropBox CropOptions::FitRotatedBounds(double x, double y, double w, double h, double degrees, double bx, double by,
                                      double bw, double bh) {
    if (bw <= 0 || bh <= 0) return {x, y, w, h};
    const double theta = degrees * std::numbers::pi / 180.0;
    const double c = std::fabs(std::cos(theta)), s = std::fabs(std::sin(theta));
    const double w1 = std::max(w, 16.0), h1 = std::max(h, 16.0);
    const double ow = w1 * c + h1 * s, oh = w1 * s + h1 * c;
    const double kx = ow > 1e-6 ? bw / ow : 1, ky = oh > 1e-6 ? bh / oh : 1;
    // Capped at 1, so a box that already fits is not enlarged.
    const double k = std::min({kx, ky, 1.0});
    // Rounded down so that rounding cannot push the outline over the bounds. The minimum of 16
    // wins even where the bounds are smaller.
    const double w2 = std::max(std::floor(w1 * k), 16.0), h2 = std::max(std::floor(h1 * k), 16.0);
    const double hx = (w2 * c + h2 * s) / 2, hy = (w2 * s + h2 * c) / 2;
    double cx = x + w / 2, cy = y + h / 2;
    // When the outline is larger than the bounds, the upper limit equals the lower one and the box
    // is pinned to the left or top edge.
    const double loX = bx + hx, hiX = std::max(bx + hx, bx + bw - hx);
    const double loY = by + hy, hiY = std::max(by + hy, by + bh - hy);
    // Written out rather than std::clamp, whose crossed or NaN bounds are undefined.
    cx = cx < loX ? loX : (cx > hiX ? hiX : cx);
    cy = cy < loY ? loY : (cy > hiY ? hiY : cy);
    return {core::RoundHalfEven(cx - w2 / 2), core::RoundHalfEven(cy - h2 / 2), w2, h2};
}

PixelRect CropOptions::IntersectBounds(const PixelRect& a, const PixelRect& b, int32_t pictureWidth,
                                       int32_t pictureHeight) {
    // In 64 bits, since a position plus a size can exceed int32.
    const int64_t x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
    const int64_t ow = std::min<int64_t>(int64_t{a.X} + a.Width, int64_t{b.X} + b.Width) - x0;
    const int64_t oh = std::min<int64_t>(int64_t{a.Y} + a.Height, int64_t{b.Y} + b.Height) - y0;
    // An overlap under 64 pixels either way is ignored, and a is returned unchanged.
    if (ow < 64 || oh < 64) return a;
    if (pictureWidth - x0 < 64 || pictureHeight - y0 < 64) {
        throw ArgumentError("The picture is too small for the trim rectangles. (Parameter 'pictureWidth')");
    }
    // Spans 0 to 1000 and 200 to 1200 overlap in 800 pixels from 200; a picture 900 wide leaves
    // 700 of them.
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(std::min(ow, pictureWidth - x0)),
            static_cast<int32_t>(std::min(oh, pictureHeight - y0))};
}

// With plain ==, options holding a NaN would differ from themselves.
bool CropOptions::operator==(const CropOptions& o) const {
    using core::EqualNanAware;
    return EqualNanAware(X, o.X) && EqualNanAware(Y, o.Y) && EqualNanAware(Width, o.Width) &&
           EqualNanAware(Height, o.Height) && EqualNanAware(RotationDegrees, o.RotationDegrees) &&
           AspectIndex == o.AspectIndex && AutoTrim == o.AutoTrim && Transposed90 == o.Transposed90;
}

// Must take in no field that equality ignores, or equal options could hash differently.
size_t CropOptions::Hash() const {
    size_t seed = 0;
    for (double v : {X, Y, Width, Height, RotationDegrees}) HashCombine(seed, HashDouble(v));
    HashCombine(seed, static_cast<size_t>(AspectIndex));
    HashCombine(seed, AutoTrim);
    HashCombine(seed, Transposed90);
    return seed;
}

std::string CropOptions::ToString() const {
    return PrintedForm("CropOptions")
        .Number("X", X)
        .Number("Y", Y)
        .Number("Width", Width)
        .Number("Height", Height)
        .Number("RotationDegrees", RotationDegrees)
        .Add("AspectIndex", std::to_string(AspectIndex))
        .Flag("AutoTrim", AutoTrim)
        .Flag("Transposed90", Transposed90)
        .Flag("HasRotation", HasRotation())
        .Flag("IsFullFrame", IsFullFrame())
        .Finish();
}

}  // namespace halvora::engine::edit
