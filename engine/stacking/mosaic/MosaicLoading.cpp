// Reading panel files, placing unsolved panels by their stars and planning the canvas.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "measure/StarDetector.h"
#include "catalog/PlateSolving.h"
#include "engine/stacking/mosaic/MosaicStitcher.h"
#include "engine/stacking/colour/NarrowbandBlend.h"
#include "engine/stacking/StarRegistration.h"

namespace halvora::engine::stacking {

namespace {

// One arcsecond in radians, π / 648000.
constexpr double kArcsecToRad = 4.84813681109536e-6;

// The casts to unsigned char are needed because isspace is undefined for negative char values,
// which UTF-8 text can contain.
std::string Trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return std::string(text.substr(a, b - a));
}

bool IsBlankText(std::string_view text) { return Trim(text).empty(); }

// Invariant number that may carry thousands separators in its integer part.
std::optional<double> ParseWithThousands(std::string_view text) {
    // Commas are dropped only before the first point or exponent: "1,234.5" becomes 1234.5, while
    // the comma in "1.5,2" is left for the parser to judge.
    std::string cleaned;
    bool afterPoint = false;
    for (char c : text) {
        if (c == '.' || c == 'e' || c == 'E') afterPoint = true;
        if (c == ',' && !afterPoint) continue;
        cleaned += c;
    }
    return core::ParseDouble(cleaned);
}

const std::string* HeaderValue(const FitsImage& image, std::string_view key) { return image.Header.Find(key); }

// Moves the pixels out of the image, so afterwards only its header and size may be used. Yields
// three planes for colour and otherwise one, each of exactly Width × Height values; it throws when
// a size differs or the picture is empty.
PlaneSet PlanesOf(FitsImage& image) {
    PlaneSet planes;
    if (image.Planes && image.Planes->size() == 3) {
        for (auto& p : *image.Planes) planes.push_back(std::move(p));
    } else {
        planes.push_back(std::move(image.Pixels));
    }
    // Negative sizes count as 0, as the cast would otherwise turn them into huge lengths.
    const size_t length = size_t(std::max(0, image.Width)) * size_t(std::max(0, image.Height));
    for (const auto& p : planes)
        if (p.size() != length || length == 0) throw InvalidDataError("The panel file holds no complete picture.");
    return planes;
}

// Expects one or three planes, as PlanesOf delivers them. Returns a copy, so callers may alter it.
std::vector<float> LuminanceOf(const PlaneSet& planes) {
    if (planes.size() == 1) return planes[0];
    std::vector<float> l(planes[0].size());
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = 0.2126f * planes[0][i] + 0.7152f * planes[1][i] + 0.0722f * planes[2][i];
    return l;
}

solve::PlateSolution PlateFromWcs(const solve::Wcs& wcs, int32_t width, int32_t height) {
    solve::PlateSolution p;
    const auto& cd = wcs.Cd();
    p.RaDeg = wcs.RaRad() * 180 / std::numbers::pi;
    p.DecDeg = wcs.DecRad() * 180 / std::numbers::pi;
    // The root of the determinant is the mean pixel size in radians. Its sign only tells whether
    // the picture is mirrored, hence the absolute value.
    p.PixelScaleArcsec = std::sqrt(std::fabs(wcs.Det())) * 180 / std::numbers::pi * 3600;
    p.RotationDeg = wcs.RotationDegrees();
    p.FovWidthDeg = p.PixelScaleArcsec * width / 3600;
    p.FovHeightDeg = p.PixelScaleArcsec * height / 3600;
    p.SensorWidth = width;
    p.SensorHeight = height;
    p.CdXX = cd[0][0];
    p.CdXY = cd[0][1];
    p.CdYX = cd[1][0];
    p.CdYY = cd[1][1];
    return p;
}

}  // namespace

