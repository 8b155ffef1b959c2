/*
 * Makes thumbnails and stacked star profiles for frame rows on worker threads and gives them to
 * the rows on the UI thread. Request queues a row and raises a signal count; a worker takes the
 * newest row, loads it, posts an event and waits until HandOver has run, so it has no more than
 * one finished result waiting. A changed generation makes HandOver drop a result, and a changed
 * stretch version makes it queue the row again. The queue, signals, references, curves and windows
 * have their own locks, while the held lists have none and belong to the UI thread.
 */
#include "screening/FrameImages.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>

#include "frames/FitsReader.h"
#include "frames/Preview.h"
#include "measure/Star.h"
#include "measure/StarProfile.h"
#include "screening/Sessions.h"
#include "shell/NightVision.h"

namespace halvora::app {

using engine::FitsReader;
using engine::Preview;
using engine::PreviewImage;
using engine::Stretch;

namespace {

// A hand-over travelling to the UI thread at low priority, behind input and painting.
class HandOverEvent : public QEvent {
public:
    // The function-local static registers the type once, even when several workers ask for it at
    // the same moment.
    static QEvent::Type Kind() {
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit HandOverEvent(std::function<void()> run) : QEvent(Kind()), Run(std::move(run)) {}
    std::function<void()> Run;
};

constexpr double kTarget = 0.1;
constexpr double kShadowClip = -2.8;
constexpr double kTrail = 0.15;

}  // namespace

FrameImages::FrameImages(int processors, QObject* parent) : QObject(parent) {
    const int count = WorkerCount(processors);
    workers_.reserve(size_t(count));
    for (int i = 0; i < count; ++i) workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
}

// Every worker is asked to stop before the first join, so they wind down together. Both waits in
// Work take the stop token; without it a worker waiting for its hand-over would hang, because this
// thread is blocked here and cannot run the event.
FrameImages::~FrameImages() {
    for (std::jthread& worker : workers_) worker.request_stop();
    workers_.clear();  // joins
}

// 4 processors give 2 workers, 12 give 3 and 32 give 4.
int FrameImages::WorkerCount(int processors) { return std::clamp(processors / 4, 2, 4); }

void FrameImages::Request(const RowPtr& row) {
    if (!row || row->HasError()) return;
    if (Detail()) EnsureWindow(row);
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        // A row being loaded is not queued a second time; HandOver queues it again itself if the
        // stretch has changed since.
        if (loading_.contains(row)) return;
        if (auto at = queued_.find(row); at != queued_.end()) {
            // Asking again moves the row to the back, where workers take from. splice keeps the
            // iterator stored in queued_ valid, and the row's earlier signal still counts, so no
            // new one is raised.
            pending_.splice(pending_.end(), pending_, at->second);
            return;
        }
        queued_.emplace(row, pending_.insert(pending_.end(), row));
        added = true;
        // Over the limit the longest-waiting row is dropped, and clearing its flag lets it ask
        // again later. Its signal stays behind, which is why Work must accept an empty queue.
        while (int(pending_.size()) > kQueueLimit) {
            RowPtr oldest = std::move(pending_.front());
            pending_.pop_front();
            queued_.erase(oldest);
            oldest->SetImagesRequested(false);
        }
    }
    // Signalled only after the row is in the queue and mutex_ is free, so a woken worker can find
    // it at once.
    if (added) {
        std::lock_guard lock(signalMutex_);
        ++signals_;
    }
    if (added) signal_.notify_one();
}

// Pausing only keeps workers from taking another row; a load already under way is finished and
// handed over.
void FrameImages::SetPaused(bool paused) {
    {
        std::lock_guard lock(signalMutex_);
        paused_ = paused;
    }
    signal_.notify_all();
}

void FrameImages::Work(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(signalMutex_);
            // The wait returns false only when a stop was requested and there is nothing to take,
            // so the thread ends here.
            if (!signal_.wait(lock, stop, [this] { return signals_ > 0 && !paused_; })) return;
            --signals_;
        }
        auto item = std::make_shared<Item>();
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) continue;  // moved or dropped rows leave spare signals
            // Newest first: the rows asked for last are served before older requests.
            item->Row = std::move(pending_.back());
            pending_.pop_back();
            queued_.erase(item->Row);
            loading_.insert(item->Row);
            // Read under the same lock that takes the row. Clear therefore either finds the row
            // still pending or raises the generation past this one, and no load slips between.
            item->Generation = generation_;
        }
        // Read before the detail switch and the references. A change after this point leaves an
        // older version on the item, so HandOver makes the row again; read afterwards, an old
        // stretch could pass as current.
        item->Version = stretchVersion_.load(std::memory_order_acquire);
        const bool detail = Detail();
        const auto references = References();
        std::optional<std::string> referencePath;
        if (auto group = item->Row->Session(); group && references) {
            if (auto at = references->find(group); at != references->end()) referencePath = at->second;
        }
        if (loadStarted_) loadStarted_(item->Row);
        item->Made = Load(item->Row, referencePath, detail);

        // The lambda shares ownership of the item, so it stays valid if this worker leaves on a
        // stop before the event runs.
        QCoreApplication::postEvent(this, new HandOverEvent([this, item] { HandOver(*item); }), Qt::LowEventPriority);
        std::unique_lock lock(handMutex_);
        if (!handed_.wait(lock, stop, [&] { return item->Done; })) return;
    }
}

