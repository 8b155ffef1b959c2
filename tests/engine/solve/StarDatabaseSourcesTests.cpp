// Star lists for the database builder: the CSV form and the Tycho-2 index layout, the latter in a
// tiny file of the same layout written by astropy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <unistd.h>

#include "core/Error.h"
#include "solve/Healpix.h"
#include "solve/StarDatabaseSources.h"

namespace halvora::engine::solve {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder that exists before the test body runs and is deleted with its
// contents afterwards.
class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id separates test programs running side by side, and the test name separates
        // tests within one process, so equal file names never collide.
        folder_ = fs::temp_directory_path() / ("stardb-sources-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is returned. Binary mode keeps the line endings as given.
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return folder_ / name;
    }
    fs::path folder_;
};

TEST_F(SourcesTest, CsvReadsRowsAndSkipsHeadingCommentsAndBlankLines) {
    // Covers spaces around fields, a plus sign, a CRLF ending, an exponent and a last row without
    // a newline.
    const fs::path path = Write("stars.csv", "ra,dec,mag\n# Vega\n279.2347, 38.7837, 0.03\n\n  10.5,-89.9,+12\r\n0,0,1e1");
    const auto stars = ReadStarCsv(path);
    ASSERT_EQ(stars.size(), 3u);
    EXPECT_EQ(stars[0], (CatalogueStar{279.2347, 38.7837, 0.03}));
    EXPECT_EQ(stars[1], (CatalogueStar{10.5, -89.9, 12}));
    EXPECT_EQ(stars[2], (CatalogueStar{0, 0, 10}));
}

TEST_F(SourcesTest, CsvRejectsBadLinesNamingThem) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1,2,3\n4,5\n", "Line 2 of bad.csv is not ra,dec,magnitude in degrees."},
        {"1,2,3\n4,95,1\n", "Line 2 of bad.csv is not ra,dec,magnitude in degrees."},
        {"1,2,3\n4,5,x\n", "Line 2 of bad.csv is not ra,dec,magnitude in degrees."},
        {"1,2,3\n4,5,NaN\n", "Line 2 of bad.csv is not ra,dec,magnitude in degrees."},
        {"1,2,3\n\n1;2;3\n", "Line 3 of bad.csv is not ra,dec,magnitude in degrees."},
    };
    for (const auto& c : cases) {
        const fs::path path = Write("bad.csv", c.text);
        try {
            ReadStarCsv(path);
            // Reached only when nothing was thrown; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << c.text;
        } catch (const InvalidDataError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.text;
        }
    }
}

// Writes an index file of the Tycho-2 layout with astropy: kd-tree arrays as raw little-endian
// bytes in one-column tables, the magnitudes as a FITS float column; returns the true stars.
std::vector<CatalogueStar> WriteSyntheticIndex(const fs::path& path, bool damaged = false) {
    // Each vector component from -1 to 1 is stored as round((v + 1) * scale), so -1 becomes 0 and
    // 1 becomes 2^32 - 1. The range table holds the three minima, the three maxima and the scale
    // as seven doubles. A damaged file claims 205 stars in KDT_NDAT over 200 rows of data. Stars
    // are printed only after the file is written, so a non-empty result means the index exists.
    const std::string script = R"PY(
import sys, numpy as np
from astropy.io import fits
path, damaged = sys.argv[1], sys.argv[2] == '1'
rng = np.random.default_rng(5)
n = 200
ra = rng.uniform(0, 360, n); dec = np.degrees(np.arcsin(rng.uniform(-1, 1, n))); mag = rng.uniform(2, 13, n)
v = np.stack([np.cos(np.radians(dec)) * np.cos(np.radians(ra)), np.cos(np.radians(dec)) * np.sin(np.radians(ra)), np.sin(np.radians(dec))], 1)
lo = np.array([-1.0, -1.0, -1.0]); scale = (2**32 - 1) / 2.0
q = np.round((v - lo) * scale).astype('<u4')
def raw(name, data, rows):
    # Byte columns keep every byte as written (text columns would turn trailing zero bytes into blanks).
    width = len(data) // rows
    return fits.BinTableHDU.from_columns([fits.Column(name=name, format='%dB' % width,
        array=np.frombuffer(data, dtype=np.uint8).reshape(rows, width))])
prim = fits.PrimaryHDU(); prim.header['ENDIAN'] = '04:03:02:01'
hdr = fits.BinTableHDU.from_columns([fits.Column(name='kdtree_header_stars', format='1A', array=np.array([b'x']))])
for k, val in (('KDT_NAME', 'stars'), ('KDT_NDAT', n if not damaged else n + 5), ('KDT_NDIM', 3), ('KDT_EXT', 'double'), ('KDT_INT', 'u32'), ('KDT_DATA', 'u32')):
    hdr.header[k] = val
rng_bytes = np.concatenate([lo, -lo, [scale]]).astype('<f8').tobytes()
hdus = [prim, hdr, raw('kdtree_lr_stars', np.zeros(4, '<u4').tobytes(), 4),
        raw('kdtree_range_stars', rng_bytes, 7), raw('kdtree_data_stars', q.tobytes(), n)]
hdus.append(fits.BinTableHDU.from_columns([fits.Column(name='HP', format='J', array=np.arange(n, dtype='>i4')),
                                           fits.Column(name='MAG_VT', format='E', array=mag.astype('>f4'))]))
fits.HDUList(hdus).writeto(path, overwrite=True)
for r, d, m in zip(ra, dec, mag.astype(np.float32)): print('%.12f %.12f %.9g' % (r, d, m))
)PY";
    const fs::path scriptPath = path.parent_path() / "make_index.py";
    std::ofstream(scriptPath) << script;
    // The quotes keep paths with spaces in one argument; the last argument becomes the script's
    // damaged flag.
    const std::string command = "PYENV_VERSION=system " + std::string(ORVELLA_PYTHON) + " '" + scriptPath.string() +
                                "' '" + path.string() + "' " + (damaged ? "1" : "0");
    std::vector<CatalogueStar> truth;
    FILE* pipe = ::popen(command.c_str(), "r");
    // An empty list stands for failure, as it does when Python or astropy cannot run and nothing
    // is printed.
    if (!pipe) return truth;
    double ra, dec, mag;
    while (std::fscanf(pipe, "%lf %lf %lf", &ra, &dec, &mag) == 3) truth.push_back({ra, dec, mag});
    ::pclose(pipe);
    return truth;
}

