/*
 * Stores warped float planes that arrive frame by frame and leave slab by slab, with the active
 * frames together. The constructor fixes the slab geometry and picks one storage tier, and the
 * later writes and reads branch on it. Unit turns a channel and slab into one index that serves
 * device_, host_ and files_ alike. Inside a unit, slot n begins at n times that slab's pixel
 * count, which writers and readers both rely on. Dispose releases whichever tier is in use and
 * also cleans up after a failed constructor.
 */
#include "gpu-engine/SlabScratchStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Identifier.h"
#include "core/RunFolder.h"
#include "core/Limits.h"
#include "gpu-engine/GpuErrors.h"

namespace halvora::engine::gpu {

namespace {

// Reads errno, so call it straight after the failing system call.
std::string SystemError(const std::string& what, const std::filesystem::path& path) {
    return "Could not " + what + " " + path.string() + " (" + std::strerror(errno) + ").";
}

}  // namespace

SlabScratchStore::SlabScratchStore(int32_t frameCapacity, int32_t channels, int32_t width, int32_t height,
                                   int32_t requestedRows, GpuDeviceContext* context, int64_t hostBudget,
                                   std::optional<int64_t> acceleratorBudget, std::filesystem::path scratchFolder)
    : capacity_(frameCapacity), active_(frameCapacity), channels_(channels), width_(width), height_(height) {
    if (height < 1) throw ArgumentError("The slab store needs a height of at least 1 row.");
    if (width < 1 || channels < 1 || frameCapacity < 0)
        throw ArgumentError("The slab store needs a width and channel count of at least 1.");
    // A request of 0 rows becomes 1, and one above the height gives a single slab. The count
    // rounds up: height 1000 with 300 rows gives (1000 + 299) / 300 = 4 slabs, the last with 100
    // rows. The sum is 64-bit because it can pass INT32_MAX.
    slabHeight_ = std::clamp(requestedRows, 1, height);
    slabCount_ = int32_t((int64_t(height) + slabHeight_ - 1) / slabHeight_);
    const std::optional<int64_t> total = core::CheckedProduct({frameCapacity, channels, width, height, 4});
    if (!total) throw OverflowError("The slab store of this run exceeds the 64-bit byte count.");
    int64_t budget = 0;
    if (context && context->IsHardwareGpu()) {
        if (acceleratorBudget) {
            budget = *acceleratorBudget;
        } else {
            // With 8 GiB of device memory this gives 4.4 GiB; 16 GiB gives 8.8 and is cut to the 8
            // GiB cap. The test against 9.2e18 precedes the cast because converting a double
            // beyond the int64_t range is undefined.
            const double share = 0.55 * double(context->MemoryBytes());
            budget = std::min<int64_t>(share >= 9.2e18 ? INT64_MAX : int64_t(share), kMaxAcceleratorBudget);
        }
    }
    const size_t units = size_t(channels) * size_t(slabCount_);
    try {
        if (*total <= budget) {
            try {
                device_.reserve(units);
                for (int32_t c = 0; c < channels; ++c)
                    for (int32_t s = 0; s < slabCount_; ++s)
                        device_.emplace_back(*context, size_t(capacity_) * SlabPixels(s));
                // Set only once every unit is allocated. A GpuRuntimeError partway empties
                // device_, and the host budget then decides between memory and files.
                tier_ = SlabTier::Accelerator;
                return;
            } catch (const GpuRuntimeError&) {
                device_.clear();  // short of device memory: fall back silently
            }
        }
        if (*total > hostBudget) {
            tier_ = SlabTier::Files;
            if (scratchFolder.empty()) scratchFolder = core::TemporaryRoot::Current();
            std::error_code ignored;  // a missing folder is reported by mkdir below
            std::filesystem::create_directories(scratchFolder, ignored);
            const std::filesystem::path folder = scratchFolder / ("Corvath-slabs-" + core::NewId12());
            // mkdir fails on a folder that already exists, and folder_ is set only after it
            // succeeds, so Dispose never deletes a folder this store did not create. Mode 0700
            // limits access to the owner.
            if (::mkdir(folder.c_str(), 0700) != 0) throw IoError(SystemError("create the folder", folder));
            folder_ = folder;
            files_.reserve(units);
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t s = 0; s < slabCount_; ++s) {
                    const std::filesystem::path file =
                        folder_ / ("c" + std::to_string(c) + "_slab" + std::to_string(s) + ".bin");
                    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                    if (fd < 0) throw IoError(SystemError("create", file));
                    // Stored at once so that Dispose closes it if a later open fails. The reserve
                    // above means this push cannot throw and lose the descriptor.
                    files_.push_back(fd);
#ifdef POSIX_FADV_RANDOM
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
#endif
                }
            return;
        }
        tier_ = SlabTier::Host;
        host_.reserve(units);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t s = 0; s < slabCount_; ++s) host_.emplace_back(size_t(capacity_) * SlabPixels(s));
    } catch (...) {
        Dispose();  // the destructor does not run for a failed constructor
        throw;
    }
}

