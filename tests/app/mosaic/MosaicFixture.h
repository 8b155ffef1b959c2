#pragma once
// Shared by the mosaic tests: waiting on the event loop, the 2×2 panel fixture made by
// tests/fixtures/mosaic_panels.py, python3 as an outside reader, and small made-up panels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/mosaic/MosaicViewModel.h"

namespace orvella::mosaictest {

namespace fs = std::filesystem;
using halvora::app::MosaicViewModel;
using halvora::engine::stacking::MosaicPanel;

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Until the running job has ended and its last posted step has run.
inline bool WaitIdle(MosaicViewModel& vm, int timeoutMs = 120000) {
    const bool ok = WaitFor([&] { return !vm.Busy() && !vm.HasJob(); }, timeoutMs);
    QCoreApplication::processEvents();
    return ok;
}

inline std::string RunPython(const std::string& program) {
    const fs::path script = fs::temp_directory_path() / ("orvella-mosaic-py-" + std::to_string(::getpid()) + ".py");
    std::ofstream(script) << program;
    std::string out;
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + script.string() + "' 2>&1";
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    fs::remove(script);
    return out;
}

// Four mono panels of 380 × 290 pixels, the 2×2 fixture made into the folder `name`.
inline std::vector<fs::path> MakeFixturePanels(const std::string& name, const std::string& extra) {
    const char* root = std::getenv("ORVELLA_TEST_ROOT");
    const fs::path dir = fs::path(root ? root : fs::temp_directory_path().string()) / name;
    fs::create_directories(dir);
    const std::string command = std::string("PYENV_VERSION=system '") + ORVELLA_PYTHON + "' '" + ORVELLA_FIXTURES +
                                "/mosaic_panels.py' --out '" + dir.string() +
                                "' --width 640 --height 480 --stars 600 --overlap 0.2 " + extra + " > /dev/null 2>&1";
    std::vector<fs::path> out;
    if (std::system(command.c_str()) != 0) return out;
    for (int k = 0; k < 4; ++k) out.push_back(dir / ("panel_" + std::to_string(k) + ".fits"));
    return out;
}

// The 2×2 fixture with every panel's WCS, made once per run.
inline const std::vector<fs::path>& FixturePanels() {
    static std::vector<fs::path> files = MakeFixturePanels("mosaic-panels", "");
    return files;
}

// The same sky with no WCS in any panel: they can only be placed by their stars.
inline const std::vector<fs::path>& UnsolvedFixturePanels() {
    static std::vector<fs::path> files = MakeFixturePanels("mosaic-panels-unsolved", "--no-wcs 0,1,2,3");
    return files;
}

inline QStringList FixtureList(const std::vector<fs::path>& panels = FixturePanels()) {
    QStringList out;
    for (const auto& f : panels) out.push_back(QString::fromStdString(f.string()));
    return out;
}

// A panel placed by hand: its plate centred at (ra, dec) with the given scale, and a canvas box.
inline std::shared_ptr<MosaicPanel> MadePanel(const std::string& name, double ra, double dec, int width = 200,
                                              int height = 150, double arcsecPerPixel = 10) {
    auto p = std::make_shared<MosaicPanel>();
    p->Name = name;
    p->Path = "/nowhere/" + name + ".fits";
    p->Width = width;
    p->Height = height;
    p->Channels = 1;
    halvora::engine::solve::PlateSolution plate;
    plate.RaDeg = ra;
    plate.DecDeg = dec;
    plate.PixelScaleArcsec = arcsecPerPixel;
    plate.SensorWidth = width;
    plate.SensorHeight = height;
    const double s = arcsecPerPixel / 3600 * 3.14159265358979323846 / 180;
    plate.CdXX = -s;
    plate.CdYY = s;
    plate.FovWidthDeg = width * arcsecPerPixel / 3600;
    plate.FovHeightDeg = height * arcsecPerPixel / 3600;
    p->Plate = plate;
    return p;
}

}  // namespace orvella::mosaictest
