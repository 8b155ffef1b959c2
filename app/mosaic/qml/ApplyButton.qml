import QtQuick
import Orvella.Shell

// The stitcher's action buttons ("apply" in its classes): smaller than the theme's standard
// button, so the source row and the build actions fit the panes.
StyledButton {
    leftPadding: 11
    topPadding: 5
    rightPadding: 11
    bottomPadding: 5
    font.pixelSize: 12
}
