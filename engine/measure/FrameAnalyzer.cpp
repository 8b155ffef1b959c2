/*
 * Measures one light frame and plans how many frames may be processed at once. Analyze fills in
 * the header facts through Describe, detects stars on a tiled background, runs the independent
 * measurements side by side, and then derives the stacked-profile, field and mean-shape results.
 * The star list inside the result is the shared state: MeasureWeightedShapes writes widths and
 * ellipticities into it, and the field map and FieldRotation read them afterwards, so that order
 * must hold. A measure that cannot be made is left unset instead of failing the frame. PlanWorkers
 * is separate and weighs frame size against the processor and memory limits of the machine or
 * container.
 */
#include "measure/FrameAnalyzer.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>

#include <tbb/parallel_invoke.h>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Rounding.h"
#include "core/Text.h"
#include "frames/FitsReader.h"
#include "frames/WcsMatrix.h"
#include "measure/CnnScorer.h"
#include "measure/FieldMapper.h"
#include "measure/Ghost.h"
#include "measure/Halo.h"
#include "measure/Hfr.h"
#include "measure/MoffatPsf.h"
#include "measure/Photometry.h"
#include "measure/StarDetector.h"
#include "measure/Stats.h"

namespace halvora::engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Round(double value, int decimals) { return core::RoundHalfEven(value, decimals); }

// Degrees folded into [0, 180); the remainder keeps the sign of its argument, as in C.
double FoldAngle(double degrees) { return std::fmod(std::fmod(degrees, 180.0) + 180.0, 180.0); }

// An empty file gives nullopt just like a missing one, because getline then reads nothing.
std::optional<std::string> ReadFirstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// Returns 0 when no limit applies. The quota is rounded up to whole processors, so 150000 per
// 100000 gives 2. Once cpu.max can be read it decides alone; the two v1 files are consulted only
// without it.
int CgroupProcessors() {
    // cgroup v2: "quota period" or "max period"; v1: two files.
    if (auto line = ReadFirstLine("/sys/fs/cgroup/cpu.max")) {
        const std::string_view text = *line;
        const size_t space = text.find(' ');
        if (space != std::string_view::npos) {
            const auto quota = core::ParseInt64(text.substr(0, space));
            const auto period = core::ParseInt64(text.substr(space + 1));
            if (quota && period && *quota > 0 && *period > 0) return static_cast<int>((*quota + *period - 1) / *period);
        }
        return 0;
    }
    const auto quotaText = ReadFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
    const auto periodText = ReadFirstLine("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
    if (quotaText && periodText) {
        const auto quota = core::ParseInt64(*quotaText);
        const auto period = core::ParseInt64(*periodText);
        if (quota && period && *quota > 0 && *period > 0) return static_cast<int>((*quota + *period - 1) / *period);
    }
    return 0;
}

// Tries the v2 file, then the v1 file, and returns 0 when neither holds a positive number.
int64_t CgroupMemoryLimit() {
    for (const char* file : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        if (auto line = ReadFirstLine(file)) {
            if (auto limit = core::ParseInt64(*line); limit && *limit > 0) return *limit;  // "max" does not parse
        }
    }
    return 0;
}

// Unicode decimal digits: the blocks of ten that start at these code points.
bool IsDecimalDigit(char32_t c) {
    static constexpr char32_t kZeros[] = {
        0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
        0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,
        0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,
        0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0,
        0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50,
        0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0,
        0x1E950, 0x1FBF0};
    for (char32_t zero : kZeros) {
        if (c >= zero && c < zero + 10) return true;
    }
    return false;
}

// First code point of UTF-8 text; U+FFFD for a malformed start.
char32_t FirstCodePoint(std::string_view text) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return 0;
    if (b(0) < 0x80) return b(0);
    // The lead byte tells how many continuation bytes follow; a continuation byte in first place
    // gives -1 and counts as malformed.
    int extra = b(0) >= 0xF0 ? 3 : b(0) >= 0xE0 ? 2 : b(0) >= 0xC0 ? 1 : -1;
    if (extra < 0 || text.size() < size_t(extra) + 1) return 0xFFFD;
    // The shift drops the length bits of the lead byte. For C3 A9 the mask is 0x1F, which leaves
    // 3, and (3 << 6) | 0x29 is 0xE9.
    char32_t c = b(0) & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b(i) & 0x3F);
    }
    return c;
}

