#pragma once
// Hands the user's outside-tool settings to the engine at start-up: the temporary folder the
// per-run folders go in, GraXpert's, rc-astro's, StarNet2's and DeepSNR's locations, the accepted
// licence fingerprints and the routing choices; offers GraXpert to the mosaic stitcher's panel
// flattening; and refreshes rc-astro's tool list in the background.
#include <QFuture>

#include "base/AppSettings.h"

namespace halvora::app {

class OutsideTools {
public:
    // Apply, install GraXpert for mosaics, then the tool-list refresh on the thread pool. A saved
    // temporary folder that cannot be used any more is cleared and the settings saved, so the
    // system's folder is the one in use and the one shown.
    static QFuture<void> Start(AppSettings& settings);
    // Copies the settings into the engine's runners and routing; also whenever the user changes them.
    static void Apply(const AppSettings& settings);
};

}  // namespace halvora::app
