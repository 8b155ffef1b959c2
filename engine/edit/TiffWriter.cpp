/*
 * Builds TIFF files by hand: an 8-byte header, the samples as one strip, then a directory whose
 * place is known up front from the picture's size. The 16-bit paths, Write and WriteAsMade, go
 * through SampleFile, which counts bytes so that its Commit accepts exactly the promised amount.
 * WriteFloat lays out its own rows, since it has to scale, flip and convert the samples. Both
 * formats share the size check and the header and directory builders, and both finish with
 * AtomicFile's Commit, which an exception earlier on skips.
 */
#include "engine/edit/TiffWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/AtomicFile.h"
#include "core/Error.h"

namespace halvora::engine::edit {
namespace {

// Upper bound on the bytes handed to the file per write from Append. It must stay even: the
// byte-swapping loop there adds two bytes per sample and writes out only when the buffer is
// exactly full.
constexpr size_t kBufferBytes = 1 << 20;

void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One 12-byte directory entry. A single short sits in the first two bytes of the 4-byte value
// field, with zeros after it. Three shorts need 6 bytes and do not fit, so value is then the file
// offset where they are stored.
void Entry(std::string& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(out, tag);
    Put16(out, type);
    Put32(out, count);
    if (type == 3 && count == 1) {
        Put16(out, static_cast<uint16_t>(value));
        Put16(out, 0);
    } else {
        Put32(out, value);
    }
}

constexpr uint16_t kShort = 3, kLong = 4;

std::string Header(uint32_t directoryOffset) {
    std::string out = "II";
    Put16(out, 42);
    Put32(out, directoryOffset);
    return out;
}

// The directory with or without SampleFormat, and the trailing per-channel values.
std::string Directory(uint32_t offset, int32_t width, int32_t height, int32_t channels, uint16_t bits,
                      std::optional<uint16_t> sampleFormat, uint32_t dataBytes) {
    // The entry count fixes where the trailing values land. With 11 entries, size is 2 + 132 + 4 =
    // 138, so for RGB the bit depths start at offset + 138 and the sample formats 6 bytes later,
    // at offset + 144. Adding an entry means changing count too.
    const uint16_t count = sampleFormat ? 11 : 10;
    const uint32_t size = 2 + 12u * count + 4;
    const bool rgb = channels == 3;
    std::string out;
    Put16(out, count);
    // TIFF wants the entries in ascending tag order, so a new one has to go in at its sorted
    // place.
    Entry(out, 256, kLong, 1, static_cast<uint32_t>(width));
    Entry(out, 257, kLong, 1, static_cast<uint32_t>(height));
    Entry(out, 258, kShort, static_cast<uint32_t>(channels), rgb ? offset + size : bits);
    Entry(out, 259, kShort, 1, 1);
    Entry(out, 262, kShort, 1, rgb ? 2 : 1);
    // The strip begins right after the 8-byte header; with a single strip, the rows per strip
    // below equal the height.
    Entry(out, 273, kLong, 1, 8);
    Entry(out, 277, kShort, 1, static_cast<uint32_t>(channels));
    Entry(out, 278, kLong, 1, static_cast<uint32_t>(height));
    Entry(out, 279, kLong, 1, dataBytes);
    Entry(out, 284, kShort, 1, 1);
    if (sampleFormat) Entry(out, 339, kShort, static_cast<uint32_t>(channels), rgb ? offset + size + 6 : *sampleFormat);
    // A next-directory offset of zero ends the chain: one picture per file.
    Put32(out, 0);
    // The order must match the offsets given above: bit depths first, then sample formats. For
    // grey, both values already sit inside their entries.
    if (rgb) {
        for (int i = 0; i < 3; ++i) Put16(out, bits);
        if (sampleFormat)
            for (int i = 0; i < 3; ++i) Put16(out, *sampleFormat);
    }
    return out;
}

uint64_t CheckedDataBytes(int32_t width, int32_t height, int32_t channels, int32_t bytesPerSample) {
    if (width <= 0 || height <= 0) throw ArgumentError("A TIFF picture needs a positive width and height.");
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                           static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytesPerSample);
    // The limit leaves 4096 bytes of the 32-bit offset range for the header and directory, so the
    // directory's offset and those of its trailing values still fit a uint32_t.
    if (bytes > TiffWriter::kMaxDataBytes) throw IoError("The picture is too big for a TIFF file.");
    return bytes;
}

// A 16-bit file written front to back: the header, the samples in order, the directory.
class SampleFile {
public:
    SampleFile(const std::filesystem::path& path, int32_t width, int32_t height, int32_t channels)
        : width_(width), height_(height), channels_(channels == 3 ? 3 : 1),
          dataBytes_(CheckedDataBytes(width, height, channels_, 2)), file_(path) {
        file_.Write(Header(DirectoryOffset()));
    }

