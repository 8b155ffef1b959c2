// A preview keeps each layer's display values and renders again only the layer that changed: after
// any change, of either layer's look, a switch, the pixels, or a stopped render, the preview must
// equal the one a new pipeline renders from nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>

#include "core/Error.h"
#include "engine/edit/EditPipeline.h"
#include "engine/edit/RowLoop.h"

using halvora::engine::CancelledError;
using halvora::engine::PreviewImage;
using namespace halvora::engine::edit;

namespace {

constexpr int kWidth = 900, kHeight = 640, kPreview = 450;

// Sky with a glow and noise; stars alone on black for the stars layer.
LayerPlanes Planes(bool stars, unsigned seed) {
    // One generator supplies the noise and then the star positions, so a seed fixes the whole
    // picture as long as the order of the draws stays the same.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0, 0.004f);
    // The margin of 6 keeps the 7 by 7 patch of a star inside the plane: a centre at column 6
    // reaches back to 3, and one at 893 reaches 896 of 899.
    std::uniform_int_distribution<int> px(6, kWidth - 7), py(6, kHeight - 7);
    LayerPlanes planes;
    for (int c = 0; c < 3; ++c) planes.push_back(std::make_shared<Plane>(size_t(kWidth) * kHeight, 0.0f));
    if (!stars) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The glow is centred on (500, 300) and stronger in the later channels: without
                // noise its peak is 0.09 in the first and 0.142 in the third. That colour gives
                // the hue and saturation changes something to act on.
                const double dx = (x - 500.0) / 140, dy = (y - 300.0) / 100;
                for (int c = 0; c < 3; ++c)
                    (*planes[size_t(c)])[size_t(y) * kWidth + x] =
                        float(0.05 + 0.01 * c + 0.04 * std::exp(-(dx * dx + dy * dy)) * (1 + 0.4 * c) + noise(rng));
            }
    }
    // Runs for both kinds of layer, so the sky carries stars as well. Values are added, so
    // overlapping stars sum up.
    for (int s = 0; s < 300; ++s) {
        const int cx = px(rng), cy = py(rng);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                for (int c = 0; c < 3; ++c)
                    (*planes[size_t(c)])[size_t(cy + dy) * kWidth + cx + dx] +=
                        (0.4f + 0.2f * c) * std::exp(-(dx * dx + dy * dy) / 2.5f);
    }
    return planes;
}

struct Picture {
    LayerPtr Sky, Stars;
};

// The seeds differ, so the two layers have their stars in different places.
Picture MakePicture() {
    return {std::make_shared<EditLayer>(Planes(false, 1), kWidth, kHeight, kPreview, false),
            std::make_shared<EditLayer>(Planes(true, 2), kWidth, kHeight, kPreview, true)};
}

// What a pipeline that has never rendered makes of the same layers and settings.
PreviewImage Fresh(const EditPipeline& used) {
    // The new pipeline gets the same layer objects, not copies, so painted pixels are seen by both
    // and the comparison is about what the used pipeline kept. Every setting that Changes()
    // touches must be carried over here, or the two previews would differ for no fault of the
    // reuse.
    EditPipeline fresh(used.SkyLayer());
    fresh.SetStars(used.StarsLayer());
    fresh.SetSkyLayerLook(used.SkyLayerLook());
    fresh.SetStarsLayerLook(used.StarsLayerLook());
    fresh.SetHideStars(used.HideStars());
    fresh.SetStarsOnly(used.StarsOnly());
    return fresh.RenderPreview();
}

// Adds settings beyond the defaults, such as local tone, a hue turn and star reduction, so the
// changes also run while those steps are active.
LayerLook Heavy(LayerKind kind) {
    LayerLook look = LayerLook::Default(kind);
    if (kind == LayerKind::Sky) {
        look.Shadows = 0.3;
        look.HighlightCompress = 0.5;
        look.HueRed = 0.2;
    } else {
        look.StarReduce = 0.5;
    }
    return look;
}

struct Change {
    std::string Name;
    std::function<void(EditPipeline&)> Apply;
};