// Runs on a worker and lets no exception out, since one escaping the thread function would end the
// program. A thumbnail finished before a failure is still returned.
FrameImages::Pictures FrameImages::Load(const RowPtr& row, const std::optional<std::string>& referencePath,
                                        bool detail) {
    Pictures made;
    try {
        const engine::FrameResult& result = row->Result();
        // A pooled array: a fresh one costs more to zero and fault in than the render itself, and
        // the pool's own bound keeps the arrays it holds between loads in check.
        engine::FitsImage image = FitsReader::Read(result.Path, true);
        std::optional<Stretch::Curve> curve;
        // When the frame is its own reference the curve stays unset and comes from the image
        // already read, which saves reading the file twice.
        if (referencePath && *referencePath != result.Path) curve = CurveOf(*referencePath);
        const std::vector<engine::StarMark> marks = engine::MarksOf(result.Stars);
        if (detail) {
            // The window stored for the session shows the same region in each of its frames;
            // without one the frame's own stars decide.
            std::optional<Window> window = StoredWindow(row);
            if (!window)
                window = Preview::DetailWindow(marks, image.Width, image.Height, kDetailWidth, kDetailHeight);
            if (!curve) curve = Preview::Curve(image, kThumbnailWidth, kTarget, kShadowClip, 1.0);
            made.Thumbnail =
                ToBitmap(Preview::Crop(image, window->first, window->second, kDetailWidth, kDetailHeight, *curve));
        } else {
            made.Thumbnail = ToBitmap(Preview::Render(image, {}, kThumbnailWidth, false, false,
                                                      curve ? &*curve : nullptr, kTrail, kTarget, kShadowClip));
        }
        if (!result.Stars.empty()) {
            auto [picture, used] =
                engine::StarProfile::Stack(image, result.Stars, kProfileHalfSize, kProfileEnlargement, kProfileStars);
            // When no star was usable the profile stays null, which HandOver takes as nothing to
            // hold.
            if (used > 0) made.Profile = ToBitmap(picture);
        }
        image.Release();
    } catch (...) {
        // A frame that cannot be read or drawn is handed over without what was not made.
    }
    return made;
}

void FrameImages::HandOver(Item& item) {
    const RowPtr row = item.Row;
    bool stale = false;
    {
        std::lock_guard lock(mutex_);
        // Must come before the Request below, which ignores rows still listed as loading.
        loading_.erase(row);
        stale = item.Generation != generation_;
    }
    if (!stale && item.Version != stretchVersion_.load(std::memory_order_acquire)) {
        row->SetImagesRequested(false);
        Request(row);
    } else if (!stale) {
        const bool hasProfile = !item.Made.Profile.isNull();
        // Marked as loaded even when the pictures are null, so an unreadable frame counts as done.
        row->SetImages(std::move(item.Made.Thumbnail), std::move(item.Made.Profile), true);
        Hold(heldThumbnails_, row, kHeldThumbnails, [this](const RowPtr& r) { ReleaseThumbnail(r); });
        if (hasProfile) Hold(heldProfiles_, row, kHeldProfiles, [this](const RowPtr& r) { ReleaseProfile(r); });
        emit ImagesChanged(row.get());
    }
    {
        // Done is set under the lock the worker waits with; otherwise the worker could test it,
        // miss the change and sleep through the notification. Emptying Made also frees the
        // pictures of a dropped result.
        std::lock_guard lock(handMutex_);
        item.Done = true;
        item.Made = {};
    }
    // The workers share one condition variable and each tests its own item, so waking just one
    // might wake the wrong one.
    handed_.notify_all();
}

bool FrameImages::event(QEvent* event) {
    if (event->type() == HandOverEvent::Kind()) {
        static_cast<HandOverEvent*>(event)->Run();
        return true;
    }
    return QObject::event(event);
}

