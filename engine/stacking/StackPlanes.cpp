/*
 * Loads picture files as float planes for editing. Finished pictures keep their values, while
 * other files go through Balance, which demosaics where needed, fills blanks with each plane's sky
 * and lines three planes up on the green one. Planes that need no demosaicing are moved out of the
 * image, so its pixels must not be used afterwards. ReadFileWithCompanionStars adds a second
 * picture found by its file name and returns the first one alone when the second is absent,
 * unreadable or of another shape.
 */
#include "engine/stacking/StackPlanes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

#include "core/Error.h"
#include "core/Invariant.h"
#include "frames/BayerLayout.h"
#include "frames/Debayer.h"
#include "frames/FitsReader.h"

namespace halvora::engine::stacking {
namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    const std::string_view tail = text.substr(text.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        // tolower is undefined for negative character values, so bytes above 127 have to pass
        // through unsigned char first.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// The file's own planes, neither demosaiced nor balanced.
StackPlanes PlainPlanes(FitsImage& image) {
    StackPlanes out;
    out.Width = image.Width;
    out.Height = image.Height;
    if (image.Planes) {
        for (auto& plane : *image.Planes) out.Planes.push_back(std::move(plane));
    } else {
        out.Planes.push_back(std::move(image.Pixels));
    }
    return out;
}

}  // namespace

double StackPlaneReader::SkyOf(std::span<const float> plane) {
    const size_t n = plane.size();
    // The stride bounds the work on large planes: 24,000,000 samples give k = 120 and at most
    // 200,000 values, while a plane under 400,000 samples is read in full.
    const size_t k = n / 200000 >= 2 ? n / 200000 : 1;
    std::vector<float> values;
    values.reserve(n / k + 1);
    for (size_t i = 0; i < n; i += k) {
        const float v = plane[i];
        if (std::isfinite(v) && v != 0) values.push_back(v);
    }
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // Only the middle value has to land in its place, which costs less than a full sort. With an
    // even count this is the upper of the two middle values: of 4 samples, the third smallest.
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

double StackPlaneReader::Gain(const HeaderMap& header, std::string_view keyword) {
    const std::string* text = header.Find(keyword);
    if (!text) return 1;
    const std::optional<double> value = core::ParseDouble(*text);
    // An infinite gain would turn the whole plane into infinities: it counts as invalid too.
    return value && std::isfinite(*value) && *value > 0 ? *value : 1;
}

StackPlanes StackPlaneReader::Balance(FitsImage image, bool zeroIsBlank) {
    StackPlanes out;
    // Planes already in the file win over a mosaic. The test for a positive width also protects
    // the division below that derives the mosaic's height.
    const std::optional<BayerLayout> layout =
        image.RawMosaic && image.RawWidth > 0 && !image.Planes ? BayerLayout::From(image.Header) : std::nullopt;
    if (image.Planes) {
        out = PlainPlanes(image);
    } else if (layout) {
        const std::vector<float>& mosaic = *image.RawMosaic;
        const int32_t width = image.RawWidth;
        const auto height = static_cast<int32_t>(mosaic.size() / static_cast<size_t>(width));
        const BayerLayout checked = BayerLayout::Validate(*layout, mosaic, width, height).Layout;
        Debayer::Planes planes = Debayer::Bilinear(mosaic, width, height, checked);
        // The demosaiced planes drop an odd last column and row: their size is the even one.
        out.Width = width & ~1;
        out.Height = height & ~1;
        for (auto& plane : planes) out.Planes.push_back(std::move(plane));
    } else {
        out = PlainPlanes(image);
    }
    // Negative sizes are clamped to zero before the product, since they would otherwise wrap to a
    // huge unsigned area.
    const size_t area = static_cast<size_t>(std::max(out.Width, 0)) * static_cast<size_t>(std::max(out.Height, 0));
    for (const auto& plane : out.Planes)
        if (plane.size() != area) throw InvalidDataError("The picture's planes do not match its width and height.");

    std::vector<double> sky(out.Planes.size());
    for (size_t c = 0; c < out.Planes.size(); ++c) {
        // SkyOf skips zeros whatever zeroIsBlank says, so the fill level is the same either way. A
        // plane without a usable sample has sky 0, and its blanks become 0.
        sky[c] = SkyOf(out.Planes[c]);
        const auto fill = static_cast<float>(sky[c]);
        for (float& v : out.Planes[c])
            if ((zeroIsBlank && v == 0) || !std::isfinite(v)) v = fill;
    }
    if (out.Planes.size() == 3) {
        const double gains[3] = {Gain(image.Header, "HVGAINR"), Gain(image.Header, "HVGAING"),
                                 Gain(image.Header, "HVGAINB")};
        const double skyG = sky[1];
        for (size_t c = 0; c < 3; ++c) {
            const double g = gains[c], s = sky[c];
            // The gain scales only the distance from the plane's own sky. A red sample of 150 over
            // a sky of 100, with gain 2 and a green sky of 80, becomes 50 × 2 + 80 = 180. Filled
            // blanks equal their sky and so land exactly on the green one, whatever the gain.
            for (float& v : out.Planes[c]) v = static_cast<float>((static_cast<double>(v) - s) * g + skyG);
        }
    }
    return out;
}

StackPlanes StackPlaneReader::BalancedStackPlanes(const std::filesystem::path& path) {
    // An ordinary picture is finished already: its colours are shown as they are, not moved onto
    // a common sky.
    if (FitsReader::IsPicture(path)) {
        FitsImage picture = FitsReader::ReadInColour(path);
        return PlainPlanes(picture);
    }
    return Balance(FitsReader::Read(path));
}

std::optional<std::filesystem::path> StackPlaneReader::CompanionOf(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    std::string companion;
    if (EndsWithIgnoringCase(stem, "_starless")) {
        // The 9 characters cut off are the ending itself. It is matched in any letter case but
        // replaced in lower case, so "A_STARLESS.fits" leads to "A_stars.fits".
        companion = stem.substr(0, stem.size() - 9) + "_stars";
    } else if (EndsWithIgnoringCase(stem, "_stars")) {
        return std::nullopt;
    } else {
        companion = stem + "_stars";
    }
    return path.parent_path() / (companion + path.extension().string());
}

PictureWithStars StackPlaneReader::ReadFileWithCompanionStars(const std::filesystem::path& path) {
    PictureWithStars out;
    // This read stays outside the try block, so a failure of the main picture reaches the caller;
    // only the companion's failures are swallowed below.
    out.Picture = BalancedStackPlanes(path);
    const std::optional<std::filesystem::path> companion = CompanionOf(path);
    if (!companion) return out;
    try {
        std::error_code error;
        if (!std::filesystem::is_regular_file(*companion, error)) return out;
        FitsImage image = FitsReader::ReadInColour(*companion);
        StackPlanes stars = PlainPlanes(image);
        // Nothing is resized or converted to fit: a grey stars picture beside a colour one is left
        // out.
        if (stars.Width != out.Picture.Width || stars.Height != out.Picture.Height ||
            stars.Planes.size() != out.Picture.Planes.size())
            return out;
        out.Stars = std::move(stars);
        out.StarsLabel = companion->filename().string();
    } catch (const IoError&) {
    } catch (const InvalidDataError&) {
    } catch (const NotSupportedError&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
    return out;
}

}  // namespace halvora::engine::stacking
