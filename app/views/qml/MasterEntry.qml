import QtQuick
import Orvella.Shell

// One master of the dark, flat, dark flat and bias boxes: its display text, cut with "…".
StyledText {
    id: entry

    // A MasterChoice (its Display), or the display text itself.
    required property var modelData

    elide: Text.ElideRight
    text: entry.modelData === null || entry.modelData === undefined ? ""
          : typeof entry.modelData === "object" ? String(entry.modelData.Display) : String(entry.modelData)
}
