// Feeds arbitrary bytes to the star database reader: opening, then every look-up on whatever
// opened. The file comes from a download, so nothing but the reader's own errors may come out
// (no crash, no read outside the mapping, no sanitizer report).
#include <cmath>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "core/Error.h"
#include "solve/StarDatabase.h"

using halvora::engine::solve::StarDatabase;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An in-memory file: the reader maps a path, and the disk stays out of the loop.
    static const int fd = ::memfd_create("stardb-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    std::shared_ptr<const StarDatabase> db;
    try {
        db = StarDatabase::Open(path);
    } catch (const halvora::engine::Error&) {
        return 0;
    }
    db->VerifyChecksum();
    const uint32_t probes[] = {0, 1, 2, 0xFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
                               static_cast<uint32_t>(db->StarCount()), static_cast<uint32_t>(db->PatternCount())};
    volatile double sink = 0;
    for (uint32_t i : probes) {
        sink = sink + db->StarVector(i).X;
        const auto pattern = db->Pattern(i);
        for (int k = 0; k < 4; ++k) sink = sink + db->StarVector(pattern.Star(k)).Z;
        sink = sink + db->SlotAt(i).Tag;
    }
    std::vector<int> found;
    for (uint64_t key : {uint64_t{0}, uint64_t{0x91025919227A4468}, ~uint64_t{0}}) db->Candidates(key, found);
    for (int band = -1; band <= static_cast<int>(db->Bands().size()); ++band) {
        for (double radius : {0.0, 0.01, 0.3, 0.8, 4.0, -1.0, std::nan("")}) {
            found.clear();
            db->StarsInCone(band, found, 0.6, 0.0, 0.8, radius);
            db->StarsInCone(band, found, 0.0, 0.0, -1.0, radius);
        }
    }
    return 0;
}