SlabScratchStore::~SlabScratchStore() { Dispose(); }

std::string SlabScratchStore::StorageTierDescription() const {
    switch (tier_) {
        case SlabTier::Accelerator: return "GPU VRAM resident (zero PCIe copy)";
        case SlabTier::Files: return "NVMe scratch slabs";
        case SlabTier::Host: return "Host RAM slabs";
    }
    return "Host RAM slabs";
}

// Does not check the index: a slab past the end gives zero or negative rows, and SlabPixels would
// turn a negative count into a huge size_t. The methods here call Unit first or loop below
// slabCount_.
int32_t SlabScratchStore::SlabRows(int32_t slab) const {
    return std::min(height_ - slab * slabHeight_, slabHeight_);
}

// Follows the nesting of the constructor's loops, channel outside and slab inside: with 4 slabs,
// slab 2 of channel 1 is unit 1 * 4 + 2 = 6. Changing one order means changing the other.
size_t SlabScratchStore::Unit(int32_t channel, int32_t slab) const {
    if (channel < 0 || channel >= channels_ || slab < 0 || slab >= slabCount_)
        throw ArgumentOutOfRangeError("Slab " + std::to_string(slab) + " of channel " + std::to_string(channel) +
                                      " is outside the store.");
    return size_t(channel) * size_t(slabCount_) + size_t(slab);
}

void SlabScratchStore::CheckSlotChannel(int32_t slot, int32_t channel) const {
    if (slot < 0 || slot >= capacity_)
        throw ArgumentOutOfRangeError("Frame slot " + std::to_string(slot) + " is outside the store's " +
                                      std::to_string(capacity_) + " slots.");
    Unit(channel, 0);
}

// Limits how many frames ReadCoalescedSlab returns, counted from slot 0, so the frames to
// integrate must fill slots 0 to n - 1. Writes still accept any slot below the capacity.
void SlabScratchStore::SetActiveFrameCount(int32_t n) {
    if (n < 0 || n > capacity_)
        throw ArgumentOutOfRangeError("activeFrames: " + std::to_string(n) + " is outside 0.." +
                                      std::to_string(capacity_) + ".");
    active_ = n;
}

void SlabScratchStore::WriteAlignedFramePlaneFromGpu(GpuStream& stream, int32_t slot, int32_t channel,
                                                     const DeviceFloats& plane, std::vector<float>& hostScratch) {
    CheckSlotChannel(slot, channel);
    const size_t n = size_t(width_) * size_t(height_);
    if (tier_ == SlabTier::Accelerator) {
        if (plane.Length() < n) throw ArgumentOutOfRangeError("The plane is shorter than the frame.");
        for (int32_t s = 0; s < slabCount_; ++s) {
            const size_t p = SlabPixels(s);
            // The source steps by the full slab height, the target by this slab's own size. With
            // width 100, slab height 300 and a last slab of 100 rows, slot 2 of slab 3 goes from
            // plane offset 3 * 300 * 100 = 90,000 to unit offset 2 * 10,000 = 20,000.
            plane.CopyTo(stream, size_t(s) * size_t(slabHeight_) * size_t(width_), device_[Unit(channel, s)],
                         size_t(slot) * p, p);
        }
        return;
    }
    if (hostScratch.size() < n) hostScratch.resize(n);
    // A plane shorter than the frame is downloaded as far as it goes; WriteAlignedFramePlane then
    // rejects it by its length.
    plane.Download(stream, hostScratch.data(), std::min(n, plane.Length()));
    stream.Synchronize();
    WriteAlignedFramePlane(slot, channel, std::span<const float>(hostScratch.data(), std::min(n, plane.Length())));
}

