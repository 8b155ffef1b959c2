// TBB before Qt: Qt's "emit" keyword would break TBB's headers.
#include <tbb/parallel_for.h>

#include "shell/DesktopServices.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "core/Error.h"

#include "core/ChildProcess.h"
#include "shell/TemporaryFolder.h"
#include "shell/UiContinuation.h"

extern char** environ;

namespace halvora::app {

std::optional<std::string> ExternalApp::Open(const std::string& file) const {
    std::vector<std::string> args = LeadingArguments;
    args.push_back(file);
    try {
        // Only a ChildStartError becomes the returned message; any other exception goes on to the
        // caller.
        engine::core::ChildProcess::StartDetached({Program, std::move(args), {}, TemporaryFolder::ChildTmpDir()});
    } catch (const engine::core::ChildStartError& e) {
        return "Could not start " + Name + ": " + e.what();
    }
    return std::nullopt;
}

std::optional<ExternalApp> ExternalApps::Executable(const std::string& name, const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        struct stat info {};
        // stat follows symbolic links, so a link to a program counts. The regular-file test is
        // needed because a directory can pass X_OK as well.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return ExternalApp{name, candidate, {}};
    }
    return std::nullopt;
}

std::optional<ExternalApp> ExternalApps::FindPixInsight() {
    // Order matters: the first usable candidate wins, so the binary is taken ahead of the .sh
    // script beside it.
    return Executable("PixInsight", {"/opt/PixInsight/bin/PixInsight", "/opt/PixInsight/bin/PixInsight.sh",
                                     "/usr/bin/PixInsight", "/usr/local/bin/PixInsight"});
}

std::optional<ExternalApp> ExternalApps::FindSiril() {
    return Executable("Siril", {"/usr/bin/siril", "/usr/local/bin/siril", "/opt/siril/bin/siril"});
}

std::vector<ExternalApp> ExternalApps::Detect() {
    std::vector<ExternalApp> found;
    if (auto app = FindPixInsight()) found.push_back(*app);
    if (auto app = FindSiril()) found.push_back(*app);
    return found;
}

const std::vector<ExternalApp>& ExternalApps::Found() {
    // Detection runs on the first call, once even if several threads arrive together; a program
    // installed later is not seen until the next start.
    static const std::vector<ExternalApp> found = Detect();
    return found;
}

std::string FileAssociation::Unavailable() {
    return "Your desktop chooses which program opens FITS files: in the file manager, right-click a FITS file, "
           "choose Open With, pick Orvella and make it the default.";
}

QSize ClipboardPictures::ScaledSize(int width, int height) {
    // The factor never exceeds 1, so small pictures are not enlarged. 8192 × 5000 gives 0.5 and
    // 4096 × 2500; for 8192 × 1 the height truncates to 0 and is raised to 1, as an image needs
    // both sides.
    const double s = std::min(1.0, static_cast<double>(MaxSide) / std::max(width, height));
    if (s >= 1.0) return {width, height};
    return {std::max(1, static_cast<int>(width * s)), std::max(1, static_cast<int>(height * s))};
}

namespace {

// The Mitchell–Netravali cubic (B = C = 1/3) at distance t.
double Mitchell(double t) {
    t = std::fabs(t);
    // Distance 0 gives 8/9 and distance 1 gives 1/18, so taps centred on a pixel add up to 8/9 +
    // 2/18 = 1 and keep the brightness.
    if (t < 1) return (7 * t * t * t - 12 * t * t + 16.0 / 3) / 6;
    if (t < 2) return (-7.0 / 3 * t * t * t + 12 * t * t - 20 * t + 32.0 / 3) / 6;
    return 0;
}

// The four source pixels around a target pixel's centre mapped back into the source, clamped at
// the edges, with their weights.
struct CubicTaps {
    std::array<int, 4> Index;
    std::array<double, 4> Weight;
};

// Works out one axis at a time: a pixel's 4 × 4 weights are products of its row and column
// weights, so two short tables serve the whole picture.
std::vector<CubicTaps> TapsAlong(int from, int to) {
    std::vector<CubicTaps> taps(static_cast<size_t>(to));
    const double scale = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        // Maps pixel centres, not corners. From 8 to 4 pixels, target 0 lands at 0.5: base 0,
        // fraction 0.5, and taps -1, 0, 1, 2 at distances 1.5, 0.5, 0.5, 1.5.
        const double centre = (i + 0.5) * scale - 0.5;
        const double base = std::floor(centre);
        const double fraction = centre - base;
        for (int k = 0; k < 4; ++k) {
            // A tap outside the picture repeats the edge pixel and keeps its weight, so the
            // weights still add up to 1 at the borders.
            taps[size_t(i)].Index[size_t(k)] = std::clamp(int(base) - 1 + k, 0, from - 1);
            taps[size_t(i)].Weight[size_t(k)] = Mitchell(fraction + 1 - k);
        }
    }
    return taps;
}

