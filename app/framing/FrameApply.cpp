// oneTBB before Qt: Qt's emit macro clashes with a TBB member name.
#include <tbb/parallel_for.h>

#include "framing/PictureAnnotations.h"
#include "framing/PictureFrame.h"
#include "framing/Typefaces.h"

#include "core/Error.h"
#include "core/Rounding.h"


#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvella::framing {

using halvora::engine::stacking::StretchedImage;

// RenderOverlay and Apply both draw through here from one Layout, so they agree on where
// everything sits. P is the picture's rectangle in frame coordinates, shifted by the left and top
// margins. Later steps cover earlier ones, so the logo ends up on top.
void PictureFrame::Draw(QPainter& canvas, const FrameLook& look, int width, int height, const Layout& layout)
{
    DrawFrame(canvas, look, width, height, layout);
    const QRectF P(layout.Margins.Left, layout.Margins.Top, width, height);
    if (look.Notes) PictureAnnotations::Draw(canvas, *look.Notes, TypefaceOf(look.Notes->Font, false), P);
    DrawText(canvas, look, layout, ColourOf(look.TextHex), P);
    if (look.Logo) DrawLogo(canvas, *look.Logo, layout, P);
}

PictureFrame::Overlay PictureFrame::RenderOverlay(const FrameLook& look, int width, int height, int maxSide)
{
    const Layout layout = LayoutOf(look, width, height, FontMeasurer());
    const FrameMargins& m = layout.Margins;
    const double W = m.Left + width + m.Right;
    const double H = m.Top + height + m.Bottom;
    // The layout stays at full picture size and only the painter shrinks it. With maxSide 1500, a
    // 6000 × 4500 frame gets s = 0.25 and a 1500 × 1125 image; the cap at 1 keeps small frames
    // from being enlarged.
    const double s = std::min(maxSide / std::max(W, H), 1.0);
    using halvora::engine::core::RoundHalfEven;
    const int bw = std::max(1, static_cast<int>(RoundHalfEven(W * s)));
    const int bh = std::max(1, static_cast<int>(RoundHalfEven(H * s)));
    QImage pixels(bw, bh, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    {
        QPainter canvas(&pixels);
        // Each side was rounded to whole pixels on its own, so each gets its own factor and the
        // frame fills the image exactly.
        if (bw / W != 1 || bh / H != 1) canvas.scale(bw / W, bh / H);
        Draw(canvas, look, width, height, layout);
    }
    return {pixels, m};
}

StretchedImage PictureFrame::Apply(const StretchedImage& picture, const FrameLook& look,
                                   const std::function<void(double)>& progress, std::stop_token stop)
{
    const int w = picture.Width;
    const int h = picture.Height;
    const int channels = picture.Channels;
    const Layout layout = LayoutOf(look, w, h, FontMeasurer());
    const int L = static_cast<int>(layout.Margins.Left);
    const int T = static_cast<int>(layout.Margins.Top);
    const int W = L + w + static_cast<int>(layout.Margins.Right);
    const int H = T + h + static_cast<int>(layout.Margins.Bottom);
    std::vector<uint16_t> out(static_cast<std::size_t>(W) * H * 3);
    constexpr int kBand = 512;
    QImage band(W, kBand, QImage::Format_RGBA8888_Premultiplied);

    // Only one band of overlay is held at a time: a frame of 1100 rows is done as 512, 512 and 76.
    // Cancelling takes effect between bands.
    for (int y0 = 0; y0 < H; y0 += kBand) {
        if (stop.stop_requested()) throw halvora::engine::CancelledError();
        const int count = std::min(kBand, H - y0);
        band.fill(Qt::transparent);
        {
            QPainter canvas(&band);
            // The whole frame is drawn again for each band, moved up so that frame row y0 lands on
            // band row 0. The scope ends the painter before the workers read the pixels.
            canvas.translate(0, -y0);
            Draw(canvas, look, w, h, layout);
        }
        const QImage& pixels = band;
        // Applied inside a task on Qt's pool: TBB, whose calling thread takes part, not a blocking map
        // on that same pool.
        tbb::parallel_for(0, count, [&](int r) {
            const int y = y0 + r;
            const uchar* overlay = pixels.constScanLine(r);
            uint16_t* target = out.data() + static_cast<std::size_t>(y) * W * 3;
            const bool pictureRow = y >= T && y < T + h;
            for (int x = 0; x < W; ++x) {
                const uchar* o = overlay + 4 * x;
                const unsigned A = o[3];
                uint16_t* t = target + 3 * x;
                // Where the overlay is opaque the picture can't show through, so those pixels take
                // the other branch along with the margins.
                if (pictureRow && x >= L && x < L + w && A < 255) {
                    const uint16_t* s = picture.Samples.data() + (static_cast<std::size_t>(y - T) * w + (x - L)) * channels;
                    for (int c = 0; c < 3; ++c) {
                        const unsigned source = s[channels == 1 ? 0 : c];
                        // The overlay colour is already multiplied by its alpha, so only the
                        // source is weighted. Source 40000 under A = 128 and o[c] = 128 gives
                        // 19921 + 32896 = 52817. The cap guards the 16-bit cast, and A = 0 keeps
                        // the source value exactly.
                        t[c] = A == 0 ? static_cast<uint16_t>(source)
                                      : static_cast<uint16_t>(std::min(65535u, source * (255 - A) / 255 + o[c] * 257u));
                    }
                } else {
                    // Multiplying by 257 maps 0..255 onto the full 16-bit range: 255 becomes
                    // 65535.
                    for (int c = 0; c < 3; ++c) t[c] = static_cast<uint16_t>(o[c] * 257u);
                }
            }
        });
        if (progress) progress(std::min(1.0, static_cast<double>(y0 + count) / H));
    }
    return StretchedImage(std::move(out), W, H, 3);
}

} // namespace orvella::framing
