#pragma once
// What the Mosaic Stitcher's panel picker offers from a scan: each target's colour-camera stack,
// its colour pictures, its filters (split by exposure where two or more exposures each have frames
// enough), and the stored stacks of the scanned targets. Each choice knows whether its file exists
// already and carries the operation that finds or makes it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pictures/MosaicSourceChoice.h"
#include "app/stacking/ColourPictures.h"

namespace halvora::app {

class StackStore;

// A group of sessions on the sky: the frame standing for it, its plate solution and its size.
struct SkyFootprint {
    std::shared_ptr<const engine::solve::PlateSolution> Plate;
    std::string SamplePath;
    int32_t Width = 0;
    int32_t Height = 0;
};
// Among the light frames measured without an error: the one with a sky solution and the most stars,
// else the one with the most stars (its solution then read from its file's header when it exists).
// The size is the solution's sensor size, else the measured size times the analysis binning.
SkyFootprint RepresentativeFootprint(const std::vector<std::shared_ptr<SessionGroup>>& sessions);

// Makes the operations behind the choices; the caller decides on which thread work runs.
struct MosaicChoiceMakers {
    // The stored (or newly made) stack of a session for a role, at most `cap` frames (0: all).
    std::function<MosaicSourceChoice::PathResolver(std::shared_ptr<SessionGroup> session, char role)> FilterStack;
    // The colour picture of an option; `goodByRole` holds each role's good-frame count.
    std::function<MosaicSourceChoice::PathResolver(ColourPictureOption option,
                                                   std::shared_ptr<const std::map<std::string, int32_t>> goodByRole)>
        ColourPicture;
};

// The choices in the picker's order; no store gives none. At most 200 recent stacks are looked at.
std::vector<MosaicSourceChoice> MosaicSourceChoicesOf(const std::vector<std::shared_ptr<SessionGroup>>& sessions,
                                                      StackStore* store, const FilterTypeRules& rules,
                                                      const MosaicChoiceMakers& makers);

// Whether a colour picture stored under its full-depth key serves a request for `caps`: not when a
// role is asked for fewer frames (above 0) than it has good ones.
bool FullDepthColourServes(const std::map<std::string, int32_t>& goodByRole,
                           const std::optional<MosaicSourceChoice::FrameCaps>& caps);

}  // namespace halvora::app
