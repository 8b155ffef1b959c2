pragma ComponentBehavior: Bound
import QtQuick
import Orvella.Views

// The colour settings of the sky annotations in two equal columns, row by row in list order.
Grid {
    id: panel

    property var settings: []

    columns: 2
    Repeater {
        model: panel.settings
        ColourSettingRow {
            width: panel.width / 2
        }
    }
}
