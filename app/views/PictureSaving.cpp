#include "viewmodels/MainViewModel.h"
#include "app/stacking/StackingViewModel.h"
#include "viewmodels/SkyViewModel.h"
#include "views/PictureSaving.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include "shell/NightVision.h"
#include "shell/UiGuard.h"
#include "views/FailureReason.h"
#include "views/HeroPicture.h"
#include "views/LargeImage.h"

namespace halvora::app::views {

namespace {

constexpr double kMaxLayoutWidth = 1600;

// "Annotated by " and the bold address, right- and bottom-aligned at the margins, in layout units.
void PaintSignature(QPainter& painter, double width, double height, QColor colour, double right, double bottom) {
    QFont font;
    font.setFamilies({QStringLiteral("Georgia"), QStringLiteral("Palatino Linotype"), QStringLiteral("Book Antiqua"),
                      QStringLiteral("Times New Roman"), QStringLiteral("serif")});
    font.setStyleHint(QFont::Serif);
    font.setItalic(true);
    font.setPixelSize(17);
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    const QString lead = QStringLiteral("Annotated by "), address = QStringLiteral("orvella.app");
    const QFontMetricsF plain(font), strong(bold);
    const double x = width - right - plain.horizontalAdvance(lead) - strong.horizontalAdvance(address);
    const double baseline = height - bottom - std::max(plain.descent(), strong.descent());
    painter.setPen(NightVision::Map(colour));
    painter.setFont(font);
    painter.drawText(QPointF(x, baseline), lead);
    painter.setFont(bold);
    painter.drawText(QPointF(x + plain.horizontalAdvance(lead), baseline), address);
}

QString Dimensions(const QImage& image) {
    return QString::number(image.width()) + QStringLiteral(" × ") + QString::number(image.height());
}

}  // namespace

double AnnotatedLayoutWidth(int pixelWidth) { return std::min(double(pixelWidth), kMaxLayoutWidth); }

QImage RenderAnnotated(const QImage& picture, const SkyOverlayState& layer) {
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0) return {};
    const double layoutWidth = AnnotatedLayoutWidth(w), scale = w / layoutWidth;
    const double layoutHeight = h / scale;
    // An opaque picture is copied and drawn on as it is; one with transparency lies on black.
    // The copy goes into memory of huge pages: ordinary pages would cost more in first-touch faults
    // than the copy and the marks together.
    QImage out;
    if (picture.hasAlphaChannel()) {
        out = LargeImage(w, h, QImage::Format_ARGB32_Premultiplied);
        if (out.isNull()) return {};
        out.fill(Qt::black);
    } else if (picture.format() == QImage::Format_RGB32) {
        out = LargeCopy(picture, picture.rect());
    } else {
        out = LargeCopy(picture.convertToFormat(QImage::Format_RGB32), picture.rect());
    }
    if (out.isNull()) return {};
    // 96 dpi per layout unit: 384 dpi for a picture four times the layout's width.
    const int dotsPerMetre = int(std::lround(96.0 * scale / 0.0254));
    out.setDotsPerMeterX(dotsPerMetre);
    out.setDotsPerMeterY(dotsPerMetre);
    if (picture.hasAlphaChannel()) {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QPoint(0, 0), picture);
    }
    SkyOverlayState state = layer;
    state.SetBitmap(w, h);
    state.SetView(layoutWidth / w, 0, 0);
    state.Width = layoutWidth;
    state.Height = layoutHeight;
    state.Hover.reset();
    if (!state.Annotations) return out;
    // A wide picture is drawn on in strips, each through an image of its own over the picture's
    // memory and painted by a worker of its own: the antialiasing rasteriser walks a list of each
    // pixel row's cells for every new cell, so a grid or figure line across the whole picture
    // costs the square of its length. Every strip lays out the same marks and labels, and each
    // pixel gets the coverage one paint would give it.
    constexpr int kStrip = 768;
    const int strip = w > 2 * kStrip ? kStrip : w;
    const int strips = (w + strip - 1) / strip;
    uchar* const pixels = out.bits();  // once, before the workers share the image
    auto paint = [&](int index) {
        const int x0 = index * strip, x1 = std::min(w, x0 + strip);
        QImage part(pixels + size_t(x0) * size_t(out.depth() / 8), x1 - x0, h, out.bytesPerLine(), out.format());
        part.setDotsPerMeterX(dotsPerMetre);
        part.setDotsPerMeterY(dotsPerMetre);
        QPainter painter(&part);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        painter.translate(-x0, 0);
        painter.scale(scale, scale);
        PaintSkyOverlay(painter, state);
        // The shadow first, so the light text lies one unit up and left on top of it.
        PaintSignature(painter, layoutWidth, layoutHeight, QColor::fromRgba(0xC005070B), 13, 9);
        PaintSignature(painter, layoutWidth, layoutHeight, QColor::fromRgba(0xE6F2E4BE), 14, 10);
    };
    if (strips == 1) {
        paint(0);
        return out;
    }
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (int i = next++; i < strips; i = next++) {
            try {
                paint(i);
            } catch (...) {
                std::lock_guard guard(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        const int count = std::clamp(int(std::thread::hardware_concurrency()), 1, strips) - 1;
        for (int i = 0; i < count; ++i) workers.emplace_back(work);
        work();
    }
    if (failure) std::rethrow_exception(failure);
    return out;
}

PictureTarget PictureTargetFor(const QString& chosen, int typeIndex) {
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    if (suffix == QLatin1String("wcs")) return {chosen, {}, true};
    if (suffix == QLatin1String("png")) return {chosen, "png", false};
    // A name the user gave an extension of their own keeps it and holds JPEG data.
    if (!suffix.isEmpty()) return {chosen, "jpg", false};
    // A name without one gets the chosen type's, as a picker's default extension would.
    if (typeIndex == 2) return {chosen + QStringLiteral(".wcs"), {}, true};
    if (typeIndex == 1) return {chosen + QStringLiteral(".png"), "png", false};
    return {chosen + QStringLiteral(".jpg"), "jpg", false};
}

QString ShareFileName(const QString& target, const QString& night) {
    QString name = (target + QLatin1Char(' ') + night).trimmed();
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QChar(0)) c = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("night report");
    return name + QStringLiteral(".png");
}

