#pragma once
// Points star colour calibration at its catalogue at start-up: the VizieR mirrors chosen when the
// program was built, and the reply cache "gaia-cache" in the local data folder.
namespace halvora::app {

class GaiaCatalogue {
public:
    static void Configure();
};

}  // namespace halvora::app