// Cubic resampling of an opaque 32-bit picture, each target pixel from the 4 × 4 source pixels
// around its centre. A null image when the target cannot be made.
QImage MitchellResize(const QImage& source, QSize size) {
    QImage target(size, QImage::Format_RGB32);
    if (target.isNull()) return {};
    const std::vector<CubicTaps> across = TapsAlong(source.width(), size.width());
    const std::vector<CubicTaps> down = TapsAlong(source.height(), size.height());
    uchar* bits = target.bits();  // detached once here, so rows can be written from several threads
    const qsizetype stride = target.bytesPerLine();
    // Each y writes only its own row and reads the shared tables and source, so the rows need no
    // locking.
    tbb::parallel_for(0, size.height(), [&](int y) {
        const CubicTaps& rows = down[size_t(y)];
        auto* out = reinterpret_cast<QRgb*>(bits + stride * y);
        for (int x = 0; x < size.width(); ++x) {
            const CubicTaps& columns = across[size_t(x)];
            double sum[3] = {0, 0, 0};
            for (size_t r = 0; r < 4; ++r) {
                const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(rows.Index[r]));
                for (size_t c = 0; c < 4; ++c) {
                    const QRgb pixel = in[columns.Index[c]];
                    const double w = rows.Weight[r] * columns.Weight[c];
                    sum[0] += w * qRed(pixel);
                    sum[1] += w * qGreen(pixel);
                    sum[2] += w * qBlue(pixel);
                }
            }
            // The kernel dips below zero in its outer part (about -0.035 at distance 1.5), so a
            // sum beside a sharp edge can leave 0 to 255. Clamping comes before the conversion, as
            // qRgb keeps only the low 8 bits of each level.
            const auto level = [](double v) { return int(std::floor(std::clamp(v, 0.0, 255.0) + 0.5)); };
            out[x] = qRgb(level(sum[0]), level(sum[1]), level(sum[2]));
        }
    });
    return target;
}

}  // namespace