// Lower-case words of a name, split at underscore, hyphen, space and dot. Repeated separators give
// no empty words: "Dark__Flat-300s" becomes dark, flat, 300s.
std::vector<std::string> Tokens(std::string_view candidate) {
    std::vector<std::string> tokens;
    const std::string lower = core::ToLowerInvariant(candidate);
    std::string current;
    for (char c : lower) {
        if (c == '_' || c == '-' || c == ' ' || c == '.') {
            if (!current.empty()) tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before it is filled
            // again.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

const char* TypeOfToken(std::string_view t) {
    if (t == "bias" || t == "biases" || t == "offset" || t == "offsets") return "BIAS";
    if (t == "dark" || t == "darks") return "DARK";
    if (t == "flat" || t == "flats") return "FLAT";
    if (t == "darkflat" || t == "darkflats" || t == "flatdark" || t == "flatdarks") return "DARKFLAT";
    return nullptr;
}

// Date and time of a header text in the ISO form the headers use, as days since 1899-12-30.
std::optional<double> DaysSince1899(std::string_view text) {
    // Accepts a date alone or with a time, optional seconds, a fraction and a final Z.
    // "2024-01-15T06:00:00" gives 45306.25. Any other trailing text, such as a zone offset,
    // rejects the whole value.
    text = core::Trim(text);
    auto digits = [&](size_t at, size_t count) -> std::optional<int> {
        if (at + count > text.size()) return std::nullopt;
        int v = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    // The digit checks come first: a day read at position 8 proves the text has ten characters, so
    // looking at positions 4 and 7 stays in range. The time part below relies on the same order.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                           std::chrono::day(unsigned(*day))};
    if (!date.ok()) return std::nullopt;
    double seconds = 0;
    size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        const auto hour = digits(at + 1, 2), minute = digits(at + 4, 2);
        if (!hour || !minute || text[at + 3] != ':' || *hour > 23 || *minute > 59) return std::nullopt;
        seconds = *hour * 3600.0 + *minute * 60.0;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            const auto second = digits(at + 1, 2);
            if (!second || *second > 59) return std::nullopt;
            seconds += *second;
            at += 3;
            if (at < text.size() && text[at] == '.') {
                size_t end = at + 1;
                while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
                if (end == at + 1) return std::nullopt;
                // The slice starts at the dot, so ".25" is parsed as "0.25"; a dot without digits
                // has already been refused.
                const auto fraction = core::ParseDouble("0" + std::string(text.substr(at, end - at)));
                if (!fraction) return std::nullopt;
                seconds += *fraction;
                at = end;
            }
        }
    }
    if (at < text.size() && text[at] == 'Z') ++at;
    if (at != text.size()) return std::nullopt;
    using namespace std::chrono;
    const auto epoch = sys_days(year_month_day{std::chrono::year(1899), std::chrono::month(12), std::chrono::day(30)});
    const double days = static_cast<double>((sys_days(date) - epoch).count());
    return days + seconds / 86400.0;
}

}  // namespace

SystemResources SystemResources::Current() {
    SystemResources r;
    // Both members are functions, so the limits are read when a plan is made, not when this object
    // is built.
    r.ProcessorCount = [] {
        int count = 0;
        cpu_set_t set;
        CPU_ZERO(&set);
        // The affinity mask counts the processors this process may run on. If the call fails, the
        // number of online processors is used, and a container quota can lower either figure.
        if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
        if (count <= 0) count = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
        const int quota = CgroupProcessors();
        if (quota > 0) count = std::min(count, quota);
        return std::max(1, count);
    };
    r.AvailableMemory = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        // This is total physical memory or the container's limit, whichever is smaller, not the
        // memory free at the moment. 0 means unknown, and PlanWorkers then skips its memory bound.
        int64_t memory = pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
        const int64_t limit = CgroupMemoryLimit();
        if (limit > 0 && (memory <= 0 || limit < memory)) memory = limit;
        return memory;
    };
    return r;
}

FrameResult FrameAnalyzer::Describe(const FitsImage& image, const std::string& path) {
    FrameResult result;
    result.Path = path;
    std::error_code error;
    // The error-code overload keeps a vanished or unreadable file from throwing; its size is
    // reported as 0.
    const auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
    result.FileSize = error ? 0 : static_cast<int64_t>(size);
    result.Header = image.Header;
    result.Width = image.Width;
    result.Height = image.Height;
    if (auto bitpix = image.Get({"BITPIX"})) result.BitDepth = core::ParseInt32(*bitpix);
    // Comes after Path is set, because the image type may have to be derived from the path.
    ReadHeaderInfo(image, result);
    return result;
}

void FrameAnalyzer::ReadHeaderInfo(const FitsImage& image, FrameResult& result) {
    // A missing keyword gives an empty string, so these text fields are set even when the header
    // lacks them.
    auto text = [&](std::initializer_list<std::string_view> keys) { return image.Get(keys).value_or(""); };
    result.Instrument = text({"INSTRUME"});
    result.Object = text({"OBJECT"});
    result.Filter = text({"FILTER"});
    result.ExpTime = text({"EXPTIME", "EXPOSURE"});
    result.DateObs = text({"DATE-OBS", "DATE-LOC"});
    result.PierSide = text({"PIERSIDE"});
    result.ImageType = text({"IMAGETYP", "FRAMETYP"});
    // The header's own type wins; folder and file names are consulted only when it is missing or
    // empty.
    if (result.ImageType->empty()) result.ImageType = ImageTypeFromPath(result.Path).value_or("");
    const AltitudeInfo altitude = Altitude(image);
    result.Altitude = altitude.Altitude;
    result.Airmass = altitude.Airmass;
    result.PixelScale = PixelScale(image);
    result.AnalysisBin = FitsReader::AnalysisBin(image);
    const std::optional<double> pedestal = image.GetDouble({"BLKLEVEL", "PEDESTAL"});
    // A negative pedestal is dropped and treated like a missing one.
    if (pedestal && *pedestal >= 0) result.Pedestal = pedestal;
    else result.Pedestal.reset();
}

