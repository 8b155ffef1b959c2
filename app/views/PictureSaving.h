#pragma once
// The picture on screen saved or copied at its full size with its sky annotations (signed when it
// has them), its sky solution, the stack itself, and the night report's share card. Files are
// written whole or not at all: an old file of the same name stays as it was when writing fails.
#include <functional>
#include <memory>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>
#include <QtQml/qqmlregistration.h>

#include "pictures/PictureWriting.h"
#include "views/ClipboardService.h"
#include "views/PickerService.h"
#include "views/SkyOverlay.h"

namespace halvora::app {
class MainViewModel;
}

namespace halvora::app::views {

// The layout width of an export: the picture's width up to 1600 units. Marks, labels and the
// signature keep their size in units, so a wider picture shows them larger in pixels.
double AnnotatedLayoutWidth(int pixelWidth);
// The picture at its own pixel size with the layer's marks over it (the viewer's zoom and pan
// left out) and, when there are marks, the signature in the bottom-right corner.
QImage RenderAnnotated(const QImage& picture, const SkyOverlayState& layer);

// Where a picture chosen in the save picker goes and in which format. A name ending in ".wcs"
// (any case) asks for the sky solution, one ending in ".png" a PNG; any other extension (".jpg",
// ".jpeg" or one the user typed) gives JPEG under the name as chosen. A name without an
// extension gets the chosen type's.
struct PictureTarget {
    QString Path;
    QByteArray Format;  // "jpg" or "png"; empty for the sky solution
    bool SkySolution = false;
};
PictureTarget PictureTargetFor(const QString& chosen, int typeIndex);


// The share card's suggested name: target and night, characters a file name cannot hold
// replaced, "night report" when both are empty; ".png" appended.
QString ShareFileName(const QString& target, const QString& night);

class PictureSaver : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("viewmodels/MainViewModel.h")
    QML_ELEMENT
    Q_PROPERTY(halvora::app::MainViewModel* viewModel MEMBER vm_ NOTIFY changed)
    Q_PROPERTY(QQuickWindow* window MEMBER window_ NOTIFY changed)

public:
    using QObject::QObject;
    void SetPickers(std::shared_ptr<PickerService> pickers) { pickers_ = std::move(pickers); }
    void SetClipboard(ClipboardService* clipboard) { clipboard_ = clipboard; }

    // The viewer page's Save menu: `page` holds the "HeroImage" picture and the "SkyLayer" marks.
    Q_INVOKABLE void savePicture(QQuickItem* page);
    Q_INVOKABLE void copyPicture(QQuickItem* page);
    Q_INVOKABLE void saveStack();
    // The same for a picture and its layer handed over directly.
    void SavePicture(const QImage& picture, const SkyOverlayState& layer);
    void CopyPicture(const QImage& picture, const SkyOverlayState& layer);

    // The pixel size the night report's share card, laid out at width × height, is grabbed at.
    Q_INVOKABLE static QSize CardGrabSize(double width, double height);

signals:
    void changed();

private:
    PickerService* Pickers();
    void Status(const QString& text, bool error);

    QPointer<MainViewModel> vm_;
    QPointer<QQuickWindow> window_;
    std::shared_ptr<PickerService> pickers_;
    ClipboardService* clipboard_ = &ClipboardService::System();
};

}  // namespace halvora::app::views
