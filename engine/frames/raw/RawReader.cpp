/*
 * Turns a camera raw file into a FitsImage: LibRaw opens it, the fields are read at the offsets
 * RawLayout supplies, and the sensor samples are copied out. Load drives this, and Describe builds
 * the header from the same open handle. The offsets must pass RawLayout::Verify before anything is
 * read through them. Rows are flipped on the way, so the Bayer pattern is worked out from the
 * bottom of the image area. PeekPixelCount takes the same path without unpacking.
 */
#include "frames/raw/RawReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <regex>

#include <tbb/parallel_for.h>

#include "core/Error.h"
#include "core/InputFile.h"
#include "core/Invariant.h"
#include "core/Text.h"
#include "frames/raw/LibRawNative.h"
#include "frames/raw/RawLayout.h"

namespace halvora::engine::raw {

namespace {

// Copies the value out with memcpy, so the offset need not suit T's alignment. T must have exactly
// the size of the field there, since sizeof decides how much is read.
template <typename T>
T At(const void* handle, int offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(handle) + offset, sizeof value);
    return value;
}

// Numbers that are not integers: at most three decimals.
std::string C(double value) { return core::FormatTrimmed(value, 3); }

std::string LocalTime(time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    auto two = [](int v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); };
    const int year = local.tm_year + 1900;
    return two(year / 100) + two(year % 100) + "-" + two(local.tm_mon + 1) + "-" + two(local.tm_mday) + "T" +
           two(local.tm_hour) + ":" + two(local.tm_min) + ":" + two(local.tm_sec);
}

// Black levels that repeat over a pattern of rows and columns (DNG files with one level per
// colour, for example) sit after the four per-colour values: cblack[4] rows by cblack[5] columns
// from cblack[6] on. Their mean belongs to the black level as much as the per-colour values do.
double BlackPatternMean(const void* handle, const RawLayout& l) {
    constexpr uint32_t kCapacity = 4104 - 6;  // LibRaw's cblack array holds 4104 values
    const uint32_t rows = At<uint32_t>(handle, l.Cblack + 16), columns = At<uint32_t>(handle, l.Cblack + 20);
    // An empty pattern adds nothing. Dividing the capacity instead of multiplying the counts keeps
    // huge values from wrapping round: with 2 rows, up to 2049 columns pass, and the loop stays
    // inside the array.
    if (rows == 0 || columns == 0 || rows > kCapacity || columns > kCapacity / rows) return 0;
    double sum = 0;
    for (uint32_t i = 0; i < rows * columns; ++i) sum += At<uint32_t>(handle, l.Cblack + 24 + 4 * int(i));
    return sum / (rows * columns);
}