FrameResult FrameAnalyzer::Analyze(const FitsImage& image, const std::string& path, const CnnScorer* scorer) {
    const bool empty = image.Width <= 0 || image.Height <= 0;
    // A frame with positive dimensions but no usable pixels is an error, while one with a zero
    // dimension returns its header facts alone.
    if (!empty && !StarDetector::HasPixels(image)) throw ArgumentError("The frame has no pixels to measure.");
    FrameResult result = Describe(image, path);
    result.Measured = true;
    if (empty) return result;  // nothing to measure: every measure stays absent
    const std::span<const float> pixels(image.Pixels.data(), size_t(image.Width) * size_t(image.Height));

    // Independent stages run side by side; each also spreads its own loops over the workers.
    double maximum = 0, saturation = 0, pixelNoise = 0;
    TileBackground bg;
    std::vector<Star> stars;
    tbb::parallel_invoke(
        [&] {
            // The order inside this task is fixed: the saturation level needs the maximum, and
            // detection needs both that level and the background. PixelNoise reads nothing but the
            // image, so it can run beside them.
            maximum = Stats::MaxOrZero(pixels);
            bg = StarDetector::ComputeTileBackground(image, 256);
            saturation = StarDetector::SaturationLevel(image, maximum);
            stars = StarDetector::Detect(image, bg, 5, 5000, saturation, 5, 0.4);
        },
        [&] { pixelNoise = PixelNoise(image); });
    // The unrounded sky goes on to the half-flux measurement; SkyLevel below is the copy rounded
    // to one decimal.
    const double sky0 = Stats::Median(std::span<const float>(bg.Levels));
    result.BackgroundNoise = Stats::Median(std::span<const float>(bg.Noise));
    result.BackgroundMap = Grid::FromArray(bg.Levels, bg.Rows, bg.Cols);
    result.Stars = std::move(stars);
    result.NStars = static_cast<int32_t>(result.Stars.size());
    result.UnsaturatedStars = static_cast<int32_t>(
        std::count_if(result.Stars.begin(), result.Stars.end(), [](const Star& s) { return !s.Saturated; }));
    result.SkyLevel = Round(sky0, 1);
    result.SkyNoise = Round(pixelNoise, 2);

    // An alias, not a copy: stages that write star fields change the result directly. The vector
    // must not be resized from here on, since the parallel stages hold references into it.
    std::vector<Star>& list = result.Stars;
    if (list.empty()) {
        const HaloResult halo = Halo::Measure(image, result.PixelScale, result.SkyLevel, result.BackgroundNoise);
        result.HaloSpread = halo.HaloSpread;
        result.HaloGlow = halo.HaloGlow;
        return result;
    }

    // The halo, the Moffat fits and the two stacks read only what detection set, so they run
    // alongside the chain below (half-flux radius, scorer, weighted shapes), which
    // writes the later fields of each star.
    HaloResult halo;
    MoffatPsf::Result moffat;
    std::optional<std::vector<float>> stack45, stackWide;
    std::vector<std::pair<double, double>> shapes;
    tbb::parallel_invoke(
        [&] { halo = Halo::Measure(image, result.PixelScale, result.SkyLevel, result.BackgroundNoise); },
        [&] { moffat = MoffatPsf::Measure(image, list, saturation); },
        [&] { stack45 = Ghost::Stack(image, list, Ghost::SmallRadius, 60, 0); },
        [&] { stackWide = Ghost::Stack(image, list, Ghost::WideRadius, 40, 0); },
        [&] {
            std::vector<double> sizes;
            sizes.reserve(list.size());
            for (const Star& s : list) sizes.push_back(s.Fwhm);
            // The unrounded median sizes both the half-flux measurement and the weight window of
            // MeasureWeightedShapes, so it has to come first in this chain.
            const double fwhm0 = Stats::Median(sizes.data(), static_cast<int64_t>(sizes.size()));
            result.MedianFwhm = Round(fwhm0, 2);

            const Hfr::Result hfr = Hfr::Measure(image, list, sky0, fwhm0);
            result.MedianHfr = Round(hfr.Median, 2);
            result.HfrStDev = Round(hfr.Spread, 2);
            result.HfrStars = hfr.Count;

            if (scorer) scorer->ScoreFrame(image, result);

            shapes = MeasureWeightedShapes(image, list, 300, fwhm0);
            result.NShapeStars = static_cast<int32_t>(shapes.size());

            std::vector<double> adaptive;
            // Uses just the stars that have both a shape and a width. With fewer than five,
            // PsfFwhm stays unset rather than resting on a handful of stars.
            for (const Star& s : list) {
                if (!std::isnan(s.WeightedEllip) && !std::isnan(s.AdaptiveFwhm)) adaptive.push_back(s.AdaptiveFwhm);
            }
            if (adaptive.size() >= 5)
                result.PsfFwhm = Round(Stats::Median(adaptive.data(), int64_t(adaptive.size())), 2);
        });
    result.HaloSpread = halo.HaloSpread;
    result.HaloGlow = halo.HaloGlow;

    // Before the Moffat width is set: the apertures take the profile width, else the median
    // detected width.
    Photometry::Measure(image, list, result.StarFwhm());
    if (moffat.Found) {
        result.MoffatFwhm = Round(moffat.Fwhm, 3);
        result.MoffatEccentricity = Round(moffat.Eccentricity, 3);
    }

    if (const auto& stack = stack45) {
        const std::span<const float> s45(*stack);
        // A ghost is recorded only if it shows in the stack and is then confirmed against the
        // single stars as well.
        const GhostResult ghost = Ghost::Measure(s45, result.StarFwhm());
        if (ghost.Found && Ghost::Confirmed(image, list, s45, ghost)) {
            result.GhostStrength = ghost.Strength;
            result.GhostDx = ghost.Dx;
            result.GhostDy = ghost.Dy;
        }
        const SmearResult smear = Ghost::Smear(s45, result.StarFwhm());
        if (smear.Measured) {
            result.SmearEllip = smear.Ellipticity;
            result.SmearAngle = smear.Angle;
            result.SmearNoise = smear.Noise;
        }
        result.ShapeSignature = Ghost::Signature(s45, result.StarFwhm());
        const SignatureNoiseResult noise = Ghost::SignatureNoise(s45, result.StarFwhm());
        if (noise.Measured) result.ShapeNoise = noise.Noise;
        const WingShareResult wing = Ghost::WingShare(s45, result.StarFwhm());
        if (wing.Measured) result.WingShare = wing.Share;
        const TailResult tail = Ghost::Tail(s45, result.StarFwhm());
        if (tail.Measured) {
            result.TailShift = tail.Shift;
            result.TailDx = Round(tail.Dx, 2);
            result.TailDy = Round(tail.Dy, 2);
        }
    }
    if (const auto& wide = stackWide) {
        const StreakResult streak = Ghost::Streak(*wide, Ghost::WideRadius, result.StarFwhm());
        if (streak.Measured) {
            result.StreakExcess = streak.Excess;
            result.StreakZ = streak.Z;
            result.StreakDx = streak.Dx;
            result.StreakDy = streak.Dy;
            result.StreakLength = streak.Length;
        }
    }

    // Must follow the parallel block, because ShapeOf selects stars by the AdaptiveFwhm and
    // WeightedEllip written there. The grid has 6 columns, and with too few measured stars Field
    // stays empty.
    if (auto field = FieldMapper::ShapeOf(list, result.Width, result.Height, 6))
        result.Field = std::make_shared<FieldShape>(std::move(*field));

    if (shapes.empty()) return result;
    // Averaging the components as vectors cancels random orientations and keeps what the stars
    // share. Two stars at (0.2, 0) and (-0.2, 0) give a CoherentEllip of 0, while WEllipMedian
    // below is still 0.2.
    double m1 = 0, m2 = 0;
    for (const auto& [e1, e2] : shapes) {
        m1 += e1;
        m2 += e2;
    }
    m1 /= static_cast<double>(shapes.size());
    m2 /= static_cast<double>(shapes.size());
    result.CoherentEllip = Round(std::sqrt(m1 * m1 + m2 * m2), 3);
    // The components turn at twice the star's angle, hence the half. For (0, -0.1) the arctangent
    // is -90, the half is -45, and folding gives 135.
    result.TrailAngle = Round(FoldAngle(0.5 * std::atan2(m2, m1) * 180 / M_PI), 1);
    std::vector<double> moduli;
    moduli.reserve(shapes.size());
    for (const auto& [e1, e2] : shapes) moduli.push_back(std::sqrt(e1 * e1 + e2 * e2));
    result.WEllipMedian = Round(Stats::Median(moduli.data(), int64_t(moduli.size())), 3);
    // Takes the unrounded mean shape, which it subtracts from each star.
    result.FieldRotation = FieldRotation(list, result.Width, result.Height, m1, m2);
    return result;
}

