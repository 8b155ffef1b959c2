// The raw reader against the stand-in LibRaw: layout choice, the mosaic copy, the header cards and
// the file-name rules. Run once per claimed LibRaw version (and once with a mislaid structure).
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StubFile.h"
#include "core/Error.h"
#include "frames/raw/RawReader.h"

namespace fs = std::filesystem;
using halvora::engine::FitsImage;
using halvora::engine::raw::RawReader;

namespace {

// Runs the raw reader on camera files that Camera describes and Write stores, and checks the
// result against sample values computed from row and column. The environment decides what a run
// expects: a normal read, a refusal because the layout does not fit, or a library that cannot be
// used. In the mismatch run the full-read test checks the refusal and the tests that need a
// working layout skip themselves. Files go into a folder of the process's own, which is deleted
// after the last test.
bool ExpectMismatch() {
    const char* v = std::getenv("ORVELLA_EXPECT_MISMATCH");
    return v && std::string(v) == "1";
}

// The basic camera that tests alter one field at a time or more. The braces zero the rest, so
// there is no crop area unless a test sets one.
StubFile Camera() {
    StubFile s{};
    std::memcpy(s.magic, "ORVSTUB", 8);
    s.rawWidth = 48;
    s.rawHeight = 40;
    s.topMargin = 2;
    s.leftMargin = 4;
    s.width = 41;  // visible 41 × 35: W 40, H 34
    s.height = 35;
    s.rawPitch = 2 * 50;  // rows padded to 50 samples
    s.filters = 0x94949494;  // R G on even rows from the margin, G B on odd rows
    s.colors = 3;
    std::strcpy(s.make, "Nikon");
    std::strcpy(s.model, "Z 6_2");
    std::strcpy(s.cdesc, "RGBG");
    s.iso = 800;
    s.shutter = 30;
    s.focal = 400;
    s.sensorTemperature = 12.25f;
    s.cameraTemperature = 30;
    s.timestamp = 1697319000;
    // The BLKLEVEL card is expected to be 513, which is 512 plus the mean of the four cblack
    // values, (0 + 0 + 2 + 2) / 4 = 1.
    s.black = 512;
    s.cblack[2] = 2;
    s.cblack[3] = 2;
    s.maximum = 16383;
    return s;
}

// No two places share a value, because a row has 50 samples, fewer than 100. The largest is 39 *
// 100 + 49 = 3949, so neither uint16_t nor float loses anything.
uint16_t Value(int row, int column) { return uint16_t(row * 100 + column); }

// The three stub runs are parallel processes: each writes its own files, removed at the end.
fs::path StubFolder() {
    static const fs::path folder = fs::current_path() / ("raw_stub_files-" + std::to_string(::getpid()));
    return folder;
}

// GoogleTest calls TearDown after all tests have run. If no test wrote a file, remove_all finds no
// folder, which is not an error.
struct RemoveStubFolder : ::testing::Environment {
    void TearDown() override { fs::remove_all(StubFolder()); }
};
// The variable exists only so that the registration runs before main. GoogleTest owns the object
// and deletes it.
const auto* const kRemoveStubFolder = ::testing::AddGlobalTestEnvironment(new RemoveStubFolder);

// Stores the header followed by the rows, the same order in which libraw_open_file reads them. A
// file of the same name is overwritten.
fs::path Write(const std::string& name, const StubFile& s) {
    const fs::path path = StubFolder() / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&s), sizeof s);
    // Each row runs to the pitch, 100 / 2 = 50 samples, not to the raw width of 48; without the
    // padding the stub would find too few samples.
    for (int r = 0; r < s.rawHeight; ++r)
        for (int c = 0; c < s.rawPitch / 2; ++c) {
            const uint16_t v = Value(r, c);
            out.write(reinterpret_cast<const char*>(&v), 2);
        }
    // The stream closes when the function returns, so the file is complete before a reader opens
    // it.
    return path;
}

int UnpackCount() {
    // RTLD_NOLOAD gives a handle only if the library is already in the process. Loading a fresh
    // copy here would count nothing of what the reader did.
    void* stub = dlopen((fs::current_path() / "libraw_r.so.25").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!stub) return -1;
    auto count = reinterpret_cast<int (*)()>(dlsym(stub, "stub_unpack_count"));
    const int n = count ? count() : -1;
    // Gives back the reference that dlopen took; the reader's own hold on the library is
    // untouched.
    dlclose(stub);
    return n;
}

// Joins kind and message so that one comparison covers both. Exceptions of other types pass
// through and fail the test.
std::string FailureOf(const fs::path& path, bool full) {
    try {
        RawReader::Load(path, full);
    } catch (const halvora::engine::Error& e) {
        return std::string(e.KindName()) + ": " + e.what();
    }
    return "no failure";
}

}  // namespace

