import QtQuick
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// One colour setting of the sky annotations: its name, and a drop-down of its colours that
// writes the chosen one back to the setting.
RowLayout {
    id: row

    // A SkyColourSetting: Label, Choices and SelectedIndex.
    required property var modelData

    spacing: 0

    StyledText {
        objectName: "ColourSettingLabel"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        Layout.rightMargin: 6
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        font.pixelSize: 12
        elide: Text.ElideRight
        text: row.modelData.Label
    }
    DropDown {
        objectName: "ColourSettingBox"
        Layout.preferredWidth: 112
        Layout.minimumHeight: 26
        Layout.rightMargin: 10
        font.pixelSize: 11
        leftPadding: 6
        topPadding: 2
        bottomPadding: 2
        model: row.modelData.Choices
        textRole: "Name"
        currentIndex: row.modelData.SelectedIndex
        entry: ColourChoiceEntry {}
        onActivated: index => row.modelData.SelectedIndex = index
    }
}
