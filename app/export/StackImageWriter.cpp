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
    info.image_height = JDIMENSION(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full chroma resolution: every component sampled 1×1.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + size_t(info.next_scanline) * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

void WriteWholeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
