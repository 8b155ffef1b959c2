// The frame inspector's side of the main view model: the one loader of the rows' pictures.
#include <QCoreApplication>
#include <QThread>

#include "base/AppSettings.h"
#include "viewmodels/FrameImages.h"
#include "viewmodels/MainViewModel.h"

namespace halvora::app {

struct MainViewModel::Inspector {
    QMetaObject::Connection imagesChanged;
    ~Inspector() { QObject::disconnect(imagesChanged); }
};

std::shared_ptr<MainViewModel::Inspector> MainViewModel::MakeInspector() {
    // One loader per process, made by the first view model and owned by the application object,
    // which joins its workers when it goes.
    if (!FrameRow::Images) {
        auto* images = new FrameImages(QThread::idealThreadCount(), QCoreApplication::instance());
        FrameRow::Images = images;
        QObject::connect(images, &QObject::destroyed, [] { FrameRow::Images = nullptr; });
    }
    auto inspector = std::make_shared<Inspector>();
    inspector->imagesChanged = connect(FrameRow::Images, &FrameImages::ImagesChanged, this,
                                       [this](const FrameRow* row) { rows_.ImagesChanged(row); });
    FrameRow::Images->SetDetail(AppSettings::Current().SheetDetail);
    return inspector;
}

}  // namespace halvora::app
