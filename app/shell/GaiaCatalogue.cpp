#include "shell/GaiaCatalogue.h"

#include <sstream>
#include <string>
#include <utility>

#include "base/SyncPaths.h"
#include "engine/edit/colour/SpccCalibration.h"

#ifndef ORVELLA_GAIA_MIRRORS
#define ORVELLA_GAIA_MIRRORS ""
#endif

namespace halvora::app {

void GaiaCatalogue::Configure() {
    engine::edit::GaiaCatalogSettings settings;
    // The build setting lists the mirrors in order of preference, separated by spaces.
    std::istringstream mirrors(ORVELLA_GAIA_MIRRORS);
    for (std::string mirror; mirrors >> mirror;) settings.Mirrors.push_back(mirror);
    settings.CacheFolder = SyncPaths::LocalDirectory() / "gaia-cache";
    engine::edit::SpccCalibration::ConfigureGaia(std::move(settings));
}

}  // namespace halvora::app
