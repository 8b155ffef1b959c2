import QtQuick
import QtQuick.Controls
import Orvella.Shell

// A progress bar on the panel colours. Without a value a short fill runs across the track, over
// and over: a fill across the whole track would read as work already done.
ProgressBar {
    id: bar

    property color fill: Theme.accent
    property real thickness: 6

    from: 0
    to: 1
    implicitHeight: thickness
    background: Rectangle {
        implicitHeight: bar.thickness
        radius: bar.thickness / 2
        color: Theme.colour("C_1B2230")
    }
    contentItem: Item {
        implicitHeight: bar.thickness
        clip: true
        Rectangle {
            objectName: "ProgressFill"
            visible: !bar.indeterminate
            radius: bar.thickness / 2
            height: parent.height
            width: parent.width * bar.visualPosition
            color: bar.fill
        }
        Rectangle {
            objectName: "ProgressRun"
            visible: bar.indeterminate
            radius: bar.thickness / 2
            height: parent.height
            width: parent.width * 0.25
            color: bar.fill
            NumberAnimation on x {
                running: bar.indeterminate && bar.visible
                from: -bar.width * 0.25
                to: bar.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