std::vector<Change> Changes() {
    const auto sky = [](const std::function<void(LayerLook&)>& edit) {
        // The edit is captured by copy, because the returned function outlives the reference it
        // came in by. Reading the current look first means that each change builds on the earlier
        // ones.
        return [edit](EditPipeline& p) {
            LayerLook look = p.SkyLayerLook();
            edit(look);
            p.SetSkyLayerLook(look);
        };
    };
    const auto stars = [](const std::function<void(LayerLook&)>& edit) {
        return [edit](EditPipeline& p) {
            LayerLook look = p.StarsLayerLook();
            edit(look);
            p.SetStarsLayerLook(look);
        };
    };
    // The order matters: switching the channel stretch off shows something only after it was
    // switched on, and the same goes for showing the stars again after hiding them.
    return {
        {"sky saturation", sky([](LayerLook& l) { l.Saturation = 1.6; })},
        // Colour settings start from the sky's values before its colour steps; the others between
        // them make those values anew.
        {"sky hue turn", sky([](LayerLook& l) { l.HueBlue = 0.5; })},
        {"sky colour balance (new values before the colour steps)", sky([](LayerLook& l) { l.Temperature = 0.3; })},
        {"sky hue luminance", sky([](LayerLook& l) { l.LumGreen = 1.5; })},
        {"sky colour kept in the stretch (new values)", sky([](LayerLook& l) { l.ColorKeep = 0.8; })},
        {"sky sector saturation", sky([](LayerLook& l) { l.SatRed = 1.5; })},
        {"sky channel stretch (new values)", sky([](LayerLook& l) { l.ChannelStretch = 0.4; })},
        {"sky SCNR", sky([](LayerLook& l) { l.ScnrAmount = 0.6; })},
        {"sky channel stretch off (new values)", sky([](LayerLook& l) { l.ChannelStretch = 0; })},
        {"sky brightness (a new fit and masks)", sky([](LayerLook& l) { l.Brightness = 0.2; })},
        {"sky highlight compression (a new mask)", sky([](LayerLook& l) { l.HighlightCompress = 0.1; })},
        {"sky contrast", sky([](LayerLook& l) { l.Contrast = 0.4; })},
        {"stars saturation", stars([](LayerLook& l) { l.Saturation = 1.5; })},
        {"stars brightness (a new fit)", stars([](LayerLook& l) { l.Brightness = 0.3; })},
        {"stars reduction (a new mask)", stars([](LayerLook& l) { l.StarReduce = 0.2; })},
        {"stars opacity", stars([](LayerLook& l) { l.Opacity = 0.5; })},
        {"stars hidden", [](EditPipeline& p) { p.SetHideStars(true); }},
        {"stars shown again", [](EditPipeline& p) { p.SetHideStars(false); }},
        {"stars only", [](EditPipeline& p) { p.SetStarsOnly(true); }},
        {"sky and stars again", [](EditPipeline& p) { p.SetStarsOnly(false); }},
        {"sky pixels painted",
         [](EditPipeline& p) {
             auto held = p.TryLockLayers();
             // No render is running at this point, so the lock must be free. A failed ASSERT
             // leaves this lambda alone, not the test that called it.
             ASSERT_TRUE(held.owns_lock());
             const LayerPtr layer = p.SkyLayer();
             for (const auto& plane : layer->Planes())
                 for (int y = 100; y < 300; ++y)
                     for (int x = 200; x < 420; ++x) (*plane)[size_t(y) * kWidth + x] *= 1.5f;
             // The bounds are inclusive, so 419 and 299 match the loops that stop before 420 and
             // 300. The binned values are renewed after the pixels are written and before the
             // pipeline is told, all under the one lock; without the last call the preview could
             // still show what it kept from the old pixels.
             layer->Rebin(200, 100, 419, 299);
             p.PixelsChanged(held);
         }},
        {"stars layer replaced", [](EditPipeline& p) {
             p.SetStars(std::make_shared<EditLayer>(Planes(true, 3), kWidth, kHeight, kPreview, true));
         }},
    };
}

// The sizes are checked before the bytes are indexed. Differing bytes are counted, so a bad
// preview gives one failure with a total instead of one for each byte.
void ExpectSame(const PreviewImage& kept, const PreviewImage& fresh) {
    ASSERT_EQ(kept.Width, fresh.Width);
    ASSERT_EQ(kept.Height, fresh.Height);
    ASSERT_EQ(kept.Bgra.size(), fresh.Bgra.size());
    size_t differing = 0;
    for (size_t i = 0; i < kept.Bgra.size(); ++i) differing += kept.Bgra[i] != fresh.Bgra[i];
    EXPECT_EQ(differing, 0u) << "of " << kept.Bgra.size() << " bytes";
}

}  // namespace

