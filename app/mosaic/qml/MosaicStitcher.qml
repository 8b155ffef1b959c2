import QtQuick
import Orvella.Mosaic

// The stitcher window as the application menu opens it by address: a window over a new
// stitcher-mode view model of its own.
MosaicWindow {
    id: stitcher
    vm: MosaicLauncher.NewStitcher(stitcher)
}