// Measures size and shape of the brightest unsaturated stars from second moments under a Gaussian
// weight. The returned pairs belong to the stars that pass every check, and for those
// WeightedEllip and WeightedAngle are set. AdaptiveFwhm is written earlier, so a star may have a
// width without a shape.
std::vector<std::pair<double, double>> FrameAnalyzer::MeasureWeightedShapes(const FitsImage& image,
                                                                             std::span<Star> stars, int maximum,
                                                                             double medianFwhm) {
    std::vector<std::pair<double, double>> shapes;
    if (!StarDetector::HasPixels(image) || maximum <= 0) return shapes;
    // Indices are sorted instead of stars, so the caller's order stays intact and results go back
    // to the right star.
    std::vector<size_t> candidates;
    for (size_t i = 0; i < stars.size(); ++i) {
        if (!stars[i].Saturated) candidates.push_back(i);
    }
    // The stable sort keeps stars of equal flux in list order, so the cut at maximum picks the
    // same ones on every run.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](size_t a, size_t b) { return stars[a].Flux > stars[b].Flux; });
    if (candidates.size() > static_cast<size_t>(maximum)) candidates.resize(maximum);

    // 2.355 converts FWHM to sigma, and the window is made 1.5 times as wide as the typical star,
    // but at least 1.2 px. A median of 4 px gives sigma 2.55, h = 11 and a box of 23 × 23.
    const double sigma = std::max(1.2, 1.5 * medianFwhm / 2.355);
    const int width = image.Width, height = image.Height;
    // A weight window wider than the frame cannot fit any star; stop before sizing a box for it.
    if (!(4 * sigma < std::min(width, height))) return shapes;
    const int h = static_cast<int>(std::ceil(4 * sigma));
    const int n = 2 * h + 1;
    std::vector<double> box(size_t(n) * size_t(n));
    std::vector<double> border;
    // The rim of an n × n box has 4(n - 1) = 8h pixels, 88 for h = 11, so the list does not grow
    // while stars are processed.
    border.reserve(size_t(8) * h);

    struct ShapeSample {
        double E1, E2, MinorVariance;
        size_t Index;
        bool Blend;
    };
    std::vector<ShapeSample> samples;
    for (size_t index : candidates) {
        Star& star = stars[index];
        if (!std::isfinite(star.X) || !std::isfinite(star.Y)) continue;
        // The bounds are tested on doubles before the cast, because a huge coordinate would not
        // fit an int. A star whose box crosses the frame edge is skipped, as a cut-off box would
        // distort its shape.
        const double cxd = core::RoundHalfEven(star.X), cyd = core::RoundHalfEven(star.Y);
        if (cxd - h < 0 || cyd - h < 0 || cxd + h >= width || cyd + h >= height) continue;
        const int cx = static_cast<int>(cxd), cy = static_cast<int>(cyd);
        for (int i = 0; i < n; ++i) {
            const float* row = image.Pixels.data() + size_t(cy - h + i) * width + (cx - h);
            for (int j = 0; j < n; ++j) box[size_t(i) * n + j] = row[j];
        }
        // Collects each rim pixel once; the corners belong to the first and last rows. Their
        // median is the local sky, which a neighbour touching a small part of the rim hardly
        // moves.
        border.clear();
        for (int j = 0; j < n; ++j) border.push_back(box[j]);
        for (int i = 1; i < n - 1; ++i) {
            border.push_back(box[size_t(i) * n]);
            border.push_back(box[size_t(i) * n + n - 1]);
        }
        for (int j = 0; j < n; ++j) border.push_back(box[size_t(n - 1) * n + j]);
        const double sky = Stats::Median(std::span<const double>(border));

        // Offset of the star from the centre of its pixel. Without it the weight would sit
        // off-centre and make a round star look elongated.
        const double ox = star.X - cx, oy = star.Y - cy;
        double s = 0, ixx = 0, iyy = 0, ixy = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double dx = j - h - ox, dy = i - h - oy;
                const double w = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)) * (box[size_t(i) * n + j] - sky);
                s += w;
                ixx += w * dx * dx;
                iyy += w * dy * dy;
                ixy += w * dx * dy;
            }
        }
        if (!(s > 0)) continue;
        // The sum of the variances along x and y. Half of it is the mean variance per axis that
        // AdaptiveFwhm takes as its starting value.
        const double t = ixx / s + iyy / s;
        if (!(t > 0)) continue;
        star.AdaptiveFwhm = AdaptiveFwhm(box, n, h, ox, oy, sky, t / 2, sigma);
        // Variances of 5 and 3 give t = 8 and e1 = 0.25: positive e1 means longer along x,
        // negative along y, and e2 covers the diagonals.
        const double e1 = (ixx / s - iyy / s) / t, e2 = 2 * (ixy / s) / t;
        const double modulus = std::sqrt(e1 * e1 + e2 * e2);
        // A real star's ellipticity is below 1. Negative weights (a faint star on a biased sky)
        // can make S and T tiny and |e| huge; such a sample would steer the frame's mean shape.
        if (!(modulus < 1)) continue;
        const bool blend = IsBlend(box, n, border, static_cast<int>(border.size()), sky);
        // The third value is the variance along the star's short axis. With variances 5 and 3 it
        // is 4 × (1 - 0.25) = 3.
        samples.push_back({e1, e2, t / 2 * (1 - modulus), index, blend});
    }
    if (samples.empty()) return shapes;

    std::vector<double> minor;
    minor.reserve(samples.size());
    size_t blends = 0;
    for (const ShapeSample& sample : samples) {
        minor.push_back(sample.MinorVariance);
        if (sample.Blend) ++blends;
    }
    const double mv = Stats::Median(minor.data(), int64_t(minor.size()));
    // Blended stars are dropped only while they are a minority. Of 10 samples 2 blends are
    // removed, but 3 are kept, since double peaks in so many stars then count as a trait of the
    // frame.
    const bool blendsRare = static_cast<double>(blends) < 0.3 * static_cast<double>(samples.size());
    for (const ShapeSample& sample : samples) {
        Star& star = stars[sample.Index];
        // A star more than twice as broad as usual even along its short axis is unlikely to be a
        // plain point source. It gets no shape but keeps its width.
        if (mv > 0 && sample.MinorVariance > 2 * mv) continue;
        if (blendsRare && sample.Blend) {
            // Clearing the width as well keeps the blend out of PsfFwhm and out of the field map.
            star.AdaptiveFwhm = kNaN;
            continue;
        }
        star.WeightedEllip = std::sqrt(sample.E1 * sample.E1 + sample.E2 * sample.E2);
        star.WeightedAngle = FoldAngle(0.5 * std::atan2(sample.E2, sample.E1) * 180 / M_PI);
        shapes.emplace_back(sample.E1, sample.E2);
    }
    return shapes;
}