// The changes run one after another on one pipeline, as a user's edits do, so each starts from
// the values the one before kept.
TEST(PreviewReuse, EveryChangeGivesTheFreshPreview) {
    for (const bool heavy : {false, true}) {
        // Each pass needs its own picture, since the list of changes paints the sky's pixels and
        // replaces the stars layer.
        const Picture picture = MakePicture();
        EditPipeline pipeline(picture.Sky);
        pipeline.SetStars(picture.Stars);
        if (heavy) {
            pipeline.SetSkyLayerLook(Heavy(LayerKind::Sky));
            pipeline.SetStarsLayerLook(Heavy(LayerKind::Stars));
        }
        pipeline.RenderPreview();
        for (const Change& change : Changes()) {
            SCOPED_TRACE(change.Name + (heavy ? " over heavy looks" : ""));
            // Nothing has changed since the last render, so this gives the bytes to compare
            // against and leaves the kept values in place for the change to work on.
            const PreviewImage before = pipeline.RenderPreview();
            change.Apply(pipeline);
            const PreviewImage after = pipeline.RenderPreview();
            ExpectSame(after, Fresh(pipeline));
            // A change that shows nothing new would prove nothing.
            EXPECT_NE(after.Bgra, before.Bgra);
        }
    }
}

// An unchanged pipeline renders the same bytes again from what it kept.
TEST(PreviewReuse, AnUnchangedPreviewIsTheSame) {
    const Picture picture = MakePicture();
    EditPipeline pipeline(picture.Sky);
    pipeline.SetStars(picture.Stars);
    const PreviewImage first = pipeline.RenderPreview();
    ExpectSame(pipeline.RenderPreview(), first);
    // The same wrong preview twice would pass the check above, so the first one is also held
    // against a new pipeline.
    ExpectSame(first, Fresh(pipeline));
}

// A stop before the render ends it at once; a stop part way through drops the half-made values,
// so the next preview is whole.
TEST(PreviewReuse, AStoppedPreviewLeavesNothingHalfMade) {
    const Picture picture = MakePicture();
    EditPipeline pipeline(picture.Sky);
    pipeline.SetStars(picture.Stars);
    pipeline.RenderPreview();
    {
        std::stop_source stopped;
        stopped.request_stop();
        // The preview was rendered just before and nothing has changed, yet a stop that is already
        // requested still throws and does not hand back the kept picture.
        EXPECT_THROW(pipeline.RenderPreview(stopped.get_token()), CancelledError);
    }
    // The different counts stop the render at different depths, so different values are half made
    // when it ends.
    for (const int64_t bandsBeforeStop : {1, 3, 6}) {
        SCOPED_TRACE("stopped after " + std::to_string(bandsBeforeStop) + " bands");
        // Both looks must change, or the render could answer from kept values and leave little to
        // interrupt. The steps add up: a saturation of 1.2 goes to 1.4, 1.6 and 1.8 over the three
        // passes.
        LayerLook look = pipeline.SkyLayerLook();
        look.Saturation += 0.2;
        pipeline.SetSkyLayerLook(look);
        LayerLook starsLook = pipeline.StarsLayerLook();
        starsLook.Saturation += 0.2;
        pipeline.SetStarsLayerLook(starsLook);
        std::stop_source source;
        std::atomic<bool> finished{false};
        // The band counter runs on across renders, so its value is taken before the worker starts
        // and the wait looks at the difference.
        const int64_t start = RowBandsDone.load();
        std::thread worker([&] {
            try {
                // The render may finish before the stop reaches it, so both a normal return and a
                // cancellation are accepted. The flag is set after either one, which keeps the
                // wait below from spinning forever when fewer bands are needed than it waits for.
                pipeline.RenderPreview(source.get_token());
            } catch (const CancelledError&) {
            }
            finished = true;
        });
        while (!finished && RowBandsDone.load() - start < bandsBeforeStop) std::this_thread::yield();
        source.request_stop();
        // The worker must have ended before the pipeline is used again on this thread and before
        // the objects it refers to go out of scope.
        worker.join();
        // The looks stay as changed, so this render has to make what the stopped one did not
        // finish.
        ExpectSame(pipeline.RenderPreview(), Fresh(pipeline));
    }
}
