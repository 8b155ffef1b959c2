#pragma once
// Picture-sized images whose memory the system may back with huge pages.
#include <QImage>

namespace halvora::app::views {

// A new image of `width` × `height` in `format`, its pixels not yet set. A picture of tens of
// megapixels in ordinary pages takes a page fault for every 4 KiB on first touch, which costs
// more than filling it; so a large one gets memory aligned to 2 MiB and marked for huge pages
// where the system offers them. Null when the memory cannot be had.
QImage LargeImage(int width, int height, QImage::Format format);

// A copy of `area` of `image` (inside it) made the same way.
QImage LargeCopy(const QImage& image, const QRect& area);

}  // namespace halvora::app::views
