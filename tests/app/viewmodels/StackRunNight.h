#pragma once
// What the stacking run tests share: a night of six generated 128 × 96 frames copied into
// <dir>/night (kept stacks go beside the frames, never into the shared fixture), and sessions of
// measured good rows over frames, the first of them the sharpest.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "support/StackTruth.h"
#include "StackingFixtures.h"

namespace halvora::app::stacking_fixtures {

struct StackRunNight {
    orvella::test::StackTruth Truth;

    // The frames made and copied; Truth.Frames then names the copies.
    void Make(const Scratch& dir) {
        Truth = orvella::test::StackTruth::Make(
            "--count 6 --width 128 --height 96 --stars 30 --min-peak 25 --max-peak 150 --shift 6 --bitpix -32");
        std::filesystem::create_directories(dir / "night");
        for (auto& frame : Truth.Frames) {
            std::filesystem::copy_file(frame, dir / "night" / frame.filename());
            frame = dir / "night" / frame.filename();
        }
    }

    // A session of measured good rows over the frames; frame 0 is the sharpest.
    std::shared_ptr<SessionGroup> SessionFor(const std::vector<std::filesystem::path>& frames, const QString& target,
                                             const std::string& exposure) const {
        auto s = Session("cam\x1F" + target.toStdString() + "\x1FL\x1F" + exposure + "\x1F" "2024-01-05", target, "L",
                         "2024-01-05");
        for (size_t i = 0; i < frames.size(); ++i) {
            auto r = std::make_shared<engine::FrameResult>();
            r->Path = frames[i].string();
            r->Measured = true;
            r->NStars = 30;
            r->MedianFwhm = i == 0 ? 2.0 : 3.0 + 0.1 * double(i);
            r->Width = Truth.Width;
            r->Height = Truth.Height;
            r->ExpTime = exposure;
            r->Filter = "L";
            auto row = std::make_shared<FrameRow>(r);
            FrameRow::Judged judged;
            judged.Verdict = "good";
            row->SetVerdicts(judged);
            row->SetTargetName(target);
            row->SetSession(s);
            s->Frames.push_back(row);
        }
        return s;
    }
};

}  // namespace halvora::app::stacking_fixtures
