// Folder scans and the camera raw switch: raw files are frame files of a folder exactly while the
// switch that start-up turns on is on; processing products among them stay out of scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "stores/FrameFiles.h"

namespace halvora::app {
namespace {

using test::ScratchFolder;
using test::WriteBytes;

struct RawSwitch {
    explicit RawSwitch(bool on) { FrameFiles::SetIncludeRaw(on); }
    ~RawSwitch() { FrameFiles::SetIncludeRaw(false); }
};

std::vector<std::string> Listed(const ScratchFolder& dir) {
    auto files = FrameFiles::List({dir.Path().string()}, true);
    std::sort(files.begin(), files.end());
    return files;
}

TEST(RawFrameListing, RawFilesJoinFolderScansOnlyWhileTheSwitchIsOn) {
    ScratchFolder dir;
    for (const char* name : {"a.fits", "IMG_0001.CR2", "IMG_0002.cr3", "DSC_0003.NEF", "b.nrw", "c.pef",
                             "night/M31_Light_001.dng", "d.raf", "e.arw", "f.jpg"})
        WriteBytes(dir / name, "1");
    {
        RawSwitch off(false);
        EXPECT_EQ(Listed(dir), std::vector<std::string>{dir / "a.fits"});
    }
    RawSwitch on(true);
    const std::vector<std::string> expected = {dir / "DSC_0003.NEF", dir / "IMG_0001.CR2", dir / "IMG_0002.cr3",
                                               dir / "a.fits",       dir / "b.nrw",        dir / "c.pef",
                                               dir / "night/M31_Light_001.dng"};
    EXPECT_EQ(Listed(dir), expected);
    EXPECT_TRUE(FrameFiles::IsScannableFrame(dir / "night/M31_Light_001.dng"));
    EXPECT_FALSE(FrameFiles::IsScannableFrame(dir / "pp_M31_Light_001.dng"));
    EXPECT_FALSE(FrameFiles::IsScannableFrame(dir / "d.raf"));
}

}  // namespace
}  // namespace halvora::app