// Finds the star's own width by shrinking or widening the Gaussian window until it matches the
// star. Here f is the variance per axis seen through a window of variance w. Returns NaN when the
// light is not positive or the star is too broad for the window.
double FrameAnalyzer::AdaptiveFwhm(std::span<const double> box, int n, int h, double dx, double dy, double sky,
                                   double f, double sigma) {
    if (n <= 0 || box.size() < size_t(n) * size_t(n)) return kNaN;
    double w = sigma * sigma;
    for (int round = 0; round < 6; ++round) {
        if (!(f > 0 && f < 0.9 * w)) return kNaN;
        // Two Gaussians multiply to 1/f = 1/o + 1/w, which is solved here for the star's variance
        // o. A star of variance 4 seen through w = 9 measures f = 2.77, and this returns 4. The
        // 0.9 bound above keeps the divisor from approaching zero.
        const double o = f * w / (w - f);
        // Converged once the window is within 0.1% of the star's variance; 2.3548 turns sigma into
        // FWHM, so variance 4 gives 4.71.
        if (std::fabs(o - w) < 0.001 * w) return 2.3548 * std::sqrt(o);
        w = o;
        double s = 0, r = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double x = j - h - dx, y = i - h - dy;
                const double r2 = x * x + y * y;
                const double v = std::exp(-r2 / (2 * w)) * (box[size_t(i) * n + j] - sky);
                s += v;
                r += v * r2;
            }
        }
        if (!(s > 0)) return kNaN;
        // The mean squared radius adds up both axes, so half of it is the variance per axis.
        f = r / s / 2;
    }
    // Six rounds without convergence still give a width, provided the last moment passes the same
    // bounds.
    if (f > 0 && f < 0.9 * w) return 2.3548 * std::sqrt(f * w / (w - f));
    return kNaN;
}