    uint64_t DataBytes() const { return dataBytes_; }
    uint64_t Written() const { return written_; }
    void StartFlush() { file_.StartFlush(); }
    void SyncSoFar() { file_.SyncSoFar(); }

    void Append(const uint16_t* samples, size_t count) {
        const uint64_t bytes = static_cast<uint64_t>(count) * 2;
        // written_ stays at or below dataBytes_, so this subtraction cannot wrap.
        if (bytes > dataBytes_ - written_) throw ArgumentError("The picture has more samples than its size holds.");
        written_ += bytes;
        if constexpr (std::endian::native == std::endian::little) {
            // The samples are already in file order: written straight from the picture.
            const auto* from = reinterpret_cast<const uint8_t*>(samples);
            for (uint64_t at = 0; at < bytes; at += kBufferBytes)
                file_.Write(from + at, static_cast<size_t>(std::min<uint64_t>(kBufferBytes, bytes - at)));
            return;
        }
        // On a big-endian host the samples go through a buffer, low byte first, to match the II
        // mark in the header.
        std::vector<uint8_t> buffer(kBufferBytes);
        size_t filled = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint16_t v = samples[i];
            buffer[filled++] = static_cast<uint8_t>(v & 0xff);
            buffer[filled++] = static_cast<uint8_t>(v >> 8);
            if (filled == buffer.size()) {
                file_.Write(buffer.data(), filled);
                filled = 0;
            }
        }
        if (filled > 0) file_.Write(buffer.data(), filled);
    }

    void Commit() {
        // The header already points to where the directory belongs, so one sample too few would
        // put the directory in the wrong place.
        if (written_ != dataBytes_) throw ArgumentError("The picture has fewer samples than its size needs.");
        file_.Write(Directory(DirectoryOffset(), width_, height_, channels_, 16, std::nullopt,
                              static_cast<uint32_t>(dataBytes_)));
        file_.Commit();
    }

private:
    uint32_t DirectoryOffset() const { return static_cast<uint32_t>(8 + dataBytes_); }

    // Declaration order matters: dataBytes_ is computed from channels_ and before file_ is
    // constructed, so a refused size throws before an AtomicFile is made.
    int32_t width_, height_, channels_;
    uint64_t dataBytes_;
    uint64_t written_ = 0;
    core::AtomicFile file_;
};

}  // namespace

void TiffWriter::Write(const std::filesystem::path& path, const stacking::StretchedImage& image) {
    const int32_t channels = image.Channels == 3 ? 3 : 1;
    const uint64_t dataBytes = CheckedDataBytes(image.Width, image.Height, channels, 2);
    // Checked before the file is begun. Surplus samples are accepted and left out.
    if (image.Samples.size() * 2 < dataBytes) {
        throw ArgumentError("The picture has fewer samples than its size needs.");
    }
    SampleFile file(path, image.Width, image.Height, channels);
    file.Append(image.Samples.data(), static_cast<size_t>(dataBytes / 2));
    file.Commit();
}