// Keeps rows in order of last hold. Removing first moves a known row to the end instead of listing
// it twice. With a limit of 3 and a, b, c held, holding d releases a.
void FrameImages::Hold(Held& list, const RowPtr& row, int limit, const std::function<void(const RowPtr&)>& release) {
    Remove(list, row);
    list.Where.emplace(row, list.Rows.insert(list.Rows.end(), row));
    while (int(list.Rows.size()) > limit) {
        RowPtr oldest = std::move(list.Rows.front());
        list.Rows.pop_front();
        list.Where.erase(oldest);
        release(oldest);
    }
}

void FrameImages::Remove(Held& list, const RowPtr& row) {
    if (auto at = list.Where.find(row); at != list.Where.end()) {
        list.Rows.erase(at->second);
        list.Where.erase(at);
    }
}

void FrameImages::ReleaseThumbnail(const RowPtr& row) {
    row->ReleaseThumbnail();
    emit ImagesChanged(row.get());
}

void FrameImages::ReleaseProfile(const RowPtr& row) {
    if (row->Profile().isNull()) return;
    row->SetProfile({});
    row->SetImagesLoaded(false);
    emit ImagesChanged(row.get());
}

void FrameImages::SetStretchReferences(std::shared_ptr<const StretchReferences> map) {
    std::shared_ptr<const StretchReferences> old;
    {
        std::lock_guard lock(referencesMutex_);
        old = std::exchange(references_, std::move(map));
    }
    // Raised after the new map is in place, so a worker that reads the new version also finds the
    // new map.
    stretchVersion_.fetch_add(1, std::memory_order_acq_rel);
    const auto current = References();
    auto pathOf = [](const std::shared_ptr<const StretchReferences>& refs,
                     const std::shared_ptr<SessionGroup>& group) -> std::optional<std::string> {
        if (!refs || !group) return std::nullopt;
        auto at = refs->find(group);
        if (at == refs->end()) return std::nullopt;
        return at->second;
    };
    // A copy, because Remove takes entries out of the list during the loop.
    const std::vector<RowPtr> snapshot(heldThumbnails_.Rows.begin(), heldThumbnails_.Rows.end());
    for (const RowPtr& row : snapshot) {
        const auto group = row->Session();
        // Only rows whose session now has another reference path lose their thumbnail. Going from
        // no reference to one counts as a change; a new map with the same path does not.
        if (pathOf(old, group) == pathOf(current, group)) continue;
        Remove(heldThumbnails_, row);
        ReleaseThumbnail(row);
    }
}

std::shared_ptr<const FrameImages::StretchReferences> FrameImages::References() const {
    std::lock_guard lock(referencesMutex_);
    return references_;
}

void FrameImages::SetDetail(bool on) {
    if (Detail() == on) return;
    detail_.store(on, std::memory_order_release);
    stretchVersion_.fetch_add(1, std::memory_order_acq_rel);
    const std::vector<RowPtr> snapshot(heldThumbnails_.Rows.begin(), heldThumbnails_.Rows.end());
    // Emptied before the rows are released, so slots run by ImagesChanged do not meet a
    // half-cleared list. Profiles stay, as they do not depend on the detail switch.
    heldThumbnails_ = {};
    for (const RowPtr& row : snapshot) ReleaseThumbnail(row);
}

void FrameImages::Clear() {
    {
        std::lock_guard lock(mutex_);
        for (const RowPtr& row : pending_) row->SetImagesRequested(false);
        pending_.clear();
        queued_.clear();
        // Loads under way are not stopped; the higher generation makes HandOver discard their
        // results.
        ++generation_;
    }
    heldThumbnails_ = {};
    heldProfiles_ = {};
    {
        std::lock_guard lock(curvesMutex_);
        // A worker still using a curve holds its own reference to the entry, so emptying the map
        // does not take it away.
        curves_.clear();
    }
    std::lock_guard lock(windowsMutex_);
    windows_.clear();
}

// Frames of one session share a key and so a window; a row without a session is its own key.
std::shared_ptr<const void> FrameImages::WindowKey(const RowPtr& row) {
    if (auto group = row->Session()) return group;
    return row;
}