PickerService* PictureSaver::Pickers() {
    if (!pickers_ && window_) pickers_ = std::make_shared<QuickPickerService>(window_);
    return pickers_.get();
}

void PictureSaver::Status(const QString& text, bool error) {
    if (vm_) vm_->SetStatus(text, error);
}

namespace {

bool PageParts(QQuickItem* page, QImage* picture, SkyOverlayState* layer) {
    if (!page) return false;
    auto* hero = page->findChild<HeroPicture*>(QStringLiteral("HeroImage"));
    auto* sky = page->findChild<SkyOverlay*>(QStringLiteral("SkyLayer"));
    if (!hero || hero->Image().isNull()) return false;
    *picture = hero->Image();
    *layer = sky && sky->isVisible() ? sky->State() : SkyOverlayState{};
    return true;
}

}  // namespace

void PictureSaver::savePicture(QQuickItem* page) {
    QImage picture;
    SkyOverlayState layer;
    if (PageParts(page, &picture, &layer)) SavePicture(picture, layer);
}

void PictureSaver::copyPicture(QQuickItem* page) {
    QImage picture;
    SkyOverlayState layer;
    if (PageParts(page, &picture, &layer)) CopyPicture(picture, layer);
}

void PictureSaver::SavePicture(const QImage& picture, const SkyOverlayState& layer) {
    PickerService* pickers = Pickers();
    if (!vm_ || picture.isNull() || !pickers) return;
    PickRequest request;
    request.What = PickRequest::Kind::SaveFile;
    request.Title = QStringLiteral("Save the picture");
    request.SuggestedName = vm_->StackingModel()->SuggestedPictureFileName() + QStringLiteral(".jpg");
    request.DefaultSuffix = QStringLiteral("jpg");
    request.Types = {{QStringLiteral("JPEG picture"), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}},
                     {QStringLiteral("PNG picture"), {QStringLiteral("*.png")}},
                     {QStringLiteral("Sky solution only (.wcs, a FITS header)"), {QStringLiteral("*.wcs")}}};
    QPointer<PictureSaver> self(this);
    pickers->Pick(request, [self, picture, layer](const PickAnswer& answer) {
        if (!self || !self->vm_ || answer.Paths.isEmpty()) return;
        const PictureTarget target = PictureTargetFor(answer.Paths.front(), answer.TypeIndex);
        if (target.SkySolution) {
            self->vm_->SkyModel()->SaveWcsFile(target.Path);
            return;
        }
        try {
            const QImage rendered = RenderAnnotated(picture, layer);
            WritePictureFile(rendered, target.Path, target.Format);
            // Said only once the file is whole under its name.
            self->Status(QStringLiteral("Picture saved as ") + QFileInfo(target.Path).fileName() + QStringLiteral(" (") +
                             Dimensions(rendered) + QStringLiteral(")") +
                             (layer.Annotations ? QStringLiteral(", with its annotations.") : QStringLiteral(".")),
                         false);
        } catch (...) {
            self->Status(QStringLiteral("Could not save the picture: ") + FailureReason(std::current_exception()), true);
        }
    });
}

void PictureSaver::CopyPicture(const QImage& picture, const SkyOverlayState& layer) {
    if (!vm_ || picture.isNull() || !clipboard_->Available()) return;
    try {
        const QImage rendered = RenderAnnotated(picture, layer);
        clipboard_->SetImage(rendered);
        Status(QStringLiteral("Picture copied (") + Dimensions(rendered) + QStringLiteral(")") +
                   (layer.Annotations ? QStringLiteral(", with its annotations.") : QStringLiteral(".")),
               false);
    } catch (...) {
        Status(QStringLiteral("Could not copy the picture: ") + FailureReason(std::current_exception()), true);
    }
}

void PictureSaver::saveStack() {
    PickerService* pickers = Pickers();
    if (!vm_ || !pickers) return;
    PickRequest request;
    request.What = PickRequest::Kind::SaveFile;
    request.Title = QStringLiteral("Save the stack");
    request.SuggestedName = vm_->StackingModel()->SuggestedStackFileName();
    request.DefaultSuffix = QStringLiteral("fits");
    request.Types = {{QStringLiteral("FITS image (the data)"), {QStringLiteral("*.fits"), QStringLiteral("*.fit")}},
                     {QStringLiteral("JPEG picture (as shown)"), {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}},
                     {QStringLiteral("JPEG XL picture (as shown, 16-bit)"), {QStringLiteral("*.jxl")}}};
    QPointer<PictureSaver> self(this);
    pickers->Pick(request, [self](const PickAnswer& answer) {
        if (self && self->vm_ && !answer.Paths.isEmpty()) self->vm_->StackingModel()->SaveStackAsync(answer.Paths.front());
    });
}

QSize PictureSaver::CardGrabSize(double width, double height) {
    return QSize(int(std::ceil(2 * width - 1e-9)), int(std::ceil(2 * height - 1e-9)));
}

}  // namespace halvora::app::views
