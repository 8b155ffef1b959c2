#pragma once
// The background loader of the two small pictures every frame row shows: its thumbnail and its
// star profile. Rows ask when they are shown; the newest request is served first, the waiting
// queue and the live pictures are bounded, and the pictures reach the row on the UI thread.
//
// With session stretch on, every thumbnail of a session goes through the curve of the session's
// reference frame (one curve per reference, built once); in detail mode every thumbnail of a
// session shows the same window of the sky.
//
// Pictures are shared QImages (32-bit, opaque, 96 dpi) already passed through NightVision. The
// workers stop and are joined when the loader is destroyed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>

#include "core/Lazy.h"
#include "frames/FitsImage.h"
#include "frames/Stretch.h"
#include "screening/FrameRow.h"

namespace halvora::app {

struct SessionGroup;

class FrameImages : public QObject {
    Q_OBJECT

public:
    using RowPtr = std::shared_ptr<FrameRow>;
    // Session group → path of the session's reference frame.
    using StretchReferences = std::map<std::shared_ptr<SessionGroup>, std::string>;

    static constexpr int kQueueLimit = 160;
    static constexpr int kHeldThumbnails = 600;
    static constexpr int kHeldProfiles = 3000;
    static constexpr int kThumbnailWidth = 220;
    static constexpr int kDetailWidth = 220;
    static constexpr int kDetailHeight = 143;
    static constexpr int kProfileHalfSize = 10;
    static constexpr int kProfileEnlargement = 5;
    static constexpr int kProfileStars = 300;

    // Starts WorkerCount(processors) workers.
    explicit FrameImages(int processors, QObject* parent = nullptr);
    ~FrameImages() override;

    // processors / 4, clamped to 2..4.
    static int WorkerCount(int processors);
    int Workers() const { return int(workers_.size()); }

    // UI thread.
    void Request(const RowPtr& row);
    void SetStretchReferences(std::shared_ptr<const StretchReferences> map);
    void SetDetail(bool on);
    bool Detail() const { return detail_.load(std::memory_order_acquire); }
    void Clear();
    void EnsureWindow(const RowPtr& row);

    // Any thread: the cached automatic stretch of a reference frame (a failed read stays failed
    // until Clear).
    engine::Stretch::Curve CurveOf(const std::string& path);

    // The row's two pictures as the workers make them (any thread; never throws: a failure gives
    // none for what was not made).
    struct Pictures {
        QImage Thumbnail, Profile;
    };
    Pictures Load(const RowPtr& row, const std::optional<std::string>& referencePath, bool detail);

    // Opaque BGRA at 96 dpi, through NightVision.MapBgra.
    static QImage ToBitmap(const engine::PreviewImage& preview);

    // Inspection (UI thread, or under test).
    int Pending() const;
    bool IsQueued(const RowPtr& row) const;
    bool IsLoading(const RowPtr& row) const;
    int HeldThumbnails() const { return int(heldThumbnails_.Rows.size()); }
    int HeldProfiles() const { return int(heldProfiles_.Rows.size()); }
    bool HoldsThumbnail(const RowPtr& row) const { return heldThumbnails_.Where.contains(row); }
    int Generation() const;
    int StretchVersion() const { return stretchVersion_.load(std::memory_order_acquire); }

    // Tests: workers take no row while paused; `loadStarted` runs on the worker that just took a
    // row, before it reads the frame.
    void SetPaused(bool paused);
    void SetLoadStarted(std::function<void(const RowPtr&)> loadStarted) { loadStarted_ = std::move(loadStarted); }

signals:
    // A row's pictures changed (handed over, or released).
    void ImagesChanged(const halvora::app::FrameRow* row);

protected:
    bool event(QEvent* event) override;

private:
    friend struct FrameImagesTestAccess;
    struct Item {
        RowPtr Row;
        Pictures Made;
        int Generation = 0;
        int Version = 0;
        bool Done = false;
    };
    // A bounded list of rows, least recently loaded first.
    struct Held {
        std::list<RowPtr> Rows;
        std::unordered_map<RowPtr, std::list<RowPtr>::iterator> Where;
    };
    using Window = std::pair<int32_t, int32_t>;

    void Work(std::stop_token stop);
    void HandOver(Item& item);
    void Hold(Held& list, const RowPtr& row, int limit, const std::function<void(const RowPtr&)>& release);
    void Remove(Held& list, const RowPtr& row);
    void ReleaseProfile(const RowPtr& row);
    void ReleaseThumbnail(const RowPtr& row);
    std::optional<Window> StoredWindow(const RowPtr& row) const;
    std::shared_ptr<const StretchReferences> References() const;
    static std::shared_ptr<const void> WindowKey(const RowPtr& row);

    // The lock: the pending queue, the queued and loading sets, the generation.
    mutable std::mutex mutex_;
    std::list<RowPtr> pending_;
    std::unordered_map<RowPtr, std::list<RowPtr>::iterator> queued_;
    std::unordered_set<RowPtr> loading_;
    int generation_ = 0;

    // The wake-up signal (a counting semaphore that can be told to stop).
    std::mutex signalMutex_;
    std::condition_variable_any signal_;
    long signals_ = 0;
    bool paused_ = false;

    // Hand-overs the workers wait for.
    std::mutex handMutex_;
    std::condition_variable_any handed_;

    Held heldThumbnails_, heldProfiles_;

    mutable std::mutex referencesMutex_;
    std::shared_ptr<const StretchReferences> references_;
    std::mutex curvesMutex_;
    std::map<std::string, std::shared_ptr<engine::core::Lazy<engine::Stretch::Curve>>> curves_;
    mutable std::mutex windowsMutex_;
    std::map<std::shared_ptr<const void>, Window, std::owner_less<>> windows_;
    std::atomic<int> stretchVersion_{0};
    std::atomic<bool> detail_{false};
    std::function<void(const RowPtr&)> loadStarted_;

    std::vector<std::jthread> workers_;  // last: joined before the state above goes
};

}  // namespace halvora::app