// Looks for a second peak in a smoothed copy of the star's box that is bright enough and separated
// from the main peak by a real dip. Boxes under 5 × 5 count as single because no pixel there could
// be tested.
bool FrameAnalyzer::IsBlend(std::span<const double> box, int n, std::span<const double> border, int count,
                            double sky) {
    if (n < 5 || box.size() < size_t(n) * size_t(n) || count <= 0 || border.size() < size_t(count)) return false;
    std::vector<double> smooth(size_t(n) * size_t(n), 0.0);
    for (int i = 1; i <= n - 2; ++i) {
        for (int j = 1; j <= n - 2; ++j) {
            double sum = 0;
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b) sum += box[size_t(i + a) * n + (j + b)];
            smooth[size_t(i) * n + j] = sum / 9 - sky;
        }
    }
    std::vector<double> deviations(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) deviations[k] = std::fabs(border[k] - sky);
    // 1.4826 times the median absolute deviation estimates the sky's sigma without being pulled up
    // by a few bright rim pixels. Averaging nine pixels with independent noise lowers it by
    // sqrt(9), hence the division by 3.
    const double sigma = 1.4826 * Stats::Median(deviations.data(), count);
    const double d = sigma / 3;

    struct Peak {
        int Row, Col;
        double Value;
    };
    std::vector<Peak> peaks;
    // Starts two pixels in, because the outer ring of the smoothed box is never filled and each
    // candidate is compared with all eight neighbours.
    for (int i = 2; i <= n - 3; ++i) {
        for (int j = 2; j <= n - 3; ++j) {
            const double e = smooth[size_t(i) * n + j];
            if (!(e > 5 * d)) continue;
            bool highest = true;
            for (int a = -1; a <= 1 && highest; ++a)
                for (int b = -1; b <= 1; ++b) {
                    // Strictly higher than each neighbour, so a flat top of equal values gives no
                    // peak.
                    if ((a || b) && !(e > smooth[size_t(i + a) * n + (j + b)])) {
                        highest = false;
                        break;
                    }
                }
            if (highest) peaks.push_back({i, j, e});
        }
    }
    if (peaks.size() <= 1) return false;
    size_t main = 0;
    for (size_t p = 1; p < peaks.size(); ++p) {
        if (peaks[p].Value > peaks[main].Value) main = p;
    }
    const Peak& top = peaks[main];
    for (size_t p = 0; p < peaks.size(); ++p) {
        // Peaks below a quarter of the main one are ignored as too faint to matter for the shape.
        if (p == main || !(peaks[p].Value >= 0.25 * top.Value)) continue;
        const double dCol = peaks[p].Col - top.Col, dRow = peaks[p].Row - top.Row;
        double q = std::numeric_limits<double>::infinity();
        // Nine samples along the line between the two peaks, from 0.1 to 0.9. The limit of 0.95
        // keeps the accumulated rounding of the steps from adding or losing one.
        for (double t = 0.1; t < 0.95; t += 0.1) {
            const int col = static_cast<int>(core::RoundHalfEven(top.Col + t * dCol));
            const int row = static_cast<int>(core::RoundHalfEven(top.Row + t * dRow));
            q = std::min(q, smooth[size_t(row) * n + col]);
        }
        // The dip must exceed both the noise and a tenth of the fainter peak. With d = 2, a peak
        // of 100 and a lowest point of 85, the dip of 15 beats 6 and 10, so the star is a blend.
        if (peaks[p].Value - q > std::max(3 * d, 0.1 * peaks[p].Value)) return true;
    }
    return false;
}

std::optional<double> FrameAnalyzer::FieldRotation(std::span<const Star> stars, int width, int height, double m1,
                                                   double m2) {
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double r = std::sqrt(cx * cx + cy * cy);
    double sum = 0;
    int count = 0;
    for (const Star& s : stars) {
        if (std::isnan(s.WeightedEllip)) continue;
        // Only stars beyond 60% of the half-diagonal count, since rotation about the centre
        // stretches stars more the farther out they lie. The negated test also drops a NaN
        // position.
        if (!(std::hypot(s.X - cx, s.Y - cy) >= 0.6 * r)) continue;
        const double phi = std::atan2(s.Y - cy, s.X - cx);
        const double theta = 2 * s.WeightedAngle * M_PI / 180;
        const double e1 = s.WeightedEllip * std::cos(theta), e2 = s.WeightedEllip * std::sin(theta);
        // The mean shape is removed first, so a trail common to all stars does not count. What
        // remains is projected on the direction around the centre: positive for stars stretched
        // along the circle, negative for stars pointing at the centre. A star to the right of the
        // centre, elongated vertically by 0.1, adds +0.1.
        sum += -(std::cos(2 * phi) * (e1 - m1) + std::sin(2 * phi) * (e2 - m2));
        ++count;
    }
    if (count < 20) return std::nullopt;
    return Round(sum / count, 3);
}

namespace {

// Median of whole numbers in [0, 65536) from their counts: the same value a selection gives (the
// middle values are whole numbers, exact in a double), without reordering a copy.
double WholeMedian(const std::vector<double>& values) {
    // The values serve as array indices, so the caller must have checked that they are whole and
    // in range. PixelNoise does so with its `whole` flag.
    std::vector<uint32_t> counts(65536, 0);
    for (double v : values) ++counts[size_t(v)];
    const size_t n = values.size(), m = n / 2;
    // Values at ranks m − 1 and m, ascending.
    double lower = 0, upper = 0;
    size_t taken = 0;
    // With a single value m is 0 and there is no lower rank; setting the flag at once also keeps m
    // - 1 from wrapping around.
    bool haveLower = m == 0;
    for (size_t j = 0; j < counts.size(); ++j) {
        const size_t c = counts[j];
        if (!haveLower && taken + c > m - 1) {
            lower = double(j);
            haveLower = true;
        }
        if (taken + c > m) {
            upper = double(j);
            break;
        }
        taken += c;
    }
    // For 1, 2, 4, 9 the middle ranks hold 2 and 4, which gives 3; an odd count uses the upper one
    // alone.
    return n % 2 == 1 ? upper : (lower + upper) / 2;
}

}  // namespace

double FrameAnalyzer::PixelNoise(const FitsImage& image) {
    if (!StarDetector::HasPixels(image)) return 0;
    return PixelNoise(image.Pixels, image.Width, image.Height);
}