void SlabScratchStore::WriteAlignedFramePlane(int32_t slot, int32_t channel, std::span<const float> plane) {
    CheckSlotChannel(slot, channel);
    // Checked before anything is written, so a short plane never leaves the slot half replaced.
    const size_t needed = size_t(width_) * size_t(height_);
    if (plane.size() < needed) {
        const size_t slab = plane.size() / (size_t(slabHeight_) * size_t(width_));
        throw ArgumentOutOfRangeError("The plane of " + std::to_string(plane.size()) + " values ends before slab " +
                                      std::to_string(slab) + ".");
    }
    for (int32_t s = 0; s < slabCount_; ++s) {
        const size_t p = SlabPixels(s);
        const size_t start = size_t(s) * size_t(slabHeight_) * size_t(width_);
        const size_t unit = Unit(channel, s);
        if (tier_ == SlabTier::Host) {
            std::copy_n(plane.data() + start, p, host_[unit].data() + size_t(slot) * p);
        } else if (tier_ == SlabTier::Files) {
            const char* src = reinterpret_cast<const char*>(plane.data() + start);
            const size_t bytes = p * sizeof(float);
            const off_t base = off_t(size_t(slot) * bytes);
            size_t done = 0;
            // pwrite may store fewer bytes than asked or be interrupted by a signal, so the loop
            // resumes from done until the slab is complete. The explicit offset means no file
            // position has to be kept.
            while (done < bytes) {
                const ssize_t w = ::pwrite(files_[unit], src + done, bytes - done, base + off_t(done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throw IoError(SystemError("write the scratch slab in", folder_));
                }
                done += size_t(w);
            }
        } else {
            throw NotSupportedError("Accelerator-resident slabs are written from the accelerator.");
        }
    }
}

DeviceFloats SlabScratchStore::GetVramSlabView(int32_t channel, int32_t slab, size_t length) {
    if (tier_ != SlabTier::Accelerator)
        throw NotSupportedError("Only accelerator-resident slabs can be viewed on the accelerator.");
    return device_[Unit(channel, slab)].View(length);
}

void SlabScratchStore::ReadCoalescedSlab(int32_t channel, int32_t slab, float* destination,
                                         size_t destinationLength) {
    const size_t unit = Unit(channel, slab);
    const size_t count = size_t(active_) * SlabPixels(slab);
    // INT32_MAX / 4 is 536,870,911 floats, the most a file-tier read may cover; the host tier has
    // no such limit.
    if (tier_ == SlabTier::Files && count > size_t(INT32_MAX) / sizeof(float))
        throw OverflowError("Slab " + std::to_string(slab) + " of channel " + std::to_string(channel) + " holds " +
                            std::to_string(count) + " values, more than one read's 32-bit byte count.");
    if (destinationLength < count)
        throw ArgumentError("The destination of " + std::to_string(destinationLength) + " floats is shorter than slab " +
                            std::to_string(slab) + " (" + std::to_string(count) + ").");
    if (tier_ == SlabTier::Host) {
        std::copy_n(host_[unit].data(), count, destination);
        return;
    }
    if (tier_ != SlabTier::Files) throw NotSupportedError("Accelerator-resident slabs are not read to the host.");
    char* dst = reinterpret_cast<char*>(destination);
    const size_t bytes = count * sizeof(float);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t r = ::pread(files_[unit], dst + done, bytes - done, off_t(done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw IoError(SystemError("read the scratch slab in", folder_));
        }
        // A file ends at the highest slot written so far, so this is reached when the last active
        // slots were never written. Gaps below a written slot read as zeros.
        if (r == 0)
            throw IoError("Unexpected EOF reading scratch slab " + std::to_string(slab) + " channel " +
                          std::to_string(channel));
        done += size_t(r);
    }
}

// Can run twice, because each container and folder_ is left empty. The files are closed before
// their folder is deleted. tier_ and the counts keep their values, so no read or write may follow.
void SlabScratchStore::Dispose() {
    device_.clear();
    host_.clear();
    for (int fd : files_) ::close(fd);
    files_.clear();
    if (!folder_.empty()) {
        std::error_code ignored;
        // Removal errors are dropped because this runs in the destructor and while a constructor's
        // exception is being handled.
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

}  // namespace halvora::engine::gpu