QImage ClipboardPictures::ToBitmap(int width, int height, int channels, const std::vector<uint16_t>& samples) {
    if (width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return {};
    // Dividing avoids the overflow that multiplying the three sizes could cause. For 100 × 100
    // with 3 channels, 29,999 samples give 9,999, then 99, which is under 100 and refused; surplus
    // samples are accepted.
    if (samples.size() / static_cast<size_t>(channels) / static_cast<size_t>(width) < static_cast<size_t>(height)) return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return {};
    uchar* bits = image.bits();  // detached once here, so rows can be written from several threads
    const qsizetype stride = image.bytesPerLine();
    tbb::parallel_for(0, height, [&](int y) {
        auto* row = reinterpret_cast<QRgb*>(bits + stride * y);
        for (int x = 0; x < width; ++x) {
            // The cast comes first so that the whole product is computed in size_t, not int.
            const size_t i = (static_cast<size_t>(y) * width + x) * channels;
            // The high byte alone is kept, without rounding: 65535 becomes 255 and 255 becomes 0.
            // A single channel is repeated as grey.
            const int r = samples[i] >> 8;
            const int g = channels >= 3 ? samples[i + 1] >> 8 : r;
            const int b = channels >= 3 ? samples[i + 2] >> 8 : r;
            row[x] = qRgb(r, g, b);
        }
    });
    const QSize size = ScaledSize(width, height);
    if (size != image.size()) {
        try {
            // Running out of memory shows in two ways: a null target image, or bad_alloc from the
            // tap tables. Either way image is still the full-size picture.
            QImage scaled = MitchellResize(image, size);
            if (!scaled.isNull()) image = std::move(scaled);
        } catch (const std::bad_alloc&) {
            // Without room for the smaller picture the full-size one goes to the clipboard.
        }
    }
    // Marked 96 dots per inch, the resolution other programs assume for a pasted bitmap.
    image.setDotsPerMeterX(3780);
    // 3780 dots per metre × 0.0254 is 96.01 per inch. Set after scaling, because the resized
    // picture is a new image that does not carry the resolution over.
    image.setDotsPerMeterY(3780);
    return image;
}

QImage ClipboardPictures::ToBitmap(const engine::stacking::StretchedImage& picture) {
    return ToBitmap(picture.Width, picture.Height, picture.Channels, picture.Samples);
}

QFuture<ClipboardPictures::CopyResult> ClipboardPictures::CopyAsync(QWindow* window,
                                                                    engine::stacking::StretchedImage picture) {
    if (!window || !QGuiApplication::clipboard()) return QtFuture::makeReadyFuture(CopyResult{});
    // The worker owns the moved picture, so the conversion does not depend on the caller's data
    // staying alive.
    return ThenOnUi(QtConcurrent::run([picture = std::move(picture)] {
               QImage bitmap = ToBitmap(picture);
               // Thrown so that a failed conversion reaches the future as an error, distinct from
               // the plain "not copied" result of a missing clipboard.
               if (bitmap.isNull())
                   throw engine::ArgumentError("The picture does not have the samples its size needs.");
               return bitmap;
           }),
        window, [](QImage bitmap) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            // Looked up afresh, since this runs later than the check made before the conversion
            // started.
            if (!clipboard) return CopyResult{};
            clipboard->setImage(bitmap);
            return CopyResult{true, bitmap.size()};
        });
}

bool ClipboardPictures::Copy(const QImage& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || picture.isNull()) return false;
    clipboard->setImage(picture);
    return true;
}

double AutoUiScale::Pick(const std::optional<ScreenInfo>& screen, const std::vector<double>& choices, double renderScaling) {
    // Written as a negated comparison so that a NaN scaling is turned away along with zero and
    // negative ones.
    if (!screen || !(renderScaling > 0) || !screen->PhysicalDpi) return 1;
    // The desktop's own scaling is divided out: 172 dpi asks for 2 at scaling 1, but for 1 at
    // scaling 2.
    const double target = *screen->PhysicalDpi / 86.0 / renderScaling;
    double best = 1;
    // The search starts from 1 even if the list lacks it. The small margin lets the earlier value
    // win a tie: with target 1.125, 1 stays ahead of 1.25.
    for (double choice : choices)
        if (std::fabs(choice - target) < std::fabs(best - target) - 1e-9) best = choice;
    // Steps down until the working area holds 1100 × 680 interface units. On 1920 × 1080 at
    // scaling 1, a choice of 2 leaves 960 × 540; 1.5 leaves 1280 × 720 and is kept.
    while (best > 1) {
        const double e = renderScaling * best;
        if (screen->WorkingWidth / e >= 1100 && screen->WorkingHeight / e >= 680) break;
        double smaller = 1;
        bool found = false;
        // The last smaller entry wins, so choices must be in ascending order for this to be the
        // next step down.
        for (double choice : choices)
            if (choice < best) {
                smaller = choice;
                found = true;
            }
        // With nothing smaller listed, the current choice stays even though the area is too small
        // for it.
        if (!found) break;
        best = smaller;
    }
    return best;
}

}  // namespace halvora::app