// Called from Request, before the row is queued, so that Load finds the window ready. If no frame
// has stars nothing is stored, and the next request tries again.
void FrameImages::EnsureWindow(const RowPtr& row) {
    const auto key = WindowKey(row);
    {
        std::lock_guard lock(windowsMutex_);
        if (windows_.contains(key)) return;
    }
    const FrameRow* chosen = nullptr;
    if (auto group = row->Session()) {
        for (const RowPtr& r : group->Frames) {
            if (!r || r->HasError() || r->Result().Stars.empty()) continue;
            // The frame with the most stars sets the window for the whole session; on a tie the
            // earlier one stays.
            if (!chosen || r->Result().NStars > chosen->Result().NStars) chosen = r.get();
        }
    } else if (!row->Result().Stars.empty()) {
        chosen = row.get();
    }
    if (!chosen) return;
    const engine::FrameResult& result = chosen->Result();
    const Window window = Preview::DetailWindow(engine::MarksOf(result.Stars), result.Width, result.Height,
                                                kDetailWidth, kDetailHeight);
    std::lock_guard lock(windowsMutex_);
    windows_.emplace(key, window);
}

std::optional<FrameImages::Window> FrameImages::StoredWindow(const RowPtr& row) const {
    const auto key = WindowKey(row);
    std::lock_guard lock(windowsMutex_);
    if (auto at = windows_.find(key); at != windows_.end()) return at->second;
    return std::nullopt;
}

Stretch::Curve FrameImages::CurveOf(const std::string& path) {
    std::shared_ptr<engine::core::Lazy<Stretch::Curve>> entry;
    {
        // The lock covers only finding or adding the entry. Reading the file happens in Get, after
        // it is released, so curves for other paths are not held up.
        std::lock_guard lock(curvesMutex_);
        auto& slot = curves_[path];
        if (!slot)
            slot = std::make_shared<engine::core::Lazy<Stretch::Curve>>([path] {
                engine::FitsImage image = FitsReader::Read(path, false);
                return Preview::Curve(image, kThumbnailWidth, kTarget, kShadowClip, 1.0);
            });
        entry = slot;
    }
    return entry->Get();
}

QImage FrameImages::ToBitmap(const PreviewImage& preview) {
    // The product is taken in size_t so that large sizes cannot overflow int, and a buffer shorter
    // than that gives a null image rather than a read past its end.
    if (preview.Width <= 0 || preview.Height <= 0 ||
        preview.Bgra.size() < size_t(preview.Width) * size_t(preview.Height) * 4)
        return {};
    std::vector<uint8_t> storage;
    const std::vector<uint8_t>& bytes = NightVision::MapBgra(preview.Bgra, storage);
    QImage image(preview.Width, preview.Height, QImage::Format_RGB32);
    const size_t rowBytes = size_t(preview.Width) * 4;
    // Copied line by line into QImage's own scan lines. Format_RGB32 expects the fourth byte to be
    // 0xFF, so bytes 3, 7, 11 and so on are overwritten.
    for (int y = 0; y < preview.Height; ++y) {
        uint8_t* line = image.scanLine(y);
        std::copy_n(bytes.data() + size_t(y) * rowBytes, rowBytes, line);
        for (size_t x = 3; x < rowBytes; x += 4) line[x] = 0xFF;
    }
    // 96 dots per inch divided by 0.0254 metres per inch is 3779.5, rounded up.
    constexpr int kDotsPerMetre = 3780;  // 96 dpi
    image.setDotsPerMeterX(kDotsPerMetre);
    image.setDotsPerMeterY(kDotsPerMetre);
    return image;
}

int FrameImages::Pending() const {
    std::lock_guard lock(mutex_);
    return int(pending_.size());
}

bool FrameImages::IsQueued(const RowPtr& row) const {
    std::lock_guard lock(mutex_);
    return queued_.contains(row);
}

bool FrameImages::IsLoading(const RowPtr& row) const {
    std::lock_guard lock(mutex_);
    return loading_.contains(row);
}

int FrameImages::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

// ---- the row's side ----

void FrameRow::RequestImages() {
    if (imagesRequested_ || !Images) return;
    // Gives null when no shared_ptr owns the row; the queue needs shared ownership, so nothing is
    // requested then.
    auto self = weak_from_this().lock();
    if (!self) return;
    // Set before the call, because Request may drop rows over its limit and clear their flags;
    // setting it afterwards could undo that.
    imagesRequested_ = true;
    Images->Request(self);
}

void FrameRow::SetImages(QImage thumbnail, QImage profile, bool loaded) {
    thumbnail_ = std::move(thumbnail);
    profile_ = std::move(profile);
    imagesLoaded_ = loaded;
}

void FrameRow::ReleaseThumbnail() {
    thumbnail_ = {};
    imagesLoaded_ = false;
    // Without this reset RequestImages would return early and the released picture could not be
    // asked for again.
    imagesRequested_ = false;
}

}  // namespace halvora::app