// Ordinary pictures need an installed decoder, with the colour one preferred; having none counts
// as a failed decode and throws. Anything else is read as FITS.
FitsImage MosaicStitcher::ReadPanelImage(const std::filesystem::path& path) {
    if (FitsReader::IsPicture(path)) {
        const FitsReader::PictureDecoders* decoders = FitsReader::InstalledPictureDecoders();
        std::optional<FitsImage> image;
        if (decoders) image = decoders->Colour ? decoders->Colour(path) : decoders->Luminance(path);
        if (!image) throw InvalidDataError("The picture could not be decoded.");
        return std::move(*image);
    }
    return FitsReader::Read(path, false);
}

std::vector<Star> MosaicStitcher::FindPanelStars(const PlaneSet& planes, int32_t width, int32_t height) {
    auto stars = solve::PlateSolving::ExtractIsolatedStars(planes, width, height, 1800);
    if (stars.size() >= 50) return stars;
    // Few isolated stars: take every star the detector finds on the luminance, brightest first.
    FitsImage detection;
    // Works on a copy, so replacing the non-finite pixels for the detector leaves the panel's
    // planes untouched.
    detection.Pixels = LuminanceOf(planes);
    for (auto& v : detection.Pixels)
        if (!std::isfinite(v)) v = 0;
    detection.Width = width;
    detection.Height = height;
    const auto background = StarDetector::ComputeTileBackground(detection, 64);
    auto found = StarDetector::Detect(detection, background, 3, 5000, std::numeric_limits<double>::infinity(), 5.0, 0.4);
    std::stable_sort(found.begin(), found.end(), [](const Star& a, const Star& b) { return a.Flux > b.Flux; });
    if (found.size() > 5000) found.resize(5000);
    return found;
}

// Collects what the planning needs: size, plate, stars, coverage and noise. The pixels are dropped
// on return, and PlaneLoader reads the file again when they are wanted.
std::shared_ptr<MosaicPanel> MosaicStitcher::LoadPanelFromFile(const std::filesystem::path& path,
                                                               const StatusCallback& status, const std::string& label) {
    const std::string fileName = path.stem().string();
    const std::string shown = IsBlankText(label) ? fileName : label;
    if (status) status("Reading " + shown + "…");
    FitsImage image = ReadPanelImage(path);
    const int32_t W = image.Width, H = image.Height;
    PlaneSet planes = PlanesOf(image);

    auto plate = solve::PlateSolution::FromFitsHeader(image.Header, W, H);
    // A plate without a full coordinate solution is discarded, so that the solver below gets its
    // turn.
    if (plate && !plate->HasWcs()) plate.reset();
    auto stars = FindPanelStars(planes, W, H);
    if (!plate && solve::PlateSolving::IsAvailable()) {
        if (status) status("Plate-solving " + shown + "…");
        plate = solve::PlateSolving::SolvePicture(planes, W, H);
    }

    const std::string object = Trim(image.Header.ValueOr("OBJECT"));
    const std::string filter = Trim(image.Header.ValueOr("FILTER"));
    const std::string target = object.empty() ? fileName : object;
    const std::string suffix = filter.empty() ? "" : " · " + filter;

    auto panel = std::make_shared<MosaicPanel>();
    panel->Path = path.string();
    panel->Name = IsBlankText(label) ? target + suffix : label;
    panel->PreviewPath = path.string();
    panel->Width = W;
    panel->Height = H;
    panel->Channels = int32_t(planes.size());
    panel->Plate = plate;
    panel->Stars = std::move(stars);

    // Order matters: left, top, right, bottom, as the indices below assume.
    const std::string* cov[4] = {HeaderValue(image, "HVCOVX0"), HeaderValue(image, "HVCOVY0"),
                                 HeaderValue(image, "HVCOVX1"), HeaderValue(image, "HVCOVY1")};
    std::optional<int32_t> c[4];
    bool complete = true;
    for (int k = 0; k < 4; ++k) {
        if (cov[k]) c[k] = core::ParseInt32(*cov[k]);
        complete = complete && c[k].has_value();
    }
    // The rectangle counts only if it spans more than half the picture on both axes: with W = 1000
    // and a left edge of 100, the right edge must exceed 600. The sum is 64-bit so that extreme
    // header values cannot overflow, and testing complete first guards the dereferences.
    if (complete && int64_t(*c[0]) + W / 2 < *c[2] && int64_t(*c[1]) + H / 2 < *c[3]) {
        panel->HasCoverage = true;
        panel->CoverageX0 = std::clamp(*c[0], 0, W - 1);
        panel->CoverageY0 = std::clamp(*c[1], 0, H - 1);
        panel->CoverageX1 = std::clamp(*c[2], 0, W - 1);
        panel->CoverageY1 = std::clamp(*c[3], 0, H - 1);
    }

    // Colour panels are measured on the green plane, single-plane ones on their only plane.
    panel->SkyNoise = NarrowbandBlend::Spread(planes.size() == 3 ? planes[1] : planes[0], W, H);
    if (const auto* v = HeaderValue(image, "NCOMBINE"))
        panel->FrameCount = core::ParseInt32(Trim(*v)).value_or(0);
    if (const auto* v = HeaderValue(image, "EXPTIME")) {
        const auto e = ParseWithThousands(Trim(*v));
        // An unreadable, infinite, zero or negative exposure is stored as 0.
        panel->ExposureSeconds = e && *e > 0 && std::isfinite(*e) ? *e : 0;
    }
    // The loader runs after this call has ended, so it captures its own copy of the path instead
    // of the reference parameter.
    const std::filesystem::path source = path;
    panel->PlaneLoader = [source](std::stop_token) { return ReadBalancedPlanes(source); };
    panel->IsPicture = FitsReader::IsPicture(path);
    return panel;
}