TEST(RawStub, FullReadCopiesTheVisibleMosaicBottomRowFirst) {
    const fs::path path = Write("M31_Light_0001.nef", Camera());
    if (ExpectMismatch()) {
        // The library's fields are not where its version number says, so the reader must refuse
        // the file rather than return wrong values.
        EXPECT_EQ(FailureOf(path, true),
                  "NotSupportedException: RAW files cannot be read: this LibRaw build lays its data out differently "
                  "from the one Orvella was made for.");
        EXPECT_EQ(RawReader::PeekPixelCount(path), 0);
        return;
    }
    const FitsImage image = RawReader::Load(path, true);
    // The visible 41 × 35 is cut to the even 40 × 34, so that whole 2 × 2 cells remain, and
    // binning halves that to 20 × 17.
    ASSERT_EQ(image.Width, 20);
    ASSERT_EQ(image.Height, 17);
    ASSERT_EQ(image.RawWidth, 40);
    ASSERT_TRUE(image.RawMosaic.has_value());
    ASSERT_EQ(image.RawMosaic->size(), 40u * 34);
    // Output row 0 is the lowest visible row: 2 + 34 - 1 = 35, so the first sample is Value(35, 4)
    // = 3504. Output row 33 is sensor row 2.
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ((*image.RawMosaic)[y * 40 + x], float(Value(2 + 34 - 1 - y, 4 + x)));
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 20; ++x) {
            const auto& m = *image.RawMosaic;
            // For the first pixel these are 3504, 3505, 3404 and 3405, with the mean 3454.5. Such
            // small numbers are exact in float, so the comparison can be exact too.
            const float mean = (m[(2 * y) * 40 + 2 * x] + m[(2 * y) * 40 + 2 * x + 1] + m[(2 * y + 1) * 40 + 2 * x] +
                                m[(2 * y + 1) * 40 + 2 * x + 1]) * 0.25f;
            ASSERT_EQ(image.Pixels[y * 20 + x], mean);
        }
    const auto& h = image.Header;
    // BAYERPAT describes the flipped mosaic: its first row is visible row 33, an odd one with G B,
    // and R G follows, hence GBRG. IMAGETYP and OBJECT come from the file name.
    const std::pair<const char*, const char*> cards[] = {
        {"SIMPLE", "T"}, {"BITPIX", "16"}, {"NAXIS", "2"}, {"NAXIS1", "40"}, {"NAXIS2", "34"},
        {"BAYERPAT", "GBRG"}, {"INSTRUME", "Nikon Z 6_2"}, {"SOFTWARE", "Orvella (RAW)"}, {"RAWFORMAT", "NEF"},
        {"EXPTIME", "30"}, {"GAIN", "800"}, {"ISOSPEED", "800"}, {"FOCALLEN", "400"},
        {"DATE-OBS", "2023-10-14T21:30:00"}, {"DATE-LOC", "2023-10-14T21:30:00"}, {"CCD-TEMP", "12.25"},
        {"BLKLEVEL", "513"}, {"WHITELEV", "16383"}, {"XPIXSZ", "897.5"}, {"YPIXSZ", "897.5"},
        {"XBINNING", "1"}, {"YBINNING", "1"}, {"IMAGETYP", "LIGHT"}, {"OBJECT", "M31"}};
    for (const auto& [key, value] : cards) EXPECT_EQ(h.ValueOr(key), value) << key;
    EXPECT_FALSE(h.IgnoresCase());
    // Equal sizes rule out cards beyond those in the list.
    EXPECT_EQ(h.Size(), std::size(cards));
}

TEST(RawStub, HeaderOnlyReadDoesNotUnpack) {
    if (ExpectMismatch()) GTEST_SKIP() << "covered by the full read";
    const fs::path path = Write("NGC7000 flat-dark 3.dng", Camera());
    const int before = UnpackCount();
    const FitsImage image = RawReader::Load(path, false);
    // The stub counts each call of libraw_unpack, so an unchanged number shows that no samples
    // were decoded.
    EXPECT_EQ(UnpackCount(), before);
    EXPECT_TRUE(image.Pixels.empty());
    EXPECT_FALSE(image.RawMosaic.has_value());
    EXPECT_EQ(image.Width, 20);
    EXPECT_FALSE(image.Header.Contains("BLKLEVEL"));
    EXPECT_FALSE(image.Header.Contains("WHITELEV"));
    // "flat-dark" must be seen as one type, not as a flat or a dark.
    EXPECT_EQ(image.Header.ValueOr("IMAGETYP"), "DARKFLAT");
    EXPECT_FALSE(image.Header.Contains("OBJECT"));
    // The peek gives the binned size, 340, without a full read.
    EXPECT_EQ(RawReader::PeekPixelCount(path), 20 * 17);
}