// Closes the LibRaw handle on every way out of a read.
struct Handle {
    void* h;
    explicit Handle(void* handle) : h(handle) {}
    ~Handle() { LibRawNative::libraw_close(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

}  // namespace

bool RawReader::IsRaw(const std::filesystem::path& path) {
    const std::string extension = core::ToLowerInvariant(path.extension().string());
    for (const char* e : {".cr2", ".cr3", ".nef", ".nrw", ".pef", ".dng"})
        if (extension == e) return true;
    return false;
}

std::optional<double> RawReader::SensorWidthMm(const std::string& makeIn, const std::string& modelIn) {
    const std::string make = core::ToUpperInvariant(makeIn), model = core::ToUpperInvariant(modelIn);
    if (make == "CANON") {
        static const std::regex fullFrame(R"(EOS (R|RP|R5|R6|R8|5D|6D|1D X|1DX)\b)");
        if (std::regex_search(model, fullFrame)) return 36.0;
        // These names are tried before the general "EOS R" test below, which would call them full
        // frame. The search is by substring, so "EOS R100" is caught by "EOS R10" and gets 22.3,
        // while "EOS R3" goes on to 36.
        for (const char* crop : {"EOS R7", "EOS R10", "EOS R50", "EOS M"})
            if (model.find(crop) != std::string::npos) return 22.3;
        if (model.rfind("EOS R", 0) == 0) return 36.0;
        if (model.find("1D") != std::string::npos) return 27.9;
        return 22.3;
    }
    if (make == "NIKON") {
        // Anchored at both ends, so that "D500" is not taken for "D5", nor "Z 50" for "Z 5".
        static const std::regex fullFrame(
            "^(D3|D3S|D3X|D4|D4S|D5|D6|D600|D610|D700|D750|D780|D800|D800E|D810|D810A|D850|DF|Z ?5|Z ?6|Z ?6_?2|Z ?7|"
            "Z ?7_?2|Z ?8|Z ?9)$");
        return std::regex_search(model, fullFrame) ? 35.9 : 23.5;
    }
    if (make == "PENTAX" || make == "RICOH") return model.rfind("K-1", 0) == 0 ? 35.9 : 23.5;
    return std::nullopt;
}

RawReader::NameInfo RawReader::FromFileName(const std::string& stem) {
    // The two-word spellings come before plain "dark" and "flat", or "M31_dark_flat_01" would stop
    // at "dark". The lazy first group ends at the earliest type word: "M_31_Light_001" gives
    // "M_31" and "light", and so the Object "M 31".
    static const std::regex pattern(
        "^(.+?)[_ -](light|darkflat|flatdark|dark[_ -]flat|flat[_ -]dark|dark|flat|bias)(?:[_ -]|$)",
        std::regex::icase);
    NameInfo info;
    std::smatch m;
    const bool matched = std::regex_search(stem, m, pattern);
    const std::string type = matched ? core::ToLowerInvariant(m[2].str()) : "light";
    // Every spelling of a dark flat names both words ("darkflat", "flat-dark", "dark_flat"...).
    const bool darkFlat = type.find("dark") != std::string::npos && type.find("flat") != std::string::npos;
    info.ImageType = darkFlat ? "DARKFLAT" : core::ToUpperInvariant(type);
    if (matched && type == "light") {
        std::string target = m[1].str();
        std::replace(target.begin(), target.end(), '_', ' ');
        info.Object = std::string(core::Trim(target));
    }
    return info;
}

HeaderMap RawReader::Describe(void* handle, const std::filesystem::path& path, const std::string& make,
                              const std::string& model, int32_t width, int32_t height, const std::string& bayerPattern,
                              bool full) {
    const RawLayout& l = RawLayout::Current();
    HeaderMap h(HeaderMap::Keys::Exact);
    h.Set("SIMPLE", "T");
    h.Set("BITPIX", "16");
    h.Set("NAXIS", "2");
    h.Set("NAXIS1", std::to_string(width));
    h.Set("NAXIS2", std::to_string(height));
    h.Set("BAYERPAT", bayerPattern);
    h.Set("INSTRUME", std::string(core::Trim(make + " " + model)));
    h.Set("SOFTWARE", "Orvella (RAW)");
    std::string extension = path.extension().string();
    extension.erase(0, extension.find_first_not_of('.'));
    h.Set("RAWFORMAT", core::ToUpperInvariant(extension));
    const float iso = At<float>(handle, l.Other), shutter = At<float>(handle, l.Shutter),
                focal = At<float>(handle, l.FocalLength);
    if (shutter > 0) h.Set("EXPTIME", C(shutter));
    if (iso > 0) {
        h.Set("GAIN", C(iso));
        h.Set("ISOSPEED", C(iso));
    }
    if (focal > 0 && focal < 5000) h.Set("FOCALLEN", C(focal));
    const int64_t timestamp = At<int64_t>(handle, l.Timestamp);
    time_t when = 0;
    // Without a capture time the file's modification time stands in; if stat fails too, the date
    // is that of second 0 of the Unix epoch, in local time.
    if (timestamp > 0) {
        when = time_t(timestamp);
    } else {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) when = info.st_mtime;
    }
    const std::string date = LocalTime(when);
    h.Set("DATE-OBS", date);
    h.Set("DATE-LOC", date);
    const float sensor = At<float>(handle, l.SensorTemperature), camera = At<float>(handle, l.CameraTemperature);
    // A reading outside -100 to 100 counts as missing, and the camera temperature is used only
    // when the sensor has none.
    if (sensor > -100 && sensor < 100) h.Set("CCD-TEMP", C(sensor));
    else if (camera > -100 && camera < 100) h.Set("CCD-TEMP", C(camera));
    if (full) {
        // The common level, the mean of the four per-colour levels and the pattern mean add up:
        // 100, then 8, 8, 12 and 12, and no pattern give 110.
        double cblack = 0;
        for (int i = 0; i < 4; ++i) cblack += At<uint32_t>(handle, l.Cblack + 4 * i);
        h.Set("BLKLEVEL", C(double(At<uint32_t>(handle, l.Black)) + cblack / 4 + BlackPatternMean(handle, l)));
        h.Set("WHITELEV", std::to_string(At<uint32_t>(handle, l.Maximum)));
    }
    // Millimetres over the mosaic's width give micrometres per photosite, not per binned pixel: 36
    // mm over 6000 columns is 6. An unknown camera gets no pixel size.
    if (const auto mm = SensorWidthMm(make, model); mm && width > 0) {
        h.Set("XPIXSZ", C(*mm * 1000 / width));
        h.Set("YPIXSZ", C(*mm * 1000 / width));
    }
    h.Set("XBINNING", "1");
    h.Set("YBINNING", "1");
    const NameInfo name = FromFileName(path.stem().string());
    h.Set("IMAGETYP", name.ImageType);
    if (name.Object) h.Set("OBJECT", *name.Object);
    return h;
}

FitsImage RawReader::Load(const std::filesystem::path& path, bool full) {
    if (const auto& why = LibRawNative::Unavailable()) throw NotSupportedError("RAW files need LibRaw: " + *why + ".");
    void* raw = LibRawNative::libraw_init(0);
    if (!raw) throw InvalidDataError("LibRaw could not start.");
    // Owns the handle from here on, so each throw below still closes it.
    Handle handle(raw);
    const std::string fileName = path.filename().string();
    // LibRaw opens the path itself; a pipe or device named like a raw file would block it.
    core::RequireRegularFile(path);
    int32_t rc = LibRawNative::libraw_open_file(raw, path.c_str());
    if (rc == 0 && full) rc = LibRawNative::libraw_unpack(raw);
    // LibRaw's "Input/output error" is what a file cut short gives (it reads past the end); the
    // user is told so in words that point at the file, not at the disk.
    constexpr int32_t libRawIoError = -100009;
    if (rc == libRawIoError) throw InvalidDataError(fileName + ": the file could not be read to its end; it may be cut short.");
    if (rc != 0) throw InvalidDataError(fileName + ": " + LibRawNative::Error(rc));
    if (const auto message = RawLayout::Verify(raw, full))
        throw NotSupportedError("RAW files cannot be read: " + *message + ".");

    const RawLayout& l = RawLayout::Current();
    const std::string make(core::Trim(RawLayout::Text(raw, RawLayout::NormalizedMake, 64)));
    const std::string model(core::Trim(RawLayout::Text(raw, RawLayout::NormalizedModel, 64)));
    const int32_t isFoveon = At<int32_t>(raw, RawLayout::IsFoveon);
    const int32_t colors = At<int32_t>(raw, RawLayout::Colors);
    const uint32_t filters = At<uint32_t>(raw, RawLayout::Filters);
    // These tests come before the pattern is decoded, because colourAt takes filters as packed
    // two-bit colour numbers, which 0 and 9 are not.
    if (isFoveon != 0 || filters == 0)
        throw NotSupportedError(make + " " + model + ": not a Bayer-mosaic RAW (Foveon or monochrome).");
    if (filters == 9)
        throw NotSupportedError(make + " " + model + ": X-Trans sensors are not supported (not a 2x2 Bayer pattern).");
    if (colors != 3) throw NotSupportedError(make + " " + model + ": " + std::to_string(colors) + "-color sensors are not supported.");

    const int64_t rawHeight = At<uint16_t>(raw, RawLayout::RawHeight), rawWidth = At<uint16_t>(raw, RawLayout::RawWidth);
    const int64_t topMargin = At<uint16_t>(raw, RawLayout::TopMargin), leftMargin = At<uint16_t>(raw, RawLayout::LeftMargin);
    int64_t left = leftMargin, top = topMargin;
    int64_t width = At<uint16_t>(raw, RawLayout::Width), height = At<uint16_t>(raw, RawLayout::Height);
    const int64_t cleft = At<uint16_t>(raw, RawLayout::CropLeft), ctop = At<uint16_t>(raw, RawLayout::CropTop);
    const int64_t cwidth = At<uint16_t>(raw, RawLayout::CropWidth), cheight = At<uint16_t>(raw, RawLayout::CropHeight);
    // The crop is used only if it is not empty and lies inside the raw frame; otherwise the
    // visible area set by the margins stays.
    if (cwidth > 0 && cheight > 0 && cleft + cwidth <= rawWidth && ctop + cheight <= rawHeight) {
        left = cleft;
        top = ctop;
        width = cwidth;
        height = cheight;
    }
    // The pattern and the mean need whole 2x2 cells, so an odd last row or column is dropped: 6001
    // becomes 6000.
    const int64_t W = width / 2 * 2, H = height / 2 * 2;
    if (W < 16 || H < 16 || left + W > rawWidth || top + H > rawHeight)
        throw InvalidDataError(fileName + ": no usable image area.");

    const std::string cdesc = RawLayout::Text(raw, RawLayout::Cdesc, 5);
    auto colourAt = [&](int64_t row, int64_t column) {
        auto mod = [](int64_t a, int64_t m) { return ((a % m) + m) % m; };
        // filters holds 16 two-bit colour numbers, for 8 rows by 2 columns, counted from the
        // margins and not from the crop. Row 3, column 1 past the margins shifts by 2 * (2 * 3 +
        // 1) = 14 bits. A crop may start before the margins, hence a mod that does not go
        // negative.
        const uint32_t c = (filters >> (2 * (2 * mod(row - topMargin, 8) + mod(column - leftMargin, 2)))) % 4;
        return c < cdesc.size() ? cdesc[c] : 'G';
    };
    std::string pattern;
    // The mosaic starts with the bottom row, so its first two rows are the last two of the image
    // area. With an even H, a cell of RG over GB at the top gives "GBRG".
    pattern += colourAt(top + H - 1, left);
    pattern += colourAt(top + H - 1, left + 1);
    pattern += colourAt(top + H - 2, left);
    pattern += colourAt(top + H - 2, left + 1);

    FitsImage image;
    image.Header = Describe(raw, path, make, model, int32_t(W), int32_t(H), pattern, full);
    image.Width = int32_t(W / 2);
    image.Height = int32_t(H / 2);
    if (!full) return image;

    const int64_t rawPitch = At<int32_t>(raw, RawLayout::RawPitch);
    // The pitch is in bytes, two per sample: 12032 becomes 6016 samples. If it is too small for a
    // row, 0 for instance, rows are taken to be rawWidth samples long without padding.
    const int64_t pitch = rawPitch < 2 * rawWidth ? rawWidth : rawPitch / 2;
    const uint16_t* source = At<const uint16_t*>(raw, l.RawImage);
    std::vector<float> mosaic(size_t(W) * size_t(H));
    tbb::parallel_for(int64_t(0), H, [&](int64_t y) {
        // Row 0 of the mosaic is the bottom one of the image area. Each task writes just its own
        // row, so no lock is needed, and the copy outlives LibRaw's buffer, which goes when the
        // handle closes.
        const uint16_t* row = source + size_t(top + H - 1 - y) * size_t(pitch) + size_t(left);
        float* out = mosaic.data() + size_t(y) * size_t(W);
        for (int64_t x = 0; x < W; ++x) out[x] = float(row[x]);
    });
    std::vector<float> pixels(size_t(W / 2) * size_t(H / 2));
    tbb::parallel_for(int64_t(0), H / 2, [&](int64_t y) {
        const float* a = mosaic.data() + size_t(2 * y) * size_t(W);
        const float* b = a + W;
        for (int64_t x = 0; x < W / 2; ++x)
            pixels[size_t(y) * size_t(W / 2) + size_t(x)] = (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]) * 0.25f;
    });
    image.RawMosaic = std::move(mosaic);
    image.Pixels = std::move(pixels);
    image.RawWidth = int32_t(W);
    return image;
}

// Counts binned pixels, so a 6000 by 4000 mosaic gives 6000000. Other exceptions still reach the
// caller.
int64_t RawReader::PeekPixelCount(const std::filesystem::path& path) {
    try {
        const FitsImage image = Load(path, false);
        return int64_t(image.Width) * image.Height;
    } catch (const IoError&) {
        return 0;
    } catch (const InvalidDataError&) {
        return 0;
    } catch (const NotSupportedError&) {
        return 0;
    }
}

}  // namespace halvora::engine::raw