// Reads the planes again, marks the empty border as NaN and, when the header carries channel
// gains, applies them while bringing the three sky levels together.
PlaneSet MosaicStitcher::ReadBalancedPlanes(const std::filesystem::path& path) {
    FitsImage image = ReadPanelImage(path);
    const int32_t W = image.Width, H = image.Height;
    PlaneSet planes = PlanesOf(image);
    std::vector<double> level(planes.size(), 0.0);
    for (size_t c = 0; c < planes.size(); ++c) {
        auto& plane = planes[c];
        // Reads at least 100000 evenly spaced pixels of a larger plane. Zeros are left out below,
        // so that an empty border cannot pull the level down.
        const size_t step = std::max<size_t>(1, plane.size() / 100000);
        std::vector<float> sample;
        for (size_t i = 0; i < plane.size(); i += step)
            if (std::isfinite(plane[i]) && plane[i] != 0) sample.push_back(plane[i]);
        if (!sample.empty()) {
            std::sort(sample.begin(), sample.end());
            // The 25th percentile stands for the sky; it is taken before the border is masked. A
            // plane without usable samples keeps level 0.
            level[c] = sample[sample.size() / 4];
        }
        MaskEmptyBorder(plane, W, H);
    }
    if (planes.size() != 3) return planes;
    const char* keys[3] = {"HVGAINR", "HVGAING", "HVGAINB"};
    bool any = false;
    for (const char* k : keys) any = any || image.Header.Contains(k);
    // With none of the three keys the planes stay as read. If at least one is present, a missing
    // or unusable gain counts as 1, but the levels are still aligned.
    if (!any) return planes;
    for (size_t c = 0; c < 3; ++c) {
        double gain = 1;
        if (const auto* v = image.Header.Find(keys[c]))
            if (auto g = ParseWithThousands(*v); g && *g > 0 && std::isfinite(*g)) gain = *g;
        // Scales around the channel's own sky level and sets that level to green's: with levels
        // 0.10 and 0.12 and a gain of 1.2, 0.15 becomes 0.05 · 1.2 + 0.12 = 0.18. Masked NaN
        // pixels are skipped.
        const float lc = float(level[c]), lg = float(level[1]), gf = float(gain);
        for (auto& v : planes[c])
            if (std::isfinite(v)) v = (v - lc) * gf + lg;
    }
    return planes;
}