// Estimates the noise of one pixel from differences between pixels two apart in a row, which
// largely cancels the smooth sky. On a colour mosaic with a two-pixel pattern both pixels have the
// same filter. Returns 0 for a frame that is too small or has fewer than 100 finite pairs.
double FrameAnalyzer::PixelNoise(std::span<const float> pixels, int width, int height) {
    if (width < 8 || height < 2 || pixels.size() < size_t(width) * size_t(height)) return 0;
    const int64_t p = (width - 2) / 3;
    // Skips rows so that large frames use roughly 400000 pairs. For 6000 × 4000, p is 1999 and s
    // is 19, so 211 rows are read and room is 421789.
    const int64_t s = std::max<int64_t>(1, int64_t(height) * p / 400000);
    const int64_t room = p * ((height + s - 1) / s);
    std::vector<double> diffs;
    diffs.reserve(static_cast<size_t>(room));
    bool whole = true;  // every difference a whole number below 65536, as on 8- to 16-bit frames
    for (int64_t y = 0; y < height; y += s) {
        const float* row = pixels.data() + size_t(y) * width;
        for (int x = 0; x + 2 < width && int64_t(diffs.size()) < room; x += 3) {
            const float a = row[x], b = row[x + 2];
            if (std::isfinite(a) && std::isfinite(b)) {
                const double d = std::fabs(double(a) - double(b));
                // The size test comes before the cast, so the conversion to int32_t cannot
                // overflow. One fractional or large difference switches the whole frame to the
                // general median.
                whole = whole && d < 65536 && double(int32_t(d)) == d;
                diffs.push_back(d);
            }
        }
    }
    if (diffs.size() < 100) return 0;
    double sigma = 1.4826 * (whole ? WholeMedian(diffs) : Stats::Median(std::span<const double>(diffs)));
    // The median is 0 when more than half of the pairs are equal, as on coarsely quantised data.
    // The mean difference still carries the noise then, and 1.2533 converts it to sigma for a
    // normal distribution.
    if (!(sigma > 0)) sigma = 1.2533 * std::accumulate(diffs.begin(), diffs.end(), 0.0) / double(diffs.size());
    if (!(sigma > 0)) return 0;
    auto rms = [&](double limit, size_t& used) {
        double sum = 0;
        used = 0;
        for (double d : diffs) {
            if (d <= limit) {
                sum += d * d;
                ++used;
            }
        }
        return used ? std::sqrt(sum / double(used)) : 0.0;
    };
    size_t used = 0;
    // The root mean square is taken twice, each time without differences above four sigma, so that
    // stars and hot pixels drop out. The second pass counts only if 100 pairs remain.
    double r = rms(4 * sigma, used);
    if (used < 100) return sigma / std::sqrt(2.0);
    const double r2 = rms(4 * r, used);
    if (used >= 100) r = r2;
    // A difference of two pixels has twice the variance of one, so a pixel noise of 10 appears as
    // 14.1 before this division.
    return r / std::sqrt(2.0);
}

std::optional<double> FrameAnalyzer::WcsScale(const FitsImage& image) {
    // The length of the matrix's first column: CD1_1 and CD2_1 in the CD form, |CDELT1| for an
    // unturned or CROTA2-turned CDELT, and the scaled PC column of the form astropy writes.
    const std::optional<WcsMatrix> matrix = WcsMatrix::FromHeader(image.Header);
    if (!matrix) return std::nullopt;
    const double scale = 3600 * std::sqrt(matrix->Cd[0][0] * matrix->Cd[0][0] + matrix->Cd[1][0] * matrix->Cd[1][0]);
    // 3600 turns degrees into arcseconds. The limits discard placeholder matrices: a unit matrix
    // would mean 3600 arcseconds per pixel.
    if (scale > 0.05 && scale < 600) return scale;
    return std::nullopt;
}

std::optional<double> FrameAnalyzer::PixelScale(const FitsImage& image) {
    const int bin = FitsReader::AnalysisBin(image);
    // A plate solution wins over optics keywords. Both results are multiplied by the analysis bin,
    // so the scale fits the pixels that are measured, not those of the file.
    if (const auto wcs = WcsScale(image)) return Round(*wcs * bin, 4);
    double focal = image.GetDouble({"FOCALLEN"}).value_or(0);
    std::optional<double> pixel = image.GetDouble({"XPIXSZ"});
    if (!pixel) pixel = image.GetDouble({"PIXSIZE1"});
    if (!(focal > 0) || !pixel || !(*pixel > 0)) return std::nullopt;
    // Such a short focal length is read as metres only if the aperture is also below 5: 2.0 with
    // 0.2 becomes 2000 mm. Without an aperture the value is kept as millimetres.
    if (focal < 10) {
        const auto aperture = image.GetDouble({"APTDIA"});
        if (aperture && *aperture > 0 && *aperture < 5) focal *= 1000;  // given in metres
    }
    const double binning = image.GetDouble({"XBINNING"}).value_or(1);
    // With SBSTDVER in the header the pixel size is taken to include binning already, and applying
    // XBINNING again would double it on a 2 × 2 frame. A binning of zero or less counts as 1.
    const double factor = image.Header.Contains("SBSTDVER") || binning <= 0 ? 1 : binning;
    // Micrometres over millimetres times 206.265 gives arcseconds: 3.76 µm at 800 mm is 0.9694 per
    // pixel.
    return Round(*pixel * 206.265 * factor / focal * bin, 4);
}

FrameAnalyzer::AltitudeInfo FrameAnalyzer::Altitude(const FitsImage& image) {
    std::optional<double> alt = image.GetDouble({"CENTALT", "OBJCTALT", "ALTITUDE", "ALT-OBJ"});
    std::optional<double> airmass = image.GetDouble({"AIRMASS"});
    // Without an altitude in the header it is computed from target, site and start time, and all
    // five values are required. The angles are used as degrees, with longitude counted positive to
    // the east.
    if (!alt) {
        const auto ra = image.GetDouble({"RA"}), dec = image.GetDouble({"DEC"});
        const auto lat = image.GetDouble({"SITELAT"}), lon = image.GetDouble({"SITELONG"});
        const auto date = image.Get({"DATE-OBS"});
        const std::optional<double> days = date ? DaysSince1899(*date) : std::nullopt;
        if (ra && dec && lat && lon && days) {
            // 2415018.5 is the Julian date of midnight on 1899-12-30, where the day count starts.
            const double jd = *days + 2415018.5;
            const double gmst = std::fmod((jd - 2451545) * 360.98564736629 + 280.46061837, 360.0);
            // The remainder may be negative; that is harmless, as the sidereal time is used only
            // inside a cosine.
            const double lst = std::fmod(gmst + *lon, 360.0);
            constexpr double rad = M_PI / 180;
            // Rounding can push the sum slightly past 1 for a target at the zenith, and asin would
            // then return NaN; hence the clamp.
            const double sinAlt = std::clamp(std::sin(*dec * rad) * std::sin(*lat * rad) +
                                                 std::cos(*dec * rad) * std::cos(*lat * rad) * std::cos((lst - *ra) * rad),
                                             -1.0, 1.0);
            alt = Round(std::asin(sinAlt) / rad, 1);
        }
    }
    // The plain 1 / sin formula gives 2 at 30 degrees but grows without bound towards the horizon,
    // so nothing is derived at 3 degrees or below. An airmass in the header is kept as it is.
    if (!airmass && alt && *alt > 3) airmass = Round(1 / std::sin(*alt * M_PI / 180), 3);
    AltitudeInfo info;
    if (alt) info.Altitude = Round(*alt, 1);
    info.Airmass = airmass;
    return info;
}

