import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The user's logo on the finished picture, with or without a frame.
Card {
    id: card

    required property EditorWindowController controller

    objectName: "LogoCard"
    foldKey: "logo"
    open: card.vm.LogoOpen
    title: "LOGO"

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        StyledCheckBox {
            objectName: "LogoOnBox"
            Layout.fillWidth: true
            text: "Put my logo on the picture"
            enabled: card.vm.HasLogoFile
            checked: card.vm.LogoOn
            onToggled: card.vm.LogoOn = checked
            ToolTip.text: "Shown here and saved with the picture, with or without a frame"
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        StyledButton {
            objectName: "ChooseLogoButton"
            text: "Choose…"
            font.pixelSize: 11
            leftPadding: 9
            rightPadding: 9
            topPadding: 2
            bottomPadding: 2
            ToolTip.text: "A PNG, JPG or WebP; a PNG with a transparent background works best. Remembered for the next picture"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            onClicked: card.controller.chooseLogo()
        }
    }
    StyledText {
        objectName: "LogoFileText"
        Layout.fillWidth: true
        classes: ["muted"]
        font.pixelSize: 11
        elide: Text.ElideRight
        text: card.vm.LogoFileName
        HoverHandler { id: fileHover }
        ToolTip.text: card.vm.LogoPath
        ToolTip.visible: fileHover.hovered && card.vm.LogoPath.length > 0
    }
    ColumnLayout {
        objectName: "LogoRows"
        Layout.fillWidth: true
        visible: card.vm.LogoOn
        spacing: 4
        ChoiceRow {
            objectName: "LogoPlaceRow"
            label: "Place"
            comboTip: "In a corner of the picture, or in the frame's border below the picture (in the picture's corner when there is no border there)"
            model: card.vm.LogoPlaceNames
            currentIndex: card.vm.LogoPlaceIndex
            onActivated: index => card.vm.LogoPlaceIndex = index
        }
        SliderRow {
            objectName: "LogoSizeRow"
            label: "Size"
            tip: "The logo's longer side, as a share of the picture's long side"
            from: 2
            to: 30
            value: card.vm.LogoSize
            resetName: "LogoSize"
            valueText: Format.show(card.vm.LogoSize, "{0:0}%")
            onMoved: v => card.vm.LogoSize = v
        }
        SliderRow {
            objectName: "LogoOpacityRow"
            label: "Opacity"
            from: 0.1
            to: 1
            value: card.vm.LogoOpacity
            resetName: "LogoOpacity"
            valueText: Format.show(card.vm.LogoOpacity, "{0:P0}")
            onMoved: v => card.vm.LogoOpacity = v
        }
    }
}
