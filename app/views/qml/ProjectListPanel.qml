import QtQuick

// The start page's project cards: a wrapping row, 10 between cards and between lines, centred
// in the page. The cards are whatever the page places inside.
Item {
    id: panel

    default property alias cards: flow.data

    implicitHeight: flow.implicitHeight

    Flow {
        id: flow
        // As wide as the whole cards that fit, so the block centres.
        readonly property real cardWidth: flow.children.length > 0 ? flow.children[0].width : 1
        readonly property int perLine: Math.max(1, Math.min(flow.children.length, Math.floor((panel.width + 10) / (flow.cardWidth + 10))))
        anchors.horizontalCenter: parent.horizontalCenter
        width: flow.perLine * (flow.cardWidth + 10) - 10
        spacing: 10
    }
}
