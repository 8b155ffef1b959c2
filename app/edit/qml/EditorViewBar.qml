import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Edit

// The picture's title and the view and tool buttons above the picture.
RowLayout {
    id: bar

    required property EditorViewModel vm

    signal fitClicked()
    signal actualClicked()
    signal fullScreenClicked()

    spacing: 0

    component BarButton: StyledButton {
        id: barButton
        property string tip
        font.pixelSize: 11
        leftPadding: 9
        rightPadding: 9
        topPadding: 2
        bottomPadding: 2
        focusPolicy: Qt.NoFocus
        ToolTip.text: barButton.tip
        ToolTip.visible: barButton.hovered && barButton.tip.length > 0
        ToolTip.delay: 600
    }

    StyledText {
        objectName: "PictureTitle"
        Layout.fillWidth: true
        // The rest of the bar: in a column too narrow for the buttons the title gives way first.
        Layout.preferredWidth: 0
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: 13
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        text: bar.vm.Title
        HoverHandler { id: titleHover }
        ToolTip.text: bar.vm.Detail
        ToolTip.visible: titleHover.hovered && bar.vm.Detail.length > 0
        ToolTip.delay: 600
    }
    // In a column narrower than the buttons (a large interface size on a small screen) they stay
    // inside it, cut at its edge rather than under the inspector, and the wheel or the scroll bar
    // brings the rest into view.
    Flickable {
        id: strip
        objectName: "ViewBarButtons"
        readonly property bool overflows: strip.contentWidth > strip.width + 0.5
        Layout.leftMargin: 12
        Layout.alignment: Qt.AlignVCenter
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        Layout.preferredWidth: buttons.implicitWidth
        Layout.maximumWidth: buttons.implicitWidth
        Layout.preferredHeight: buttons.implicitHeight + (strip.overflows ? stripBar.height + 2 : 0)
        contentWidth: buttons.implicitWidth
        contentHeight: buttons.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: false
        clip: strip.overflows
        ScrollBar.horizontal: ScrollBar {
            id: stripBar
            policy: strip.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        WheelHandler {
            enabled: strip.overflows
            orientation: Qt.Vertical
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: event => {
                const step = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
                strip.contentX = Math.max(0, Math.min(strip.contentWidth - strip.width, strip.contentX - step / 2));
            }
        }

        RowLayout {
            id: buttons
            spacing: 6

            BarButton {
                objectName: "FitButton"
                text: "Fit"
                tip: "The whole picture. On the picture: the wheel zooms, dragging moves, a double-click switches between whole and full size"
                onClicked: bar.fitClicked()
            }
            BarButton {
                objectName: "ActualButton"
                text: "1:1"
                tip: "One picture pixel to one screen pixel"
                onClicked: bar.actualClicked()
            }
            BarButton {
                objectName: "BeforeButton"
                text: "Before"
                checkable: true
                checked: bar.vm.ComparingOriginal
                enabled: bar.vm.CanCompare
                tip: "The picture as it was when the editor opened, at the same zoom and place. Hold the backslash key (\\) to peek"
                onToggled: bar.vm.ComparingOriginal = checked
            }
            BarButton {
                objectName: "CropButton"
                text: "Crop"
                checkable: true
                checked: bar.vm.IsCropping
                enabled: bar.vm.Idle
                tip: "Trim the stacking borders or reframe the picture (C): drag the box on the picture, its settings are above it. Esc leaves"
                onToggled: bar.vm.IsCropping = checked
            }
            BarButton {
                objectName: "RotateButton"
                text: "Rotate"
                checkable: true
                checked: bar.vm.RotateActive
                enabled: bar.vm.Idle
                tip: "Turn, mirror or flip the picture, or straighten it by any angle (R). Esc leaves"
                onToggled: bar.vm.RotateActive = checked
            }
            BarButton {
                objectName: "StampButton"
                text: "Stamp"
                checkable: true
                checked: bar.vm.StampActive
                enabled: bar.vm.Idle
                tip: "Fixes a star's halo, a hot pixel or a trail with what is round a clean spot (S). Alt+click the spot to copy from, then paint over the blemish. Hold Space and drag (or drag with the middle or right button) to pan, [ and ] resize the brush, Esc leaves the tool. Works on the layer on screen; each stroke is one undo step"
                onToggled: bar.vm.StampActive = checked
            }
            BarButton {
                objectName: "FullScreenButton"
                text: "Full screen"
                tip: "The picture alone over the whole screen, to look at it or show it (F or F11). Esc, F or F11 leaves"
                onClicked: bar.fullScreenClicked()
            }
        }
    }
}