stacking::StretchedImage TiffWriter::WriteAsMade(
    const std::filesystem::path& path, int32_t width, int32_t height, int32_t channels,
    const std::function<stacking::StretchedImage(const RowsReady&)>& make) {
    constexpr uint64_t kFlushBytes = uint64_t(16) << 20;
    SampleFile file(path, width, height, channels);
    const size_t rowSamples = static_cast<size_t>(width) * static_cast<size_t>(channels == 3 ? 3 : 1);
    int32_t written = 0;
    uint64_t flushed = 0;
    // Once every row is in, their sync runs on a thread of its own while the maker finishes; it
    // uses the file alone, never the rows, and ends before the file does.
    std::exception_ptr syncError;
    // Destroying a joinable std::thread ends the program, so this joins even when make throws. It
    // is declared after syncError and file because the thread uses both, and locals are destroyed
    // in reverse order.
    struct Joined {
        std::thread Thread;
        ~Joined() {
            if (Thread.joinable()) Thread.join();
        }
    } syncer;
    // samples points to the start of the whole picture and rows is a running total. With 100 RGB
    // pixels per row, reports of 10 and then 25 rows append 15 rows from sample 10 * 300 = 3000. A
    // repeated or smaller total does nothing, and one past the height is cut to it.
    stacking::StretchedImage image = make([&](const uint16_t* samples, int32_t rows) {
        rows = std::min(rows, height);
        if (rows <= written) return;
        file.Append(samples + static_cast<size_t>(written) * rowSamples, static_cast<size_t>(rows - written) * rowSamples);
        written = rows;
        // The disk takes the rows while the rest render, leaving Commit's sync little to wait for.
        if (written == height) {
            // Reached at most once: with written at the full height, later reports return early,
            // so no append runs beside the sync.
            syncer.Thread = std::thread([&] {
                try {
                    file.SyncSoFar();
                } catch (...) {
                    // An exception leaving the thread's function would end the program, so it is
                    // kept here and rethrown on the calling thread.
                    syncError = std::current_exception();
                }
            });
        } else if (file.Written() - flushed >= kFlushBytes) {
            file.StartFlush();
            flushed = file.Written();
        }
    });
    // Joining first means that syncError is complete when read and that the file is back in one
    // thread's hands for the append and Commit below.
    if (syncer.Thread.joinable()) syncer.Thread.join();
    if (syncError) std::rethrow_exception(syncError);
    if (image.Width != width || image.Height != height || (image.Channels == 3) != (channels == 3))
        throw ArgumentError("The picture made is not the size the file was begun with.");
    if (written < height) {
        // Rows the maker never reported.
        const size_t done = static_cast<size_t>(written) * rowSamples;
        // If no row was reported, done is 0 and the whole picture is written here.
        if (image.Samples.size() * 2 < file.DataBytes()) throw ArgumentError("The picture has fewer samples than its size needs.");
        file.Append(image.Samples.data() + done, static_cast<size_t>(file.DataBytes() / 2) - done);
    }
    file.Commit();
    return image;
}

void TiffWriter::WriteFloat(const std::filesystem::path& path, const LayerPlanes& planes, int32_t width,
                            int32_t height) {
    if (planes.empty()) throw ArgumentError("A TIFF picture needs at least one plane.");
    const int32_t channels = planes.size() == 3 ? 3 : 1;
    const uint64_t dataBytes = CheckedDataBytes(width, height, channels, 4);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (int32_t c = 0; c < channels; ++c) {
        if (!planes[c] || planes[c]->size() < pixels) throw ArgumentError("The planes are not all the picture's size.");
    }
    double peak = 0;
    for (int32_t c = 0; c < channels; ++c) {
        for (float v : *planes[c]) {
            if (std::isfinite(v) && v > peak) peak = v;
        }
    }
    // One scale for all channels keeps their ratios: with a peak of 4, values 4, 2 and 1 become 1,
    // 0.5 and 0.25. Negative values are scaled but not clipped.
    const float scale = peak > 1 ? static_cast<float>(1.0 / peak) : 1.0f;
    const uint32_t directoryOffset = static_cast<uint32_t>(8 + dataBytes);
    core::AtomicFile file(path);
    file.Write(Header(directoryOffset));
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels * 4);
    for (int32_t y = 0; y < height; ++y) {
        // The file runs top first, so y = 0 reads the planes' last row, height - 1.
        const size_t source = static_cast<size_t>(height - 1 - y) * width;
        uint8_t* out = row.data();
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                const float v = (*planes[c])[source + x];
                const float sample = std::isfinite(v) ? v * scale : 0.0f;
                uint32_t bits;
                std::memcpy(&bits, &sample, 4);
                // Shifting out the low byte first gives little-endian order on any host.
                for (int b = 0; b < 4; ++b) *out++ = static_cast<uint8_t>((bits >> (8 * b)) & 0xff);
            }
        }
        file.Write(row.data(), row.size());
    }
    file.Write(Directory(directoryOffset, width, height, channels, 32, uint16_t{3}, static_cast<uint32_t>(dataBytes)));
    file.Commit();
}

void TiffWriter::WriteDirectory(std::ostream& stream, uint32_t directoryOffset, int32_t width, int32_t height,
                                int32_t channels, uint16_t bitsPerSample, uint16_t sampleFormat, uint32_t dataBytes) {
    // A sample format is passed every time, so the result is 138 bytes for grey and 150 for RGB.
    const std::string bytes =
        Directory(directoryOffset, width, height, channels, bitsPerSample, sampleFormat, dataBytes);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace halvora::engine::edit
