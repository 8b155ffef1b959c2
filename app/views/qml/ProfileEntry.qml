import QtQuick
import Orvella.Shell

// One screening profile of the profile box: its name.
StyledText {
    id: entry

    // A ScreeningProfile: Label.
    required property var modelData

    elide: Text.ElideRight
    text: entry.modelData ? entry.modelData.Label : ""
}