TEST_F(SourcesTest, TychoIndexLayoutDecodesPositionsAndMagnitudes) {
    const fs::path path = folder_ / "index.fits";
    const auto truth = WriteSyntheticIndex(path);
    // Stops here if the script failed, before the reader is blamed for a file that was never made.
    ASSERT_EQ(truth.size(), 200u) << "astropy fixture";
    const auto stars = ReadTychoIndex(path);
    ASSERT_EQ(stars.size(), truth.size());
    for (size_t i = 0; i < stars.size(); ++i) {
        // Comparing directions instead of raw angles avoids false differences at the 0/360 wrap
        // and near the poles, where a tiny shift changes right ascension a lot.
        const V3 a = V3::FromRaDec(stars[i].RaDeg * std::numbers::pi / 180, stars[i].DecDeg * std::numbers::pi / 180);
        const V3 b = V3::FromRaDec(truth[i].RaDeg * std::numbers::pi / 180, truth[i].DecDeg * std::numbers::pi / 180);
        // 32-bit components over a range of 2: a few parts in 1e9 of a radian.
        EXPECT_LT(V3::Angle(a, b), 1e-8) << i;
        // The column holds 32-bit floats, so the comparison is made at that precision.
        EXPECT_FLOAT_EQ(static_cast<float>(stars[i].Magnitude), static_cast<float>(truth[i].Magnitude)) << i;
    }
    const auto bright = ReadTychoIndex(path, 7.0);
    size_t expected = 0;
    // The magnitude limit is inclusive; each comparison adds 0 or 1.
    for (const auto& s : truth) expected += s.Magnitude <= 7.0;
    EXPECT_EQ(bright.size(), expected);
}

TEST_F(SourcesTest, TychoIndexRejectsOtherFiles) {
    const fs::path damaged = folder_ / "damaged.fits";
    // A non-empty list proves the file was written, so the rejection below comes from its content.
    ASSERT_FALSE(WriteSyntheticIndex(damaged, true).empty());
    try {
        ReadTychoIndex(damaged);
        ADD_FAILURE();
    } catch (const InvalidDataError& error) {
        EXPECT_STREQ(error.what(), "The star kd-tree of this index file is damaged.");
    }
    try {
        // 3000 blanks are more than one 2880-byte FITS block, so the file has room for a header
        // but holds no cards.
        ReadTychoIndex(Write("plain.txt", std::string(3000, ' ')));
        ADD_FAILURE();
    } catch (const InvalidDataError& error) {
        EXPECT_STREQ(error.what(), "This is not an astrometry.net index file with a star kd-tree.");
    }
    // Truncated in the middle of the kd-tree data.
    const fs::path good = folder_ / "good.fits";
    WriteSyntheticIndex(good);
    std::ifstream in(good, std::ios::binary);
    std::string goodBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 2900 bytes keep the primary header and 20 bytes of the next one. Cutting 3000 bytes from the
    // end removes the last 2880-byte block, which holds the 200 magnitude rows of 8 bytes, and the
    // end of its header.
    for (size_t cut : {goodBytes.size() / 2, goodBytes.size() - 3000, size_t{2900}}) {
        const fs::path path = Write("cut.fits", goodBytes.substr(0, cut));
        EXPECT_THROW(ReadTychoIndex(path), InvalidDataError) << cut;
    }
}

}  // namespace
}  // namespace halvora::engine::solve
