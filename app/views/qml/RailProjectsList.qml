pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orvella.Views

// The rail's saved projects, newest saved first, narrowed by the rail's search.
ListView {
    id: view

    property RailLists lists: null

    signal projectOpenRequested(QtObject card)
    signal projectMenuRequested(QtObject card, Item over, point position)

    objectName: "RailProjects"
    leftMargin: 2
    rightMargin: 2
    clip: true
    spacing: 6
    boundsBehavior: Flickable.StopAtBounds
    model: view.lists ? view.lists.RailProjects : []
    ScrollBar.vertical: ScrollBar {}
    delegate: RailProjectCardRow {
        required property var modelData
        width: view.width - view.leftMargin - view.rightMargin
        card: modelData
        onOpenRequested: c => view.projectOpenRequested(c)
        onMenuRequested: (c, over, position) => view.projectMenuRequested(c, over, position)
    }
}
