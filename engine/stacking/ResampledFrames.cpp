#include "stacking/ResampledFrames.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/Identifier.h"
#include "core/RunFolder.h"

namespace halvora::engine::stacking {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kWriting = 0, kHeld = 1, kFailed = 2;

int64_t FreeBytes(const fs::path& folder) {
    std::error_code error;
    const fs::space_info info = fs::space(folder, error);
    if (error) return -1;
    return info.available > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(info.available);
}

}  // namespace

std::unique_ptr<ResampledFrames> ResampledFrames::Open(fs::path root, int32_t frames, int32_t planes, int64_t pixels,
                                                       FreeSpaceProbe freeSpace) {
    if (frames <= 0 || planes <= 0 || pixels <= 0) return nullptr;
    if (root.empty()) root = core::TemporaryRoot::Current();
    if (!freeSpace) freeSpace = FreeBytes;
    const int64_t bytes = int64_t(frames) * planes * pixels * int64_t(sizeof(float));
    if (bytes / frames / planes / int64_t(sizeof(float)) != pixels) return nullptr;  // overflow
    std::unique_ptr<ResampledFrames> store(new ResampledFrames());
    store->folder_ = root / ("Halvora-resampled-" + core::NewId12());
    std::error_code error;
    fs::create_directories(store->folder_, error);
    if (error) return nullptr;
    const int64_t free = freeSpace(store->folder_);
    if (free < 0 || free / 2 < bytes) {
        fs::remove_all(store->folder_, error);
        return nullptr;
    }
    const fs::path file = store->folder_ / "frames.f32";
    store->fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (store->fd_ < 0) return nullptr;  // the destructor removes the folder
    store->frames_ = frames;
    store->planes_ = planes;
    store->pixels_ = pixels;
    store->state_ = std::make_unique<std::atomic<uint8_t>[]>(size_t(frames));
    for (int32_t f = 0; f < frames; ++f) store->state_[size_t(f)].store(kWriting);
    return store;
}

ResampledFrames::~ResampledFrames() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);  // a folder that cannot go is left behind
}

int64_t ResampledFrames::Offset(int32_t frame, int32_t plane, int64_t first) const {
    return ((int64_t(frame) * planes_ + plane) * pixels_ + first) * int64_t(sizeof(float));
}

void ResampledFrames::Write(int32_t frame, int32_t plane, int64_t first, std::span<const float> values) {
    if (frame < 0 || frame >= frames_ || plane < 0 || plane >= planes_ || first < 0 ||
        first + int64_t(values.size()) > pixels_)
        return;
    if (state_[size_t(frame)].load() == kFailed) return;
    const auto* data = reinterpret_cast<const char*>(values.data());
    size_t size = values.size() * sizeof(float);
    int64_t at = Offset(frame, plane, first);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, data, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            state_[size_t(frame)].store(kFailed);
            return;
        }
        data += n;
        size -= size_t(n);
        at += n;
    }
}

void ResampledFrames::Finish(int32_t frame, bool complete) {
    if (frame < 0 || frame >= frames_) return;
    uint8_t expected = kWriting;
    state_[size_t(frame)].compare_exchange_strong(expected, complete ? kHeld : kFailed);
}

bool ResampledFrames::Holds(int32_t frame) const {
    return frame >= 0 && frame < frames_ && state_[size_t(frame)].load() == kHeld;
}

bool ResampledFrames::Read(int32_t frame, int32_t plane, int64_t first, std::span<float> values) const {
    if (!Holds(frame) || plane < 0 || plane >= planes_ || first < 0 || first + int64_t(values.size()) > pixels_)
        return false;
    auto* data = reinterpret_cast<char*>(values.data());
    size_t size = values.size() * sizeof(float);
    int64_t at = Offset(frame, plane, first);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, data, size, off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

}  // namespace halvora::engine::stacking
