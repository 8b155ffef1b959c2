/*
 * Stores camera mosaics as flat 16-bit files and turns them back into float images. Write checks
 * the image and the free space, creates the folder on first need and streams an 8-byte head and
 * the samples through a bounded buffer; Read checks the head against the file size before it rents
 * memory. Write and Dispose share one lock, so the folder is not deleted under a write in progress
 * and no write starts after disposal. Read is static and uses only the path it is given.
 */
#include "engine/stacking/RawCache.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "core/Identifier.h"
#include "core/RunFolder.h"
#include "core/InputFile.h"
#include "core/Limits.h"
#include "frames/FrameBuffers.h"
#include "frames/raw/RawReader.h"

namespace halvora::engine::stacking {

namespace fs = std::filesystem;

namespace {

// Gives -1 when the volume cannot be queried, which fails the space check in Write even for an
// empty mosaic.
int64_t FreeBytes(const fs::path& folder) {
    std::error_code error;
    const fs::space_info info = fs::space(folder, error);
    if (error) return -1;
    return info.available > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(info.available);
}

uint16_t ToSample(float v) {
    // Truncation toward zero, then the low 16 bits; camera raw samples are whole numbers 0–65535.
    if (!std::isfinite(v)) return 0;
    const double t = std::trunc(double(v));
    // Converting a double outside the int64_t range is undefined, so such values become 0 first.
    // Values that pass wrap around: 70000.9 becomes 70000 and is stored as 4464, and -1 is stored
    // as 65535.
    if (t >= 9.2e18 || t <= -9.2e18) return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(t) & 0xFFFF);
}

// Low byte first whatever the machine's byte order; GetInt32 is the exact inverse.
void PutInt32(unsigned char* out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t GetInt32(const unsigned char* in) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(in[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Writes all bytes; false on any failure.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
    // write may take only part of the data, so the loop goes on from where it stopped; a signal
    // before the first byte just means trying again.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

RawCache::RawCache(fs::path root, FreeSpaceProbe freeSpace) : freeSpace_(std::move(freeSpace)) {
    if (root.empty()) root = core::TemporaryRoot::Current();
    folder_ = root / ("Halvora-stack-" + core::NewId12());
    if (!freeSpace_) freeSpace_ = FreeBytes;
}

RawCache::~RawCache() { Dispose(); }

std::unique_ptr<RawCache> RawCache::For(std::span<const fs::path> framePaths, fs::path root, FreeSpaceProbe freeSpace) {
    for (const fs::path& p : framePaths)
        if (raw::RawReader::IsRaw(p)) return std::make_unique<RawCache>(std::move(root), std::move(freeSpace));
    return nullptr;
}

std::optional<fs::path> RawCache::Write(int32_t index, const FitsImage& image) {
    if (!image.RawMosaic || image.RawWidth <= 0) return std::nullopt;
    const std::vector<float>& mosaic = *image.RawMosaic;
    // The size is checked before it is narrowed to the int32_t that goes into the file head.
    if (mosaic.size() > size_t(core::kMaxArrayElements) || index < 0) return std::nullopt;
    const auto count = static_cast<int32_t>(mosaic.size());
    // Held until the file is closed, so frames are written one at a time and Dispose waits for the
    // current one.
    std::lock_guard guard(lock_);
    if (disposed_) return std::nullopt;
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) return std::nullopt;
    const int64_t free = freeSpace_(folder_);
    // Asks for four times what will be written: 1,000,000 samples need 8,000,000 free bytes for a
    // file of 2,000,008.
    if (free < kBytesPerSampleNeeded * int64_t(count)) return std::nullopt;
    if (!claim_) claim_ = std::make_unique<core::ScratchClaim>(folder_);

    const fs::path file = folder_ / (std::to_string(index) + ".raw16");
    const int fd = core::CreateExclusive(file, O_WRONLY, 0600);
    if (fd < 0) return std::nullopt;
    bool ok = true;
    unsigned char head[8];
    PutInt32(head, image.RawWidth);
    PutInt32(head + 4, count);
    ok = WriteAll(fd, head, sizeof head);
    std::vector<unsigned char> chunk;
    for (size_t start = 0; ok && start < mosaic.size(); start += kChunkSamples) {
        const size_t n = std::min(kChunkSamples, mosaic.size() - start);
        chunk.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const uint16_t s = ToSample(mosaic[start + i]);
            chunk[2 * i] = static_cast<unsigned char>(s);
            chunk[2 * i + 1] = static_cast<unsigned char>(s >> 8);
        }
        ok = WriteAll(fd, chunk.data(), chunk.size());
    }
    // close can be the first call to report a failed write, so its result counts too.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        // A short write (disk full) must not leave a file that looks usable.
        fs::remove(file, error);
        return std::nullopt;
    }
    return file;
}

RawCache::CachedFrame RawCache::Read(const fs::path& path, const HeaderMap& header) {
    core::InputFile file(path);
    unsigned char head[8];
    if (file.Read(head, sizeof head) != sizeof head) throw InvalidDataError("The raw frame cache file is damaged.");
    const int32_t width = GetInt32(head), count = GetInt32(head + 4);
    // The width test comes first because it guards the division. The size must match exactly:
    // width 6000 and count 24,000,000 call for 48,000,008 bytes, so a cut-off file is refused
    // before a buffer is rented.
    if (width <= 0 || count <= 0 || count % width != 0 || file.Size() != 8 + 2 * int64_t(count))
        throw InvalidDataError("The raw frame cache file is damaged.");
    std::vector<float> samples = FrameBuffers::Rent(count);
    std::vector<unsigned char> chunk;
    for (size_t start = 0; start < size_t(count); start += kChunkSamples) {
        const size_t n = std::min(kChunkSamples, size_t(count) - start);
        chunk.resize(2 * n);
        if (file.Read(chunk.data(), chunk.size()) != chunk.size()) {
            FrameBuffers::Return(std::move(samples));
            throw InvalidDataError("The raw frame cache file is damaged.");
        }
        for (size_t i = 0; i < n; ++i) samples[start + i] = float(uint16_t(chunk[2 * i] | (chunk[2 * i + 1] << 8)));
    }
    CachedFrame result;
    result.Image.Header = header;
    result.Image.RawWidth = width;
    result.Image.RawMosaic = std::move(samples);
    // The image is half the mosaic in each direction: 6000 samples across and 24,000,000 in all
    // make 4000 rows, hence 3000 by 2000. An odd last row or column is not counted.
    result.Width = width / 2;
    result.Height = count / width / 2;
    result.Image.Width = result.Width;
    result.Image.Height = result.Height;
    // Gives the rented mosaic back to the pool; the reset makes a second call do nothing.
    result.Image.ReleaseAction = [](FitsImage& owner) {
        if (owner.RawMosaic) {
            FrameBuffers::Return(std::move(*owner.RawMosaic));
            owner.RawMosaic.reset();
        }
    };
    return result;
}

void RawCache::Dispose() noexcept {
    std::lock_guard guard(lock_);
    // Set under the lock before the folder goes, since a later Write would otherwise create it
    // again. The claim is kept until the object itself is destroyed.
    disposed_ = true;
    std::error_code error;
    if (fs::exists(folder_, error)) fs::remove_all(folder_, error);  // left behind silently on failure
}

}  // namespace halvora::engine::stacking
