#pragma once
// Stack files written for the tests and stored: a small one-star stack under any key, and two
// stored stacks of one session for the tests that show, save and compare them. The files are
// written under the test's folder and put in the store given.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/stacking/FitsWriter.h"
#include "frames/FitsReader.h"
#include "screening/FrameRow.h"
#include "screening/Sessions.h"
#include "stores/StackStore.h"
#include "app/stacking/StoredStacks.h"
#include "support/StackTruth.h"
#include "StackingFixtures.h"

namespace halvora::app::stacking_fixtures {

// A small stack file (32 x 24, one star) with the given exposure sum, written as
// <dir>/stack<n>.fits (n counting `files` up) and stored under `key`.
inline StackEntry PutSmallStack(const Scratch& dir, StackStore& store, int& files, const std::string& key, bool kept,
                                int frames, DateTime created, const std::string& exposure = "3725") {
    const std::filesystem::path path = dir / ("stack" + std::to_string(++files) + ".fits");
    std::vector<float> plane(32 * 24, 0.0f);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = 100.0f + float(i % 7);
    plane[12 * 32 + 16] = 5000.0f;
    const std::vector<engine::stacking::FitsWriter::CardValue> cards = {
        {"OBJECT", "M31"}, {"FILTER", "Ha"}, {"EXPTIME", exposure}};
    engine::stacking::FitsWriter::WritePlanes(path, std::vector<std::vector<float>>{plane}, 32, 24, cards);
    StackEntry entry{key, path.string(), kept, frames, "Stack of " + std::to_string(frames) + " frames", created};
    store.Put(entry);
    return entry;
}

// A session of one measured frame of a generated field, its good-frames stack the frame itself and
// its all-frames stack the same sky moved 3 px to the right with its own noise (its first columns
// uncovered).
struct StoredStackPair {
    std::shared_ptr<SessionGroup> Session;
    orvella::test::StackTruth Truth;
    int Width = 0, Height = 0;

    // The session, its frame and both stacks, stored in `store`.
    void Make(const Scratch& dir, StackStore& store) {
        Truth = orvella::test::StackTruth::Make(
            "--count 2 --width 160 --height 120 --stars 40 --min-peak 40 --max-peak 300 --shift 0 --bitpix -32");
        Session = stacking_fixtures::Session("cam\x1FM 31\x1FL\x1F" "300\x1F" "2024-01-05", "M 31", "L", "2024-01-05");
        auto r = std::make_shared<engine::FrameResult>();
        r->Path = Truth.Frames[0].string();
        r->Measured = true;
        auto row = std::make_shared<FrameRow>(r);
        row->SetSession(Session);
        Session->Frames.push_back(row);

        engine::FitsImage frame = engine::FitsReader::Read(Truth.Frames[0]);
        Width = frame.Width;
        Height = frame.Height;
        std::vector<float> moved(frame.Pixels.size(), 0.0f);
        uint32_t seed = 12345;
        for (int y = 0; y < Height; ++y)
            for (int x = 3; x < Width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 2 * Truth.Sigma;
                moved[size_t(y) * Width + x] = frame.Pixels[size_t(y) * Width + x - 3] + float(noise);
            }
        Put(dir, store, 0, frame.Pixels, Width, Height);
        Put(dir, store, 1, moved, Width, Height);
    }

    // A stack of the session's `set` of one plane, written as <dir>/stack<set>.fits and stored.
    StackEntry Put(const Scratch& dir, StackStore& store, int set, const std::vector<float>& plane, int w, int h) const {
        const std::filesystem::path path = dir / ("stack" + std::to_string(set) + ".fits");
        engine::stacking::FitsWriter::WritePlanes(
            path, std::vector<std::vector<float>>{plane}, w, h,
            std::vector<engine::stacking::FitsWriter::CardValue>{{"OBJECT", "M 31"}, {"FILTER", "L"}});
        StackEntry entry{StackKeyOf(*Session, set), path.string(), false, 5 + set,
                         "Stack of " + std::to_string(5 + set) + " frames", DateTime::LocalNow()};
        store.Put(entry);
        return entry;
    }
};

}  // namespace halvora::app::stacking_fixtures
