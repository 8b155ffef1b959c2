// A picture file becomes an editor source: read with the frame readers, checked against the raw
// planes the fixture script wrote beside its FITS files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/edit/EditorLauncher.h"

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
}

TEST(EditorLauncherTest, AMissingFileFailsWithASentence) {
    EXPECT_THROW(EditorLauncher::SourceFromFile("/nonexistent/picture.fits"), std::exception);
}