TEST(RawStub, CropAreaAndFallbacks) {
    if (ExpectMismatch()) GTEST_SKIP() << "covered by the full read";
    StubFile s = Camera();
    // The crop area lies inside the sensor, since 5 + 32 is at most 48 and 3 + 20 at most 40, so
    // it replaces the margins.
    s.cropLeft = 5;
    s.cropTop = 3;
    s.cropWidth = 32;
    s.cropHeight = 20;
    s.sensorTemperature = 150;  // out of range: the camera's temperature is used
    s.timestamp = 0;            // the file's time instead
    std::strcpy(s.make, "Sony");
    // The file's own time, 1700000000 s after 1970 (the runs set TZ to UTC): 2023-11-14 22:13:20.
    const fs::path file = Write("IMG_1234.pef", s);
    const struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    const FitsImage image = RawReader::Load(file, true);
    EXPECT_EQ(image.RawWidth, 32);
    EXPECT_EQ(image.Height, 10);
    // The lowest row of the crop is 3 + 20 - 1 = 22 and its first column 5, which gives 2205.
    EXPECT_EQ((*image.RawMosaic)[0], float(Value(3 + 20 - 1, 5)));
    EXPECT_EQ(image.Header.ValueOr("CCD-TEMP"), "30");
    EXPECT_FALSE(image.Header.Contains("XPIXSZ"));
    // Nothing in IMG_1234 names a type, so LIGHT is the default.
    EXPECT_EQ(image.Header.ValueOr("IMAGETYP"), "LIGHT");
    EXPECT_FALSE(image.Header.Contains("OBJECT"));
    EXPECT_EQ(image.Header.ValueOr("DATE-OBS"), "2023-11-14T22:13:20");
    EXPECT_EQ(image.Header.ValueOr("DATE-LOC"), "2023-11-14T22:13:20");
    // A crop reaching past the sensor is ignored.
    s.cropWidth = 60;
    // 5 + 60 = 65 passes the raw width of 48. The reader falls back to the visible area, and half
    // of its 40 columns is 20.
    EXPECT_EQ(RawReader::Load(Write("b.cr2", s), false).Width, 20);
}

// A library that is there but unusable: one lacking entry points counts as not installed, one that
// cannot make a handle cannot start. Either way a readable file gives the sentence
// ORVELLA_EXPECT_LIBRAW_FAILURE names, and nothing is counted as pixels.
TEST(RawStub, AnUnusableLibraryGivesItsSentence) {
    const char* expected = std::getenv("ORVELLA_EXPECT_LIBRAW_FAILURE");
    if (!expected) GTEST_SKIP() << "runs as raw_stub_incomplete and raw_stub_cannot_start";
    const fs::path path = Write("camera.nef", Camera());
    // Both kinds of read need the library, so both must fail with the same sentence.
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "header only");
        EXPECT_EQ(FailureOf(path, full), expected);
    }
    EXPECT_EQ(RawReader::PeekPixelCount(path), 0);
}

TEST(RawStub, UnreadableCamerasGiveTheirSentence) {
    if (ExpectMismatch()) GTEST_SKIP() << "covered by the full read";
    struct Case {
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own change.
        void (*change)(StubFile&);
        const char* expected;
    };
    // A height of 45 below a top margin of 2 does not fit in 40 raw rows. The last row spoils the
    // magic, so the open fails with -2 and the message ends in the text of libraw_strerror.
    const Case cases[] = {
        {[](StubFile& s) { s.filters = 0; }, "NotSupportedException: Nikon Z 6_2: not a Bayer-mosaic RAW (Foveon or monochrome)."},
        {[](StubFile& s) { s.isFoveon = 1; }, "NotSupportedException: Nikon Z 6_2: not a Bayer-mosaic RAW (Foveon or monochrome)."},
        {[](StubFile& s) { s.filters = 9; }, "NotSupportedException: Nikon Z 6_2: X-Trans sensors are not supported (not a 2x2 Bayer pattern)."},
        {[](StubFile& s) { s.colors = 4; }, "NotSupportedException: Nikon Z 6_2: 4-color sensors are not supported."},
        {[](StubFile& s) { s.width = 15; }, "InvalidDataException: case.nef: no usable image area."},
        {[](StubFile& s) { s.height = 45; }, "InvalidDataException: case.nef: no usable image area."},
        {[](StubFile& s) { s.magic[0] = 'X'; }, "InvalidDataException: case.nef: Unsupported file format or not RAW file"},
    };
    for (const Case& c : cases) {
        // A fresh camera for each row keeps one change from leaking into the next.
        StubFile s = Camera();
        c.change(s);
        const fs::path path = Write("case.nef", s);
        EXPECT_EQ(FailureOf(path, true), c.expected);
        EXPECT_EQ(RawReader::PeekPixelCount(path), 0);
    }
}
