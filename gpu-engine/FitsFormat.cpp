/*
 * Reads FITS headers and raw payload ranges through a descriptor that each call opens and closes
 * for itself. ParseHeaderFast walks the header block by block; a value card passes through
 * ExtractValueString, then ParseCardValue for the typed fields, then into the header map, and the
 * END card fixes the data offset and the colour layout. That offset is where a caller starts its
 * reads with ReadRawPayloadBytes. Failures surface as exceptions, so a returned record comes from
 * a header that reached END.
 */
#include "gpu-engine/FitsFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Error.h"
#include "core/Invariant.h"
#include "core/Limits.h"
#include "core/Text.h"

namespace halvora::engine::gpu {

int64_t FitsMetadata::TotalPixels() const {
    const int64_t depth = Naxis3 <= 1 ? 1 : Naxis3;
    const std::optional<int64_t> total = core::CheckedProduct({Width, Height, depth});
    return total ? *total : -1;
}

namespace {

// A read-only descriptor closed on every path.
class Fd {
public:
    explicit Fd(const std::filesystem::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            throw IoError("Could not open " + path.string() + " (" + std::strerror(errno) + ").");
#ifdef POSIX_FADV_SEQUENTIAL
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor number a second time, possibly after the system had
    // reused it for another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Positioned read that retries short reads and interruptions; returns the bytes read (fewer
    // only at the end of the file).
    size_t ReadAt(void* buffer, size_t size, int64_t offset, const std::filesystem::path& path) {
        size_t done = 0;
        while (done < size) {
            // Both the target address and the file position advance by what has already arrived:
            // if 2000 of 2880 bytes come first, the next call asks for 880 at offset + 2000. An
            // interrupted call leaves the count as it was.
            const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done, off_t(offset + int64_t(done)));
            if (n < 0) {
                if (errno == EINTR) continue;
                throw IoError("Could not read " + path.string() + " (" + std::strerror(errno) + ").");
            }
            if (n == 0) break;
            done += size_t(n);
        }
        return done;
    }

private:
    int fd_ = -1;
};

// A value that does not parse leaves the field as it was, so the record's defaults survive a
// malformed card. When a keyword repeats, the last usable value wins.
void ParseCardValue(FitsMetadata& meta, const std::string& keyword, const std::string& value) {
    if (keyword == "BITPIX") {
        if (auto v = core::ParseInt32(value)) meta.Bitpix = *v;
    } else if (keyword == "NAXIS") {
        if (auto v = core::ParseInt32(value)) meta.Naxis = *v;
    } else if (keyword == "NAXIS1") {
        if (auto v = core::ParseInt32(value)) meta.Width = *v;
    } else if (keyword == "NAXIS2") {
        if (auto v = core::ParseInt32(value)) meta.Height = *v;
    } else if (keyword == "NAXIS3") {
        // Zero, one and negative counts all become 1, because IsMosaic compares the plane count
        // with exactly 1.
        if (auto v = core::ParseInt32(value)) meta.Naxis3 = *v < 2 ? 1 : *v;
    } else if (keyword == "BSCALE") {
        if (auto v = core::ParseDouble(value)) meta.Bscale = float(*v);
    } else if (keyword == "BZERO") {
        if (auto v = core::ParseDouble(value)) meta.Bzero = float(*v);
    } else if (keyword == "EXPTIME" || keyword == "EXPOSURE" || keyword == "LIVETIME") {
        // The three keywords share one field, so the last positive one in card order decides. Zero
        // or negative times are ignored, which keeps the exposure above zero.
        if (auto v = core::ParseDouble(value); v && *v > 0) meta.Exposure = *v;
    } else if (keyword == "SATURATE") {
        if (auto v = core::ParseDouble(value); v && *v > 0) {
            meta.Saturate = *v;
            meta.HasSaturate = true;
        }
    }
}

}  // namespace

namespace FitsFormat {

std::string ExtractValueString(std::string_view field) {
    size_t start = 0;
    while (start < field.size() && core::IsWhiteSpace(field[start])) ++start;
    std::string_view rest = field.substr(start);
    if (rest.empty()) return {};
    // Inside quotes a slash is data, so quoted text is handled before the comment slash is looked
    // for: 'a/b' / note yields a/b. Without a closing quote the rest of the field is taken.
    if (rest.front() == '\'') {
        rest.remove_prefix(1);
        const size_t close = rest.find('\'');
        if (close != std::string_view::npos) rest = rest.substr(0, close);
        return std::string(core::Trim(rest));
    }
    const size_t slash = rest.find('/');
    if (slash != std::string_view::npos) rest = rest.substr(0, slash);
    return std::string(core::Trim(rest));
}

FitsMetadata ParseHeaderFast(const std::filesystem::path& path) {
    Fd file(path);
    FitsMetadata meta;
    meta.Path = path.string();
    char block[2880];
    for (int64_t blocks = 0;; ++blocks) {
        if (blocks >= kMaxHeaderBlocks)
            throw InvalidDataError("FITS header of " + path.string() + " has no END card within " +
                                   std::to_string(kMaxHeaderBlocks) + " blocks.");
        if (file.ReadAt(block, sizeof block, blocks * 2880, path) < sizeof block)
            throw InvalidDataError("Unexpected EOF while parsing FITS header: " + path.string());
        for (int card = 0; card < 36; ++card) {
            const char* c = block + card * 80;
            const std::string keyword(core::Trim(std::string_view(c, 8)));
            if (keyword == "END") {
                // Data begins at the block after the one holding END: with END in the third block,
                // blocks is 2 and the offset is 3 * 2880 = 8640.
                meta.DataOffset = (blocks + 1) * 2880;
                // The layout depends on several cards that may come in any order, so it is worked
                // out only once all of them are in the map.
                meta.Layout = BayerLayout::From(meta.Header);
                return meta;
            }
            if (keyword.empty() || keyword == "COMMENT" || keyword == "HISTORY") continue;
            // Only an equals sign and a space in these two columns mark a card that carries a
            // value.
            if (c[8] != '=' || c[9] != ' ') continue;
            std::string value = ExtractValueString(std::string_view(c + 10, 70));
            ParseCardValue(meta, keyword, value);
            meta.Header.Set(keyword, std::move(value));
        }
    }
}

void ReadRawPayloadBytes(const std::filesystem::path& path, int64_t offset, std::span<uint8_t> destination,
                         int64_t count) {
    // The sign test comes first, since a negative count cast to unsigned would turn into a huge
    // number.
    if (offset < 0 || count < 0 || uint64_t(count) > destination.size())
        throw ArgumentError("A payload read of " + std::to_string(count) + " bytes at offset " +
                            std::to_string(offset) + " does not fit its buffer of " +
                            std::to_string(destination.size()) + " bytes.");
    Fd file(path);
    const size_t got = file.ReadAt(destination.data(), size_t(count), offset, path);
    if (int64_t(got) < count)
        throw IoError("Unexpected EOF reading FITS payload from " + path.string() + " at offset " +
                      std::to_string(offset + int64_t(got)));
}

}  // namespace FitsFormat

}  // namespace halvora::engine::gpu
