#include "app/workflows/WorkflowStates.h"

#include <QImage>
#include <QLocale>

#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "shell/NightVision.h"

namespace halvora::app::WorkflowStates {

using namespace engine::workflow;

namespace {

QColor MappedStateColour(uint32_t rgb) { return NightVision::Map(QColor::fromRgb(QRgb(0xFF000000u | rgb))); }

// The pixels a bitmap shows, kept alive by the image that points at them.
struct Held {
    std::shared_ptr<const engine::PreviewImage> Preview;
    std::vector<uint8_t> Mapped;
};

}  // namespace

StateLook StateOf(const Workflow& workflow, const WorkNode& step) {
    const NodeState state = step.State;
    if (state == NodeState::Running) return {QStringLiteral("Running…"), MappedStateColour(0xE3B341)};
    if (state == NodeState::Failed) return {QStringLiteral("Failed"), MappedStateColour(0xF85149)};
    if (step.Optional && !step.Enabled) return {QStringLiteral("Off"), MappedStateColour(0x8B949E)};
    const bool fresh = workflow.IsFresh(step);
    if (!fresh && step.Outputs) return {QStringLiteral("Out of date"), MappedStateColour(0xE3B341)};
    if (!fresh) return {QStringLiteral("Not run"), MappedStateColour(0x8B949E)};
    if (state == NodeState::Skipped) return {QStringLiteral("Off"), MappedStateColour(0x3FB950)};
    return {DoneText(step.Seconds), MappedStateColour(0x3FB950)};
}

QString DoneText(double seconds) {
    const double rounded = std::round(seconds * 10) / 10;  // "0.#"
    return QStringLiteral("Done · ") + QLocale().toString(rounded, 'f', rounded == std::floor(rounded) ? 0 : 1) +
           QStringLiteral(" s");
}

Bitmap BitmapOf(std::shared_ptr<const engine::PreviewImage> preview) {
    if (!preview || preview->Width <= 0 || preview->Height <= 0) return {};
    const size_t row = size_t(preview->Width) * 4;
    if (preview->Bgra.size() < row * size_t(preview->Height)) return {};
    auto* held = new Held{std::move(preview), {}};
    const std::vector<uint8_t>& bytes = NightVision::MapBgra(held->Preview->Bgra, held->Mapped);
    QImage image(bytes.data(), held->Preview->Width, held->Preview->Height, qsizetype(row), QImage::Format_RGB32,
                 [](void* info) { delete static_cast<Held*>(info); }, held);
    if (image.isNull()) {
        delete held;
        throw std::bad_alloc();
    }
    image.setDotsPerMeterX(3780);  // 96 dots per inch
    image.setDotsPerMeterY(3780);
    return Bitmap(std::move(image));
}

Bitmap ThumbnailOf(const WorkNode& step) {
    if (!step.Outputs || step.Outputs->Empty()) return {};
    const PictureRef* main = step.Outputs->Find("main");
    const PictureRef picture = main ? *main : step.Outputs->begin()->second;
    if (!picture || !picture->Thumbnail) return {};
    // One bitmap per picture, kept while the picture lives.
    static std::mutex lock;
    static std::map<const WorkPicture*, std::pair<std::weak_ptr<WorkPicture>, Bitmap>> cache;
    std::lock_guard guard(lock);
    for (auto it = cache.begin(); it != cache.end();)
        it = it->second.first.expired() ? cache.erase(it) : std::next(it);
    if (const auto found = cache.find(picture.get()); found != cache.end()) return found->second.second;
    // A thumbnail is small: the bitmap keeps a copy, so it does not keep the picture alive.
    Bitmap bitmap = BitmapOf(std::make_shared<const engine::PreviewImage>(*picture->Thumbnail));
    cache.emplace(picture.get(), std::make_pair(std::weak_ptr<WorkPicture>(picture), bitmap));
    return bitmap;
}

}  // namespace halvora::app::WorkflowStates
