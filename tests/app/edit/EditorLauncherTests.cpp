// A picture file becomes an editor source: read with the frame readers, checked against the raw
// planes the fixture script wrote beside its FITS files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/edit/EditorLauncher.h"
#include "solve/PlateSolution.h"
#include "EditorFixtures.h"

using namespace halvora::app;
namespace fs = std::filesystem;

TEST(EditorLauncherTest, AFitsStackBecomesAGreySource) {
    const fs::path folder = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "launcher-field";
    const std::string command = "PYENV_VERSION=system python3 " ORVELLA_FIXTURES_DIR
                                "/colour_starfield.py --width 200 --height 120 --out '" +
                                folder.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const EditorSource source = EditorLauncher::SourceFromFile(folder / "R.fits");
    EXPECT_EQ(source.Title, "R");
    EXPECT_EQ(source.FileStem, "R");
    EXPECT_EQ(source.Detail, QString::fromStdString(folder.string()));
    EXPECT_EQ(source.Kind, "picture");
    EXPECT_FALSE(source.FitFullResolution);
    ASSERT_TRUE(source.Inputs);
    EXPECT_EQ(*source.Inputs, QStringList{QString::fromStdString((folder / "R.fits").string())});
    ASSERT_EQ(source.Picture.Planes.size(), 1u);
    EXPECT_EQ(source.Picture.Width, 200);
    EXPECT_EQ(source.Picture.Height, 120);

    std::ifstream raw(folder / "r.f32", std::ios::binary);
    std::vector<float> expected(200 * 120);
    raw.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * sizeof(float)));
    ASSERT_TRUE(raw.good());
    EXPECT_EQ(*source.Picture.Planes[0], expected);

    // The file's WCS cards come with it, mapping a pixel where astropy puts it.
    ASSERT_TRUE(source.Plate);
    const std::string sky = "PYENV_VERSION=system python3 -c 'import sys; from astropy.io import fits; "
                            "from astropy.wcs import WCS; w = WCS(fits.getheader(sys.argv[1])); "
                            "print(*w.wcs_pix2world([[17, 101]], 0)[0])' '" +
                            (folder / "R.fits").string() + "' > '" + (folder / "sky.txt").string() + "'";
    ASSERT_EQ(std::system(sky.c_str()), 0);
    std::ifstream in(folder / "sky.txt");
    double ra = 0, dec = 0;
    ASSERT_TRUE(in >> ra >> dec);
    const auto [r, d] = source.Plate->ToWcs().PixelToSky(17, 101);
    EXPECT_NEAR(r * 180 / M_PI, ra, 1e-7);
    EXPECT_NEAR(d * 180 / M_PI, dec, 1e-7);
}

TEST(EditorLauncherTest, AMissingFileFailsWithASentence) {
    EXPECT_THROW(EditorLauncher::SourceFromFile("/nonexistent/picture.fits"), std::exception);
}

// An 8-bit RGB TIFF of a red, a green and a blue band, written by PIL, with a little of the other
// two colours in each band: opened as the editor opens a file handed to the program and drawn
// with the default stretch, each band keeps its own colour.
TEST(EditorLauncherTest, AnEightBitTiffOfColourBandsKeepsItsColours) {
    const fs::path file = fs::path(std::getenv("ORVELLA_TEST_ROOT")) / "launcher-bands" / "bands.tif";
    fs::create_directories(file.parent_path());
    const std::string command = "PYENV_VERSION=system python3 -c 'import sys, numpy as np; from PIL import Image; "
                                "a = np.full((300, 600, 3), 2, np.uint8); a[:, :200, 0] = 255; a[:, 200:400, 1] = 252; "
                                "a[:, 400:, 2] = 255; Image.fromarray(a, \"RGB\").save(sys.argv[1])' '" +
                                file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EditorViewModel vm(EditorLauncher::SourceFromFile(file));
    ASSERT_TRUE(halvora::app::testing::WaitForRender(vm));
    const QImage shown = vm.Preview().Image();
    ASSERT_FALSE(shown.isNull());
    for (int band = 0; band < 3; ++band) {
        const QColor c = shown.pixelColor((2 * band + 1) * shown.width() / 6, shown.height() / 2);
        const int channel[3] = {c.red(), c.green(), c.blue()};
        EXPECT_GE(channel[band], 200) << "band " << band;
        for (int other = 0; other < 3; ++other) {
            if (other == band) continue;
            EXPECT_LE(channel[other], 60) << "band " << band << ", channel " << other;
        }
    }
}
