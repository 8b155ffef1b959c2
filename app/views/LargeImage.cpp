/*
 * Allocates large pictures on 2 MiB boundaries and copies areas into such pictures. The copy gets
 * its target from the allocator and drops back to QImage's own copy when that gives none.
 */
#include "views/LargeImage.h"

#include <cstdlib>
#include <cstring>

#include <QColorSpace>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace halvora::app::views {

QImage LargeImage(int width, int height, QImage::Format format) {
    if (width <= 0 || height <= 0 || format == QImage::Format_Invalid) return {};
    const qsizetype depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
    // bytes.
    const qsizetype bytesPerLine = (qsizetype(width) * depth + 31) / 32 * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(height);
    // Below a few huge pages the ordinary allocation does as well.
    constexpr size_t kHuge = size_t(2) << 20;
    if (bytes < 4 * kHuge) return QImage(width, height, format);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* memory = std::aligned_alloc(kHuge, rounded);
    if (!memory) return {};
#if defined(__linux__)
    ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    // The image does not own foreign memory, so the cleanup function frees it with the last shared
    // copy.
    return QImage(static_cast<uchar*>(memory), width, height, bytesPerLine, format, [](void* p) { std::free(p); },
                  memory);
}

QImage LargeCopy(const QImage& image, const QRect& area) {
    const QRect r = area.intersected(image.rect());
    QImage out = LargeImage(r.width(), r.height(), image.format());
    // Pixels under 8 bits cannot be addressed by a byte offset.
    if (out.isNull() || image.depth() < 8) return image.copy(r);
    const size_t offset = size_t(r.x()) * size_t(image.depth() / 8), length = size_t(out.bytesPerLine());
    // Pixel bytes only, as the source row may end there.
    const size_t row = std::min(length, size_t(r.width()) * size_t(image.depth() / 8));
    for (int y = 0; y < r.height(); ++y) std::memcpy(out.scanLine(y), image.constScanLine(r.y() + y) + offset, row);
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setColorSpace(image.colorSpace());
    return out;
}

}  // namespace halvora::app::views
