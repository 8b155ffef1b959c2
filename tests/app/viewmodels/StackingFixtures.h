#pragma once
// What the stacking tests share: a scratch folder, a stack file's cards as astropy reads them, and
// a session made from its label parts or of generated frames.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QString>

#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "support/GeneratedFixtures.h"
#include "core/Identifier.h"
#include "support/StackTruth.h"

namespace halvora::app::stacking_fixtures {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch() : path_(fs::temp_directory_path() / ("orvella-stacking-" + engine::core::NewId12())) {
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The cards of a FITS file as astropy reads them (keyword → type and value), in file order.
struct AstropyCards {
    std::vector<std::string> Order;
    std::map<std::string, std::pair<std::string, std::string>> Cards;
};

inline AstropyCards ReadWithAstropy(const fs::path& file) {
    const std::string command = "PYENV_VERSION=system '" + orvella::test::FixturePython() + "' '" + ORVELLA_FIXTURES_DIR +
                                "/stacking_fits_check.py' '" + file.string() + "' '" + file.string() + ".bin' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("could not start astropy");
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (::pclose(pipe) != 0) throw std::runtime_error("astropy could not read the file: " + output);
    AstropyCards result;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("CARD\t", 0) != 0) continue;
        const auto a = line.find('\t', 5), b = line.find('\t', a + 1);
        const std::string keyword = line.substr(5, a - 5);
        result.Order.push_back(keyword);
        result.Cards[keyword] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    return result;
}

inline std::shared_ptr<SessionGroup> Session(const std::string& key, const QString& target, const std::string& filter,
                                      const std::string& night) {
    auto s = std::make_shared<SessionGroup>();
    s->Key = key;
    s->Target = target;
    s->Filter = filter;
    s->Night = night;
    return s;
}

// A "Red" session of `target` on 2024-01-05: four generated 128 × 96 frames copied into
// <dir>/red, each measured (FWHM rising from 2.0) and judged good.
inline std::shared_ptr<SessionGroup> GeneratedRedSession(const Scratch& dir, const std::string& target, int seed) {
    const auto frames = orvella::test::StackTruth::Make(
        "--count 4 --width 128 --height 96 --stars 30 --min-peak 40 --max-peak 200 --shift 2 --angle 0 "
        "--bitpix -32 --seed " + std::to_string(seed) + " --sigma 20");
    auto red = Session("cam\x1F" + target + "\x1FRed\x1F" "300\x1F" "2024-01-05", QString::fromStdString(target), "Red",
                       "2024-01-05");
    fs::create_directories(dir / "red");
    for (size_t i = 0; i < frames.Frames.size(); ++i) {
        const fs::path copy = dir / "red" / frames.Frames[i].filename();
        fs::copy_file(frames.Frames[i], copy, fs::copy_options::overwrite_existing);
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = copy.string();
        r->Measured = true;
        r->NStars = 30;
        r->MedianFwhm = 2.0 + 0.1 * double(i);
        r->Width = frames.Width;
        r->Height = frames.Height;
        r->ExpTime = "300";
        r->Filter = "Red";
        auto row = std::make_shared<FrameRow>(r);
        FrameRow::Judged judged;
        judged.Verdict = "good";
        row->SetVerdicts(judged);
        row->SetSession(red);
        red->Frames.push_back(row);
    }
    return red;
}

// Three 300 s Ha lights of `session`'s night (8 x 6, FWHM 2, 3 and 4, dated `date`) under
// <folder>/lights/<night>/, judged good. The files are not written.
inline void AddThreeHaLights(const std::shared_ptr<SessionGroup>& session, const fs::path& folder,
                             const std::string& date) {
    for (int i = 0; i < 3; ++i) {
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = (folder / ("lights/" + session->Night + "/l" + std::to_string(i) + ".fits")).string();
        r->Measured = true;
        r->MedianFwhm = 2 + i;
        r->Filter = "Ha";
        r->Instrument = "ASI";
        r->Width = 8;
        r->Height = 6;
        r->ExpTime = "300";
        r->DateObs = date;
        auto row = std::make_shared<FrameRow>(r);
        FrameRow::Judged judged;
        judged.Verdict = "good";
        row->SetVerdicts(judged);
        row->SetSession(session);
        session->Frames.push_back(row);
    }
}

// Runs the event loop until the road has ended (false when `ms` passed first).
inline bool WaitUntilDone(const QFuture<void>& future, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.isFinished();
}

}  // namespace halvora::app::stacking_fixtures