std::optional<std::string> FrameAnalyzer::ImageTypeFromPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    namespace fs = std::filesystem;
    struct Candidate {
        std::string Name;
        bool IsFile;
    };
    // Checked from the most specific name outwards: the file's own name, then up to three folders.
    // The first one that yields a type decides.
    std::vector<Candidate> candidates;
    const fs::path file(path);
    candidates.push_back({file.stem().string(), true});
    fs::path folder = file.parent_path();
    for (int level = 0; level < 3 && !folder.empty(); ++level) {
        candidates.push_back({folder.filename().string(), false});
        const fs::path up = folder.parent_path();
        // The parent of a root directory is the root itself, so without this test it would be
        // listed again.
        if (up == folder) break;
        folder = up;
    }
    for (const Candidate& c : candidates) {
        const std::vector<std::string> tokens = Tokens(c.Name);
        if (tokens.empty()) continue;
        if (tokens.size() >= 2) {
            auto isDark = [](const std::string& t) { return t == "dark" || t == "darks"; };
            auto isFlat = [](const std::string& t) { return t == "flat" || t == "flats"; };
            const bool pair = (isDark(tokens[0]) && isFlat(tokens[1])) || (isFlat(tokens[0]) && isDark(tokens[1]));
            // A folder must consist of just the two words, while a file name needs a capture
            // parameter after them: "dark flat" and "Flat_Dark_2s" both match.
            if (pair && ((!c.IsFile && tokens.size() == 2) ||
                         (c.IsFile && tokens.size() > 2 && IsCaptureParameter(tokens[2]))))
                return "DARKFLAT";
        }
        std::optional<std::string> test;
        if (c.IsFile) {
            // The word after the type must look like a capture setting, so that object names are
            // not mistaken for calibration frames. "Dark_300s_0001" gives DARK, "Dark_Nebula_001"
            // gives nothing. Folders count only when the type is their whole name.
            if (tokens.size() >= 2 && IsCaptureParameter(tokens[1])) test = tokens[0];
        } else if (tokens.size() == 1) {
            test = tokens[0];
        }
        if (test) {
            if (const char* type = TypeOfToken(*test)) return std::string(type);
        }
    }
    return std::nullopt;
}

bool FrameAnalyzer::IsCaptureParameter(std::string_view token) {
    if (token == "exp" || token == "exposure" || token == "gain" || token == "bin" || token == "stack" ||
        token == "master")
        return true;
    // Any word starting with a digit passes, such as 300s or 0001, in whatever script the digit is
    // written.
    return !token.empty() && IsDecimalDigit(FirstCodePoint(token));
}

int FrameAnalyzer::StarsKept(int frames) {
    if (frames <= 0) return 1000;
    // The product is formed in 64 bits, since a large frame count would overflow an int. 20000
    // frames give 858 stars each; 50000 would give 343 and are raised to 400.
    const int64_t kept = int64_t{2147483648} / (int64_t{125} * frames);
    return static_cast<int>(std::clamp<int64_t>(kept, 400, 1000));
}

int FrameAnalyzer::PlanWorkers(const std::string& path, int reserved) {
    return PlanWorkers(path, reserved, SystemResources::Current());
}

int FrameAnalyzer::PlanWorkers(const std::string& path, int reserved, const SystemResources& resources) {
    // The header is read only if the pixel count could be found; otherwise the processor count
    // alone sets the plan.
    const int64_t pixels = FitsReader::PeekPixelCount(path);
    bool binned = false;
    if (pixels > 0) {
        try {
            binned = FitsReader::AnalysisBin(FitsReader::ReadHeaderOnly(path)) == 2;
        } catch (const std::exception&) {
            binned = false;  // an unreadable header counts as not binned
        }
    }
    return PlanWorkers(pixels, binned, reserved, resources);
}

int FrameAnalyzer::PlanWorkers(int64_t pixels, bool binnedMosaic, int reserved, const SystemResources& resources) {
    const int processors = resources.ProcessorCount ? resources.ProcessorCount() : 1;
    // Reserving more processors than there are still leaves one worker.
    const int workers = std::max(1, processors - reserved);
    if (pixels <= 0) return workers;
    // Bytes per frame in flight; overflow-safe since pixels < 2^40 for any frame a reader accepts.
    const int64_t perFrame = std::min<int64_t>(pixels, int64_t{1} << 40) * (binnedMosaic ? 24 : 8);
    const int64_t memory = resources.AvailableMemory ? resources.AvailableMemory() : 0;
    // A quarter of the memory, capped at 671088640 bytes. A 24-megapixel frame takes 192000000
    // bytes at 8 per pixel, so the full budget allows 3 workers; binned at 24 per pixel it allows
    // 1.
    const int64_t budget = std::min<int64_t>(static_cast<int64_t>(std::floor(0.25 * static_cast<double>(memory))),
                                             int64_t{671088640});
    // An unknown memory size gives a budget of 0, which means no memory limit here rather than no
    // workers.
    if (budget <= 0) return workers;
    // At least one worker is returned even if a single frame exceeds the budget, so large frames
    // are processed one at a time.
    return static_cast<int>(std::clamp<int64_t>(budget / perFrame, 1, workers));
}

}  // namespace halvora::engine
