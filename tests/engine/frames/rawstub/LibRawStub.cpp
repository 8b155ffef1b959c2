// A stand-in for LibRaw 0.21/0.22: exports the entry points the raw reader calls and lays the
// fields out at the offsets of the real library's data structure for the version it claims
// (ORVELLA_STUB_LIBRAW_VERSION, hex; ORVELLA_STUB_LAYOUT_VERSION lays out for another version).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "StubFile.h"

namespace {

// Serves one camera file through LibRaw's C functions. Opening reads a StubFile header and its
// samples and writes the fields into a byte block at the offsets of the chosen layout; unpacking
// then adds the pointer to the samples, and closing frees it all. The size and maximum getters
// answer from the header instead, so they stay right even when the block is laid out for another
// version.
struct Offsets {
    int cameraTemperature, sensorTemperature, cblack, black, maximum, other, shutter, focal, timestamp, rawImage;
};

// Unset means the fallback. Text that is not a hex number gives 0, not the fallback, and so
// selects the older layout.
int VersionFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? int(std::strtol(text, nullptr, 16)) : fallback;
}

// 0x1600 is 0.22.0, with the minor number in the second byte. From the older layout to the newer,
// the fields up to maximum move by 208 bytes and those from other on by 248. The values must stay
// in the order of the members of Offsets.
Offsets LayoutFor(int version) {
    if (version < 0x1600) return {4584, 4588, 136456, 152872, 152880, 192432, 192436, 192444, 192448, 193528};
    return {4792, 4796, 136664, 153080, 153088, 192680, 192684, 192692, 192696, 193776};
}

// Put checks no bounds, so this must exceed the last byte written: the pointer at 193776 ends at
// 193784.
constexpr size_t kSize = 200000;
int unpackCount = 0;

struct Data {
    // Has to stay the first member: a field's offset from the handle is then also its offset in
    // this array.
    unsigned char bytes[kSize];
    StubFile file;
    std::vector<uint16_t> pixels;
    uint16_t* image = nullptr;
};

// Callers name T, because it sets how many bytes are written and must match the field's width in
// the library.
template <typename T>
void Put(Data* d, int offset, T value) {
    std::memcpy(d->bytes + offset, &value, sizeof value);
}

Offsets Current() {
    const int version = VersionFromEnvironment("ORVELLA_STUB_LIBRAW_VERSION", 0x1601);
    return LayoutFor(VersionFromEnvironment("ORVELLA_STUB_LAYOUT_VERSION", version));
}

}  // namespace

extern "C" {

int libraw_versionNumber() { return VersionFromEnvironment("ORVELLA_STUB_LIBRAW_VERSION", 0x1601); }

int stub_unpack_count() { return unpackCount; }

// ORVELLA_STUB_LIBRAW_INIT_FAILS=1: a library that cannot make a handle.
void* libraw_init(unsigned) {
    const char* fails = std::getenv("ORVELLA_STUB_LIBRAW_INIT_FAILS");
    // The parentheses zero the whole block, so fields that are never written read as 0 and the
    // image pointer as null.
    return fails && std::strcmp(fails, "1") == 0 ? nullptr : new Data();
}

int libraw_open_file(void* handle, const char* path) {
    Data* d = static_cast<Data*>(handle);
    FILE* f = std::fopen(path, "rb");
    if (!f) return -100009;
    StubFile& s = d->file;
    // Eight bytes take in the terminating zero after the seven letters.
    const bool ok = std::fread(&s, sizeof s, 1, f) == 1 && std::memcmp(s.magic, "ORVSTUB", 8) == 0;
    if (ok) {
        const size_t samples = size_t(s.rawHeight) * size_t(s.rawPitch / 2);
        d->pixels.resize(samples);
        // A file with too few samples still opens; the emptied vector makes libraw_unpack fail
        // later.
        if (std::fread(d->pixels.data(), 2, samples, f) != samples) d->pixels.clear();
    }
    std::fclose(f);
    if (!ok) return -2;
    const Offsets o = Current();
    Put<uint16_t>(d, 8, s.rawHeight);
    Put<uint16_t>(d, 10, s.rawWidth);
    Put<uint16_t>(d, 12, s.height);
    Put<uint16_t>(d, 14, s.width);
    Put<uint16_t>(d, 16, s.topMargin);
    Put<uint16_t>(d, 18, s.leftMargin);
    Put<int32_t>(d, 24, s.rawPitch);
    Put<uint16_t>(d, 174, s.cropLeft);
    Put<uint16_t>(d, 176, s.cropTop);
    Put<uint16_t>(d, 178, s.cropWidth);
    Put<uint16_t>(d, 180, s.cropHeight);
    std::memcpy(d->bytes + 388, s.make, sizeof s.make);
    std::memcpy(d->bytes + 452, s.model, sizeof s.model);
    Put<int32_t>(d, 528, s.isFoveon);
    Put<int32_t>(d, 532, s.colors);
    Put<uint32_t>(d, 536, s.filters);
    std::memcpy(d->bytes + 612, s.cdesc, 5);
    Put<float>(d, o.cameraTemperature, s.cameraTemperature);
    Put<float>(d, o.sensorTemperature, s.sensorTemperature);
    for (int i = 0; i < 4; ++i) Put<uint32_t>(d, o.cblack + 4 * i, s.cblack[i]);
    Put<uint32_t>(d, o.black, s.black);
    Put<uint32_t>(d, o.maximum, s.maximum);
    Put<float>(d, o.other, s.iso);
    Put<float>(d, o.shutter, s.shutter);
    Put<float>(d, o.focal, s.focal);
    Put<int64_t>(d, o.timestamp, s.timestamp);
    return 0;
}

int libraw_unpack(void* handle) {
    Data* d = static_cast<Data*>(handle);
    // Counted before the check, so failed attempts count too.
    ++unpackCount;
    if (d->pixels.empty()) return -4;
    d->image = d->pixels.data();
    // The pointer leads into the handle's own vector and is dead after libraw_close.
    Put<uint16_t*>(d, Current().rawImage, d->image);
    return 0;
}

void libraw_close(void* handle) { delete static_cast<Data*>(handle); }

const char* libraw_strerror(int code) {
    switch (code) {
        case -2: return "Unsupported file format or not RAW file";
        case -4: return "Out of order call of libraw function";
        default: return nullptr;
    }
}

int libraw_get_raw_height(void* handle) { return static_cast<Data*>(handle)->file.rawHeight; }
int libraw_get_raw_width(void* handle) { return static_cast<Data*>(handle)->file.rawWidth; }
int libraw_get_color_maximum(void* handle) { return int(static_cast<Data*>(handle)->file.maximum); }
void* libraw_get_iparams(void* handle) { return static_cast<Data*>(handle)->bytes + 192; }
void* libraw_get_imgother(void* handle) {
    return static_cast<Data*>(handle)->bytes + Current().other;  // where this build really keeps it
}
}