// Flood fill from the four edges over pixels that are 0 or non-finite. Only those connected to an
// edge become NaN; a zero enclosed by picture data stays a value.
void MosaicStitcher::MaskEmptyBorder(std::span<float> plane, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || plane.size() < size_t(width) * size_t(height)) return;
    const size_t n = size_t(width) * height;
    auto empty = [&](size_t i) { return plane[i] == 0 || !std::isfinite(plane[i]); };
    std::vector<uint8_t> visited(n, 0);
    // An explicit stack, since a border can hold millions of pixels, too deep for recursion.
    std::vector<size_t> stack;
    // Marks a pixel when it is pushed, not when it is popped, so each enters the stack at most
    // once and the fill ends although masked pixels still count as empty.
    auto seed = [&](size_t i) {
        if (!visited[i] && empty(i)) {
            visited[i] = 1;
            stack.push_back(i);
        }
    };
    for (int x = 0; x < width; ++x) {
        seed(size_t(x));
        seed(size_t(height - 1) * width + x);
    }
    for (int y = 0; y < height; ++y) {
        seed(size_t(y) * width);
        seed(size_t(y) * width + width - 1);
    }
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        plane[i] = nan;
        const int x = int(i % width), y = int(i / width);
        if (x > 0) seed(i - 1);
        if (x + 1 < width) seed(i + 1);
        if (y > 0) seed(i - width);
        if (y + 1 < height) seed(i + width);
    }
    // Turns non-finite pixels inside the picture, infinities included, into NaN as well.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(plane[i])) plane[i] = nan;
}

// Gives coordinates to panels without them by matching their stars to a panel that has some.
// Panels that match nothing stay without, and PlanLayout leaves them out of its geometry.
void MosaicStitcher::EnsurePanelCoordinates(const PanelList& panels) {
    bool any = false;
    for (const auto& p : panels) any = any || (p && p->HasWcs());
    // With no solved panel at all, the first one gets an invented position, so that the others can
    // at least be placed relative to it. The provisional flag records this.
    if (!any && !panels.empty() && panels[0]) {
        MosaicPanel& first = *panels[0];
        solve::PlateSolution s;
        s.RaDeg = 180;
        s.DecDeg = 0;
        s.PixelScaleArcsec = 1.5;
        s.RotationDeg = 0;
        s.FovWidthDeg = first.Width * 1.5 / 3600;
        s.FovHeightDeg = first.Height * 1.5 / 3600;
        s.SensorWidth = first.Width;
        s.SensorHeight = first.Height;
        // 1.5 arcseconds in radians per pixel; the negative sign makes right ascension grow
        // towards the left.
        s.CdXX = -7.272205216643039e-6;
        s.CdYY = 7.272205216643039e-6;
        first.Plate = s;
        first.PlateIsProvisional = true;
    }
    // Repeats because a panel placed in one pass can serve as reference in the next, which lets a
    // chain of overlaps resolve from one solved end. Every pass places at least one panel or
    // returns, so the loop ends.
    for (;;) {
        bool missing = false;
        for (const auto& p : panels) missing = missing || (p && !p->HasWcs());
        if (!missing) return;
        bool placed = false;
        for (const auto& pp : panels) {
            if (!pp || pp->HasWcs() || pp->Stars.size() < 8) continue;
            MosaicPanel& P = *pp;
            for (const auto& aa : panels) {
                if (!aa || aa == pp || !aa->HasWcs() || aa->Stars.size() <= 7) continue;
                const MosaicPanel& A = *aa;
                StarRegistration registration(A.Stars, 90, 1200);
                const auto result = registration.Register(P.Stars, 8, 0.9, 1.1, 6.5);
                if (!result) continue;
                // Maps pixels of P to pixels of A, from where A's plate leads to the sky.
                const SimilarityTransform& T = result->Transform;
                const solve::Wcs wcsA = A.Plate->ToWcs();
                std::vector<solve::Point2> pixels, sky;
                // Pairs P's own star positions with the sky positions found through A; the fit
                // then gives P a plate of its own.
                for (size_t k = 0; k < P.Stars.size() && k < 80; ++k) {
                    const auto [ax, ay] = T.Apply(P.Stars[k].X, P.Stars[k].Y);
                    const auto [ra, dec] = wcsA.PixelToSky(ax, ay);
                    pixels.push_back({P.Stars[k].X, P.Stars[k].Y});
                    sky.push_back({ra, dec});
                }
                // Centre in pixel coordinates that start at 0: a width of 101 has its centre at
                // 50.
                const double cx = (P.Width - 1) / 2.0, cy = (P.Height - 1) / 2.0;
                const auto [tcx, tcy] = T.Apply(cx, cy);
                const auto [cra, cdec] = wcsA.PixelToSky(tcx, tcy);
                const auto fit = solve::Wcs::Fit(pixels, sky, cx, cy, cra, cdec);
                if (!fit.Ok) continue;
                P.Plate = PlateFromWcs(fit.Value, P.Width, P.Height);
                // A panel placed against an invented position is itself provisional; one placed
                // against a real solution is not.
                P.PlateIsProvisional = A.PlateIsProvisional;
                placed = true;
                break;
            }
        }
        if (!placed) return;
    }
}

