#include "export/StackImageWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/AtomicFile.h"
#include "core/Error.h"
#include "export/JxlNative.h"

namespace halvora::app {
namespace fs = std::filesystem;
using engine::IoError;
using engine::stacking::StretchedImage;

namespace {

std::string LowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// libjpeg reports failures through a callback that must not return: it jumps back to the encoder.
struct JpegError {
    jpeg_error_mgr manager{};
    std::jmp_buf back{};
};
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1);
}

// Encodes 8-bit rows (RGB or grey, no padding) as one baseline JPEG; empty on failure.
std::vector<uint8_t> EncodeBand(const uint8_t* pixels, size_t width, size_t rows, bool grey, int quality) {
    const size_t rowBytes = width * (grey ? 1 : 3);
    jpeg_compress_struct info{};
    JpegError error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(rows);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full chroma resolution: every component sampled 1×1, so a block row is 8 pixel rows.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels) + size_t(info.next_scanline) * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

struct JpegLayout {
    size_t Sof = 0;      // offset of the frame header marker
    size_t Sos = 0;      // offset of the scan header marker
    size_t Entropy = 0;  // first byte of the coded data
};

// Finds the headers of a stream written by EncodeBand (markers with lengths up to the scan).
std::optional<JpegLayout> LayoutOf(const std::vector<uint8_t>& b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8 || b[b.size() - 2] != 0xFF || b[b.size() - 1] != 0xD9)
        return std::nullopt;
    JpegLayout l;
    size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF) {
        const uint8_t marker = b[pos + 1];
        const size_t length = (size_t(b[pos + 2]) << 8) | b[pos + 3];
        if (marker == 0xC0) l.Sof = pos;
        if (marker == 0xDA) {
            l.Sos = pos;
            l.Entropy = pos + 2 + length;
            return l.Sof && l.Entropy <= b.size() - 2 ? std::optional<JpegLayout>(l) : std::nullopt;
        }
        pos += 2 + length;
    }
    return std::nullopt;
}

// Bands of this many rows are encoded at once on the thread pool and joined with restart
// markers: a restart resets exactly what a fresh encoder starts from (the DC predictions, the
// bit buffer), so the joined stream is one ordinary baseline JPEG.
constexpr size_t kBandRows = 64;

std::vector<uint8_t> EncodeRows(const uint8_t* pixels, size_t width, size_t height, bool grey, int quality) {
    if (width > 65500 || height > 65500) return {};  // beyond what a JPEG frame header can name
    const size_t rowBytes = width * (grey ? 1 : 3);
    const size_t bands = (height + kBandRows - 1) / kBandRows;
    const size_t restartInterval = (width + 7) / 8 * (kBandRows / 8);
    if (bands < 2 || restartInterval > 65535) return EncodeBand(pixels, width, height, grey, quality);

    std::vector<std::vector<uint8_t>> parts(bands);
    tbb::parallel_for(size_t(0), bands, [&](size_t i) {
        const size_t first = i * kBandRows;
        parts[i] = EncodeBand(pixels + first * rowBytes, width, std::min(kBandRows, height - first), grey, quality);
    });
    std::vector<JpegLayout> layouts;
    size_t total = 16;
    for (const auto& part : parts) {
        const auto layout = LayoutOf(part);
        if (!layout) return {};
        layouts.push_back(*layout);
        total += part.size();
    }
    const std::vector<uint8_t>& head = parts[0];
    std::vector<uint8_t> out;
    out.reserve(total);
    out.insert(out.end(), head.begin(), head.begin() + std::ptrdiff_t(layouts[0].Sos));
    // The frame header of the first band names the whole picture's height.
    out[layouts[0].Sof + 5] = uint8_t(height >> 8);
    out[layouts[0].Sof + 6] = uint8_t(height & 0xFF);
    const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x04, uint8_t(restartInterval >> 8), uint8_t(restartInterval & 0xFF)};
    out.insert(out.end(), std::begin(dri), std::end(dri));
    out.insert(out.end(), head.begin() + std::ptrdiff_t(layouts[0].Sos), head.begin() + std::ptrdiff_t(layouts[0].Entropy));
    for (size_t i = 0; i < bands; ++i) {
        if (i > 0) {
            out.push_back(0xFF);
            out.push_back(uint8_t(0xD0 + (i - 1) % 8));
        }
        const auto& part = parts[i];
        out.insert(out.end(), part.begin() + std::ptrdiff_t(layouts[i].Entropy), part.end() - 2);
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

}  // namespace

bool StackImageWriter::IsJpeg(const fs::path& path) {
    const std::string ext = LowerExtension(path);
    return ext == ".jpg" || ext == ".jpeg";
}

bool StackImageWriter::IsJxl(const fs::path& path) { return LowerExtension(path) == ".jxl"; }

std::vector<uint8_t> StackImageWriter::EncodeJpeg(const StretchedImage& picture, int quality) {
    const bool grey = picture.Channels == 1;
    const size_t width = size_t(std::max(picture.Width, 0)), height = size_t(std::max(picture.Height, 0));
    const size_t channelsIn = size_t(picture.Channels);
    const size_t rowBytes = width * (grey ? 1 : 3);
    if (width == 0 || height == 0 || picture.Samples.size() != width * height * channelsIn) return {};

    // 8-bit rows without padding, converted in parallel: every row belongs to one worker.
    std::vector<uint8_t> pixels(rowBytes * height);
    tbb::parallel_for(size_t(0), height, [&](size_t y) {
        const uint16_t* in = picture.Samples.data() + y * width * channelsIn;
        uint8_t* out = pixels.data() + y * rowBytes;
        if (grey) {
            for (size_t x = 0; x < width; ++x) out[x] = ToByte(in[x]);
        } else {
            for (size_t x = 0; x < width; ++x) {
                out[3 * x] = ToByte(in[channelsIn * x]);
                out[3 * x + 1] = ToByte(in[channelsIn * x + 1]);
                out[3 * x + 2] = ToByte(in[channelsIn * x + 2]);
            }
        }
    });

    return EncodeRows(pixels.data(), width, height, grey, quality);
}

void WriteWholeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const int fd = engine::core::CreateExclusive(path, O_WRONLY, 0644);
    if (fd < 0) throw IoError("Could not write " + path.string() + ": " + std::strerror(errno) + ".");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int saved = errno;
            ::close(fd);
            throw IoError("Could not write " + path.string() + ": " + std::strerror(saved) + ".");
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) throw IoError("Could not write " + path.string() + ": " + std::strerror(errno) + ".");
}

void StackImageWriter::WriteJpeg(const StretchedImage& picture, const fs::path& path) {
    const std::vector<uint8_t> bytes = EncodeJpeg(picture);
    if (bytes.empty()) throw IoError("The JPEG encoder gave nothing back.");
    WriteWholeFile(path, bytes);
}

void StackImageWriter::WriteJxl(const StretchedImage& picture, const fs::path& path) {
    const std::vector<uint8_t> bytes =
        JxlNative::Encode(picture.Samples, picture.Width, picture.Height, picture.Channels, kJxlDistance);
    WriteWholeFile(path, bytes);
}

}  // namespace halvora::app
