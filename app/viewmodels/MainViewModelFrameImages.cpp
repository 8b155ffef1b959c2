// The frame inspector's side of the main view model: the one loader of the rows' pictures and the
// frame viewer around the selected frame.
#include <QCoreApplication>
#include <QThread>

#include "base/AppSettings.h"
#include "base/ScreeningProfile.h"
#include "screening/FrameImages.h"
#include "viewmodels/FrameViewer.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/ViewerTexts.h"

namespace halvora::app {

struct MainViewModel::Inspector {
    QMetaObject::Connection imagesChanged;
    std::unique_ptr<FrameViewer> viewer;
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
    inspector->viewer = std::make_unique<FrameViewer>(this);
    return inspector;
}

FrameViewer* MainViewModel::Viewer() const { return inspector_->viewer.get(); }

// A new scan empties the table: pictures of the old rows must not come back to it.
void MainViewModel::ClearImageCaches() { inspector_->viewer->ClearImageCaches(); }

std::optional<double> MainViewModel::DefaultOf(const QString& name) const {
    const ScreeningProfile* balanced = nullptr;
    for (const auto& profile : ScreeningProfile::BuiltIns())
        if (profile && profile->Name && *profile->Name == "Balanced") balanced = profile.get();
    return ViewerTexts::DefaultOf(name, balanced);
}

}  // namespace halvora::app