// First chooses centre, scale and rotation from the placed panels, then projects their outlines to
// find the extent, and finally moves the centre to the middle of that extent. Throws if the list
// is empty or no panel has coordinates.
std::shared_ptr<MosaicLayout> MosaicStitcher::PlanLayout(const PanelList& panels, const MosaicOptions& options) {
    if (panels.empty()) throw ArgumentError("At least one panel is required.");
    EnsurePanelCoordinates(panels);
    PanelList placed;
    for (const auto& p : panels)
        if (p && p->HasWcs()) placed.push_back(p);
    if (placed.empty()) throw InvalidDataError("None of the panels could be plate-solved or aligned by stars.");

    // Averages directions as unit vectors, since plain angles fail at the wrap: right ascensions
    // of 359° and 1° must give 0°, not 180°.
    double vx = 0, vy = 0, vz = 0;
    for (const auto& p : placed) {
        const double a = p->Plate->RaDeg * std::numbers::pi / 180, d = p->Plate->DecDeg * std::numbers::pi / 180;
        vx += std::cos(d) * std::cos(a);
        vy += std::cos(d) * std::sin(a);
        vz += std::sin(d);
    }
    double alpha0 = std::atan2(vy, vx);
    if (alpha0 < 0) alpha0 += 2 * std::numbers::pi;
    const double norm = std::sqrt(vx * vx + vy * vy + vz * vz);
    // Directions that cancel out leave no usable mean, so the declination falls back to 0.
    const double delta0 = norm > 1e-9 ? std::asin(std::clamp(vz / norm, -1.0, 1.0)) : 0;

    std::vector<double> scales;
    for (const auto& p : placed) scales.push_back(p->Plate->PixelScaleArcsec);
    std::sort(scales.begin(), scales.end());
    const double f = std::clamp(options.ScaleFactor, 0.25, 2.0);
    // The median panel scale divided by the factor: 2 halves the pixel size and so doubles the
    // resolution.
    double scale = scales[scales.size() / 2] / f * kArcsecToRad;

    // Doubling the angles makes panels turned by 180° agree: 10° and 190° become 20° and 380°, the
    // same direction, and halving gives 10°. A plain mean would give 100°.
    double s2 = 0, c2 = 0, theta1 = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        const double t = std::atan2(placed[i]->Plate->CdYX, -placed[i]->Plate->CdXX);
        if (i == 0) theta1 = t;
        s2 += std::sin(2 * t);
        c2 += std::cos(2 * t);
    }
    double theta = std::atan2(s2, c2) / 2;
    // Halving leaves two possible answers 180° apart; the one nearer to the first panel's
    // orientation is taken.
    if (std::cos(theta - theta1) < 0) theta += std::numbers::pi;

    MosaicLayout l0;
    l0.RaRad = alpha0;
    l0.DecRad = delta0;
    l0.ScaleRad = scale;
    l0.RotationRad = theta;
    l0.Width = 1;
    l0.Height = 1;
    l0.Projection = options.Projection;

    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const auto& p : placed) {
        const solve::Wcs wcs = p->Plate->ToWcs();
        const double W = p->Width, H = p->Height;
        // Corners and edge midpoints, as a projected edge can bow outwards beyond the line between
        // its corners.
        const double points[8][2] = {{0, 0},         {W - 1, 0},     {W - 1, H - 1}, {0, H - 1},
                                     {W / 2, 0},     {W / 2, H - 1}, {0, H / 2},     {W - 1, H / 2}};
        for (const auto& pt : points) {
            const auto [ra, dec] = wcs.PixelToSky(pt[0], pt[1]);
            const auto m = l0.SkyToMosaicPixel(ra, dec);
            if (!m) continue;
            minX = std::min(minX, m->first);
            maxX = std::max(maxX, m->first);
            minY = std::min(minY, m->second);
            maxY = std::max(maxY, m->second);
        }
    }
    // No point could be projected, so the extent shrinks to a point and the minimum size below
    // applies.
    if (!std::isfinite(minX) || !std::isfinite(minY)) {
        minX = maxX = minY = maxY = 0;
    }
    const auto [alpha, delta] = l0.MosaicPixelToSky((minX + maxX) / 2, (minY + maxY) / 2);
    double a = std::max(maxX - minX + 8, 64.0), b = std::max(maxY - minY + 8, 64.0);
    const double limit = std::clamp(options.MaxOutputDimension, 2048, 24000);
    if (std::max(a, b) > limit) {
        // Enlarges the pixels instead of cropping: an extent of 30000 with a limit of 24000 gives
        // k = 1.25, so the same sky fits into 24000 larger pixels.
        const double k = std::max(a, b) / limit;
        scale *= k;
        a /= k;
        b /= k;
    }
    // Adds 2 or 3 pixels and makes the side even: 100 becomes 102 and 101 becomes 104.
    auto side = [](double v) { return std::max(64, int32_t((int64_t(std::ceil(v)) + 3) / 2 * 2)); };

    auto layout = std::make_shared<MosaicLayout>();
    // The full input list, including null and unplaced entries, not just the placed panels.
    layout->Panels = panels;
    layout->RaRad = alpha;
    layout->DecRad = delta;
    layout->ScaleRad = scale;
    layout->RotationRad = theta;
    layout->Width = side(a);
    layout->Height = side(b);
    layout->Projection = options.Projection;
    // One panel tied to a real solution is enough for the layout not to be provisional.
    layout->IsProvisional = std::all_of(placed.begin(), placed.end(), [](const auto& p) { return p->PlateIsProvisional; });
    solve::PlateSolution& plate = layout->Plate;
    plate.RaDeg = alpha * 180 / std::numbers::pi;
    plate.DecDeg = delta * 180 / std::numbers::pi;
    plate.PixelScaleArcsec = scale * 180 / std::numbers::pi * 3600;
    // fmod keeps the sign of its input, so a negative angle is shifted into 0 to 360.
    double rot = std::fmod(theta * 180 / std::numbers::pi, 360.0);
    if (rot < 0) rot += 360;
    plate.RotationDeg = rot;
    plate.FovWidthDeg = layout->Width * scale * 180 / std::numbers::pi;
    plate.FovHeightDeg = layout->Height * scale * 180 / std::numbers::pi;
    plate.SensorWidth = layout->Width;
    plate.SensorHeight = layout->Height;
    // Follows the convention used to read the panel angles above: atan2(CdYX, −CdXX) of this
    // matrix gives theta back.
    plate.CdXX = -scale * std::cos(theta);
    plate.CdXY = scale * std::sin(theta);
    plate.CdYX = scale * std::sin(theta);
    plate.CdYY = scale * std::cos(theta);

    // Comes last because it receives the layout itself, which must already have its centre, scale,
    // size and plate.
    RefineOverlapAlignment(*layout, nullptr);
    UpdatePanelBounds(*layout);
    return layout;
}

}  // namespace halvora::engine::stacking
