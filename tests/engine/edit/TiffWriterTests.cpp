/*
 * Checks written TIFF files from three sides: exact byte sizes and offsets, what tiffdump,
 * tiffinfo and Python's tifffile report, and what the frame reader gives back. Each test writes
 * into a folder named after the process, reads the bytes back as a string and compares them with
 * numbers worked out from the TIFF layout. The later tests make a write fail through its size, a
 * file size limit, an exception or a wrong picture height, then check that the earlier file, if
 * there was one, is unchanged. They also look for the ".part" file beside the target, which must
 * be gone after success and failure alike.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "core/Error.h"
#include "engine/edit/TiffWriter.h"
#include "frames/TiffReader.h"

namespace fs = std::filesystem;
using halvora::engine::IoError;
using halvora::engine::edit::LayerPlanes;
using halvora::engine::edit::Plane;
using halvora::engine::edit::TiffWriter;
using halvora::engine::stacking::StretchedImage;

namespace {

// The process id keeps test programs that run at the same time out of each other's files. A forked
// child would get another folder, so a path shared with a child has to be made before the fork.
fs::path Dir() {
    const fs::path dir = fs::temp_directory_path() / ("orvella-edit-tiff-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Error output is joined to normal output, so a tool's complaints land in the text that the checks
// search and print. If the pipe can't be opened the result is empty.
std::string Shell(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

// Binary mode keeps the bytes as stored, since sizes and offsets are compared exactly. A file that
// can't be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Little-endian: the loop starts at the highest byte, so 0A 00 00 00 gives 10. The cast to uint8_t
// matters where char is signed, as a byte from 0x80 up would otherwise extend its sign over the
// higher bits. The caller must keep offset + 3 inside the string.
uint32_t U32At(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return v;
}

StretchedImage Gradient(int w, int h, int c) {
    std::vector<uint16_t> samples(size_t(w) * h * c);
    // 257 is odd, so the values repeat only after 65536 samples and a moved sample shows up.
    // Sample 1 is 257, sample 255 is 65535 and sample 256 wraps round to 256.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>((i * 257) % 65536);
    return StretchedImage(std::move(samples), w, h, c);
}

// The independent reader's view of a file: shape and a checksum of the samples as it decodes them.
std::string TifffileSummary(const fs::path& path) {
    return Shell("PYENV_VERSION=system python3 -c \"import tifffile,numpy as np; a=tifffile.imread('" + path.string() +
               "'); print(a.shape, a.dtype, repr(float(np.asarray(a,dtype=np.float64).sum())))\"");
}

TEST(TiffWriter, GreyOneByOne) {
    const fs::path path = Dir() / "grey.tif";
    TiffWriter::Write(path, StretchedImage({0x1234}, 1, 1, 1));
    const std::string bytes = ReadAll(path);
    // 8 bytes of header, 2 of sample and 126 of directory: a 2-byte count, ten entries of 12 bytes
    // and a 4-byte offset to the next directory.
    ASSERT_EQ(bytes.size(), 136u);
    // The length is given because the literal ends in a zero byte, which would otherwise be
    // dropped from the string.
    EXPECT_EQ(bytes.substr(0, 4), std::string("II\x2a\x00", 4));
    EXPECT_EQ(U32At(bytes, 4), 10u);
    // The low byte of 0x1234 comes first, as the "II" mark promises. The whole sample is 4660 in
    // the summary below.
    EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 0x34);
    const std::string dump = Shell("tiffdump " + path.string());
    EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) 1<16>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Photometric (262) SHORT (3) 1<1>"), std::string::npos) << dump;
    EXPECT_EQ(TifffileSummary(path), "(1, 1) uint16 4660.0\n");
}

TEST(TiffWriter, RgbSixteenBitLayout) {
    const fs::path path = Dir() / "rgb16.tif";
    const StretchedImage image = Gradient(100, 50, 3);
    TiffWriter::Write(path, image);
    const std::string bytes = ReadAll(path);
    // 8 + 100 × 50 × 3 × 2 = 30008 bytes up to the directory, 126 for the directory, then 6 for
    // the three BitsPerSample values, which don't fit in the entry's 4-byte value field.
    ASSERT_EQ(bytes.size(), 30140u);
    EXPECT_EQ(U32At(bytes, 4), 30008u);
    // BitsPerSample is the third entry: 30008 + 2 + 2 × 12, value field at +8.
    EXPECT_EQ(U32At(bytes, 30008 + 2 + 24 + 8), 30134u);
    const std::string dump = Shell("tiffdump " + path.string());
    EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) 3<16 16 16>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("StripByteCounts (279) LONG (4) 1<30000>"), std::string::npos) << dump;
    const std::string info = Shell("tiffinfo " + path.string());
    EXPECT_NE(info.find("Image Width: 100 Image Length: 50"), std::string::npos) << info;
    // Leaving off the first letter matches both "Error" and "error".
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    double sum = 0;
    for (uint16_t v : image.Samples) sum += v;
    char expected[64];
    // One decimal place matches Python's repr of a whole float. The sum is at most 15000 × 65535,
    // far below the size where repr changes to an exponent.
    std::snprintf(expected, sizeof expected, "(50, 100, 3) uint16 %.1f\n", sum);
    EXPECT_EQ(TifffileSummary(path), expected);
}

TEST(TiffWriter, FloatLayoutScalingAndRowOrder) {
    const fs::path path = Dir() / "float.tif";
    const int w = 100, h = 50;
    LayerPlanes planes;
    for (int c = 0; c < 3; ++c) {
        auto p = std::make_shared<Plane>(size_t(w) * h);
        // 97 doesn't divide the width of 100, so neighbouring rows start with different values and
        // a wrong row order can't go unnoticed. The peak is 96 × 0.04 + 2 = 5.84, above 1, so the
        // writer has to scale.
        for (size_t i = 0; i < p->size(); ++i) (*p)[i] = float((i % 97) * 0.04 + c);
        planes.push_back(p);
    }
    (*planes[0])[5] = std::numeric_limits<float>::quiet_NaN();
    (*planes[1])[6] = std::numeric_limits<float>::infinity();
    TiffWriter::WriteFloat(path, planes, w, h);
    const std::string bytes = ReadAll(path);
    // 60008 bytes of header and samples, a directory of 138 bytes (eleven entries, one more than
    // the integer files) and two arrays of 6 bytes: BitsPerSample at 60146 and SampleFormat at
    // 60152.
    ASSERT_EQ(bytes.size(), 60158u);
    EXPECT_EQ(U32At(bytes, 4), 60008u);
    EXPECT_EQ(U32At(bytes, 60008 + 2 + 24 + 8), 60146u);
    EXPECT_EQ(U32At(bytes, 60008 + 2 + 10 * 12 + 8), 60152u);
    const std::string dump = Shell("tiffdump " + path.string());
    EXPECT_NE(dump.find("SampleFormat (339) SHORT (3) 3<3 3 3>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("BitsPerSample (258) SHORT (3) 3<32 32 32>"), std::string::npos) << dump;
    EXPECT_EQ(Shell("tiffinfo " + path.string()).find("rror"), std::string::npos);

    // Our frame reader gives the planes back divided by their peak, rows in the same order (it
    // puts float pictures within 0..1 on the 16-bit scale).
    double peak = 0;
    // NaN and infinity are left out of the peak; an infinite peak would scale every finite sample
    // to zero.
    for (const auto& p : planes)
        for (float v : *p)
            if (std::isfinite(v)) peak = std::max(peak, double(v));
    const auto image = halvora::engine::TiffReader::Read(path);
    ASSERT_TRUE(image.Planes.has_value());
    const float scale = float(1.0 / peak);
    for (int c = 0; c < 3; ++c) {
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            const float v = (*planes[c])[i];
            // The comparison is exact, so the steps matter: the scaling is done in single
            // precision, the step to 65535 in double. NaN and infinity come back as 0.
            const float expected = std::isfinite(v) ? float(double(v * scale) * 65535.0) : 0.0f;
            ASSERT_EQ((*image.Planes)[c][i], expected) << c << " " << i;
        }
    }
    // The first row of the file is the top of the picture: the last stored row.
    const std::string first = Shell("PYENV_VERSION=system python3 -c \"import tifffile; a=tifffile.imread('" +
                                  path.string() + "'); print(repr(float(a[0,0,2])))\"");
    // Stored row 49 starts at sample 4900, and 4900 % 97 = 50, so its value is 2 + 2 = 4 before
    // scaling. Stored row 0 starts with 2, so an unflipped file would fail here.
    EXPECT_FLOAT_EQ(std::stof(first), (*planes[2])[size_t(h - 1) * w] * scale);
}

TEST(TiffWriter, FloatWithinOneIsUnscaledAndTwoPlanesAreGrey) {
    const fs::path path = Dir() / "grey-float.tif";
    // The finite peak of the first plane is exactly 1, so nothing is scaled. The 9.0 of the second
    // plane must affect neither the scale nor the samples.
    LayerPlanes planes = {std::make_shared<Plane>(Plane{-0.5f, 0.25f, 1.0f, std::numeric_limits<float>::infinity()}),
                          std::make_shared<Plane>(4, 9.0f)};
    TiffWriter::WriteFloat(path, planes, 2, 2);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 8u + 16 + 138);
    // Top row first: stored row 1 (1.0, 0 for infinity), then stored row 0 (-0.5, 0.25).
    EXPECT_EQ(Shell("PYENV_VERSION=system python3 -c \"import tifffile; print(tifffile.imread('" + path.string() +
                  "').tolist())\""),
              "[[1.0, 0.0], [-0.5, 0.25]]\n");
}

TEST(TiffWriter, TooBigIsRefusedBeforeAnyFile) {
    const fs::path path = Dir() / "huge.tif";
    StretchedImage huge;
    // 40000 × 30000 × 3 samples of 2 bytes are 7.2 billion bytes, more than a 32-bit TIFF offset
    // can reach. Samples stays empty, so the refusal has to come from the dimensions alone.
    huge.Width = 40000;
    huge.Height = 30000;
    huge.Channels = 3;
    try {
        TiffWriter::Write(path, huge);
        FAIL();
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "The picture is too big for a TIFF file.");
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
}

TEST(TiffWriter, FailedOverwriteKeepsTheOldFile) {
    const fs::path path = Dir() / "keep.tif";
    TiffWriter::Write(path, Gradient(10, 10, 1));
    const std::string before = ReadAll(path);
    // A child process whose file size limit stops the write half-way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The picture needs 720000 bytes, so the write runs into the limit. With SIGXFSZ ignored,
        // the write call returns an error where the signal would have ended the child.
        rlimit limit{50000, 50000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code carries the result to the parent: 0 for the expected IoError, 1 for a
        // write that went through. _exit leaves without running the exit handlers the child
        // inherited from the test program.
        try {
            TiffWriter::Write(path, Gradient(400, 300, 3));
        } catch (const IoError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
}

// A file written while its picture is made holds the same bytes as one written after, whatever
// rows the maker reports (in steps, all at once at the end, or none), and the same samples as
// tifffile reads.
TEST(TiffWriter, WrittenAsMadeMatchesWrittenAfter) {
    const StretchedImage image = Gradient(37, 29, 3);
    const fs::path after = Dir() / "after.tif";
    TiffWriter::Write(after, image);
    const std::string expected = ReadAll(after);
    // The numbers are running totals of finished rows, not steps. The last list repeats a total
    // and then goes past the height of 29, and neither may change the file.
    const std::vector<std::vector<int32_t>> reports{{1, 2, 10, 11, 28, 29}, {29}, {}, {5, 5, 40}};
    for (size_t k = 0; k < reports.size(); ++k) {
        SCOPED_TRACE(k);
        const fs::path path = Dir() / ("made" + std::to_string(k) + ".tif");
        const StretchedImage made = TiffWriter::WriteAsMade(path, 37, 29, 3, [&](const TiffWriter::RowsReady& ready) {
            StretchedImage copy = image;
            for (int32_t rows : reports[k]) ready(copy.Samples.data(), rows);
            return copy;
        });
        EXPECT_EQ(made, image);
        EXPECT_EQ(ReadAll(path), expected);
        EXPECT_FALSE(fs::exists(path.string() + ".part"));
    }
    EXPECT_EQ(TifffileSummary(Dir() / "made0.tif"), TifffileSummary(after));
}

// A maker that fails, or makes a picture of another size, leaves the old file as it was.
TEST(TiffWriter, FailedMakeKeepsTheOldFile) {
    const fs::path path = Dir() / "made-keep.tif";
    TiffWriter::Write(path, Gradient(10, 10, 1));
    const std::string before = ReadAll(path);
    const StretchedImage image = Gradient(20, 10, 1);
    EXPECT_THROW(TiffWriter::WriteAsMade(path, 20, 10, 1,
                                         [&](const TiffWriter::RowsReady& ready) -> StretchedImage {
                                             // Half of the rows are reported before the throw, so
                                             // the failure comes when the writer may already have
                                             // begun its output.
                                             ready(image.Samples.data(), 5);
                                             throw halvora::engine::CancelledError();
                                         }),
                 halvora::engine::CancelledError);
    EXPECT_EQ(ReadAll(path), before);
    // 11 rows are announced but the picture has 10, which only shows once the maker returns.
    EXPECT_THROW(TiffWriter::WriteAsMade(path, 20, 11, 1, [&](const TiffWriter::RowsReady&) { return image; }),
                 halvora::engine::ArgumentError);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
}

}  // namespace
