pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The welcome card as the window opens: the logo, the name and one line about the program, the
// feature tiles or the details of one feature, and "Show on startup", the about and guide links
// and "Start scanning". A press on the dark backdrop dismisses it; presses on the card do not.
Rectangle {
    id: overlay

    // The panels view model: WelcomeVisible, WelcomeFeatures, WelcomeFeature and its commands.
    property var vm: ({})
    // The shell's view model, for the About link.
    property var shell: ({})
    readonly property bool shown: overlay.vm.WelcomeVisible === true
    readonly property var feature: overlay.vm.WelcomeFeature ?? null
    readonly property bool hasFeature: overlay.vm.HasWelcomeFeature === true && overlay.feature !== null

    function run(command, parameter) {
        if (command && command.canExecute !== false)
            command.execute(parameter);
    }

    objectName: "WelcomeOverlay"
    visible: overlay.shown
    color: Theme.colour("C_E6040609")

    // Takes the hover too: the start page's buttons under the card must not raise their tooltips.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onPressed: overlay.run(overlay.vm.DismissWelcomeCommand)
        onWheel: wheel => wheel.accepted = true
    }

    // Tab goes round the card's controls, never to the page it covers.
    FocusTrap {
        area: card
        active: overlay.shown
    }

    // The card's shadow: 26 below it, soft over 70. The box under it is the card's own.
    StyleBox {
        id: shadow
        objectName: "WelcomeShadow"
        x: card.x - shadow.overhang
        y: card.y - shadow.overhang
        width: card.width + 2 * shadow.overhang
        height: card.height + 2 * shadow.overhang
        fill: Theme.panelBg
        cornerRadius: Qt.vector4d(14, 14, 14, 14)
        boxShadow: "0 26 70 0 #A0000000"
    }

    Rectangle {
        id: card
        objectName: "WelcomeCard"
        // At most 1000 wide, 24 from the sides, 20 from the top and 72 from the bottom; centred
        // in what is left, as high as its content allows.
        readonly property real room: overlay.height - 20 - 72
        width: Math.min(1000, overlay.width - 48)
        height: Math.min(card.room, column.implicitHeight)
        x: (overlay.width - card.width) / 2
        y: 20 + (card.room - card.height) / 2
        radius: 14
        color: Theme.panelBg
        border.color: Theme.colour("C_2C3644")
        border.width: 1
        clip: true

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
        LogoBrush {
            anchors.fill: parent
            anchors.margins: 1
        }
        // The logo shows at the top and gives way to the panel colour from about a third down.
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: 13
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.colour("CC_1A11151D") }
                GradientStop { position: 0.14; color: Theme.colour("CC_4D11151D") }
                GradientStop { position: 0.27; color: Theme.colour("CC_D911151D") }
                GradientStop { position: 0.36; color: Theme.colour("CC_F211151D") }
                GradientStop { position: 1; color: Theme.colour("CC_F711151D") }
            }
        }

        ColumnLayout {
            id: column
            width: card.width
            height: card.height
            spacing: 0

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 5
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.colour("CC_7C5CBF") }
                    GradientStop { position: 0.5; color: Theme.colour("CC_5E8BD6") }
                    GradientStop { position: 1; color: Theme.colour("CC_3FB950") }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.topMargin: 110
                Layout.rightMargin: 30
                Layout.bottomMargin: 18
                spacing: 7
                // The name over its soft shadow, 2 below it.
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: name.implicitWidth
                    implicitHeight: name.implicitHeight
                    TextShadow {
                        id: nameShadow
                        objectName: "WelcomeNameShadow"
                        x: -nameShadow.reach
                        y: -nameShadow.reach
                        width: nameShadow.implicitWidth
                        height: nameShadow.implicitHeight
                        text: name.text
                        font: name.font
                        colour: Theme.colour("CC_000000")
                        blurRadius: 14
                        offsetY: 2
                        opacity: 0.9
                    }
                    StyledText {
                        id: name
                        objectName: "WelcomeName"
                        text: "Orvella"
                        font.pixelSize: 30
                        font.weight: Font.Bold
                    }
                }
                StyledText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.colour("C_AEB8C4")
                    text: "From a night of frames to a finished picture: screen, stack and process"
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 26
                Layout.rightMargin: 26
                implicitHeight: Math.max(tiles.contentHeight, detail.visible ? detail.implicitHeight + 10 : 0)

                Flickable {
                    id: tiles
                    objectName: "FeatureTilesScroller"
                    anchors.fill: parent
                    // The detail view takes the tiles' place.
                    visible: !overlay.hasFeature
                    clip: true
                    contentWidth: width
                    contentHeight: panel.height
                    flickableDirection: Flickable.VerticalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    // Shown for as long as the tiles run past the card (a low window), so the
                    // cut row below tells the user it scrolls.
                    ScrollBar.vertical: ScrollBar {
                        objectName: "FeatureTilesScrollBar"
                        policy: tiles.contentHeight > tiles.height + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    }
                    FeatureCardsPanel {
                        id: panel
                        objectName: "FeatureTiles"
                        width: tiles.width
                        features: overlay.vm.WelcomeFeatures ?? []
                        onShowFeature: feature => overlay.run(overlay.vm.ShowWelcomeFeatureCommand, feature)
                    }
                }
                Rectangle {
                    id: detail
                    objectName: "FeatureDetail"
                    anchors.fill: parent
                    anchors.margins: 5
                    visible: overlay.hasFeature
                    implicitHeight: detailColumn.implicitHeight + 40
                    color: Theme.colour("C_141A23")
                    border.color: Theme.colour("C_2A3340")
                    border.width: 1
                    radius: 10
                    ColumnLayout {
                        id: detailColumn
                        x: 24
                        y: 20
                        width: detail.width - 48
                        height: detail.height - 40
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.bottomMargin: 14
                            spacing: 0
                            FeatureIcon {
                                Layout.preferredWidth: 40
                                Layout.preferredHeight: 40
                                Layout.alignment: Qt.AlignVCenter
                                radius: 10
                                inner: 21
                                geometry: overlay.hasFeature ? overlay.feature.Icon : ""
                                tint: overlay.hasFeature ? overlay.feature.Tint : Theme.accent
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 14
                                Layout.alignment: Qt.AlignVCenter
                                spacing: 3
                                StyledText {
                                    objectName: "FeatureTitle"
                                    font.pixelSize: 18
                                    font.weight: Font.DemiBold
                                    text: overlay.hasFeature ? overlay.feature.Title : ""
                                }
                                StyledText {
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    color: Theme.colour("C_AEB8C4")
                                    text: overlay.hasFeature ? overlay.feature.Brief : ""
                                }
                            }
                            CommandButton {
                                objectName: "AllFeaturesButton"
                                Layout.alignment: Qt.AlignTop
                                text: "\u2039 All features"
                                command: overlay.vm.CloseWelcomeFeatureCommand
                            }
                        }
                        ListView {
                            objectName: "FeatureDetails"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.preferredHeight: contentHeight
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: overlay.hasFeature ? overlay.feature.Details : []
                            ScrollBar.vertical: ScrollBar {}
                            delegate: FeatureBullet {
                                width: ListView.view.width - 12
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            spacing: 8
                            StyledText {
                                Layout.alignment: Qt.AlignVCenter
                                classes: ["label"]
                                text: "WHERE"
                            }
                            StyledText {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignVCenter
                                wrapMode: Text.Wrap
                                color: Theme.colour("C_AEB8C4")
                                text: overlay.hasFeature ? overlay.feature.Where : ""
                            }
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 31
                Layout.topMargin: 16
                Layout.rightMargin: 31
                Layout.bottomMargin: 24
                spacing: 0
                StyledCheckBox {
                    objectName: "ShowOnStartup"
                    text: "Show on startup"
                    font.pixelSize: 12
                    checked: overlay.vm.ShowWelcomeOnStartup === true
                    onToggled: overlay.vm.ShowWelcomeOnStartup = checked
                }
                Item {
                    Layout.fillWidth: true
                }
                RowLayout {
                    Layout.alignment: Qt.AlignVCenter
                    Layout.rightMargin: 14
                    spacing: 14
                    CommandButton {
                        classes: ["link"]
                        text: "About"
                        command: overlay.shell.OpenAboutCommand
                    }
                    CommandButton {
                        classes: ["link"]
                        text: "Read the guide"
                        command: overlay.vm.OpenGuideCommand
                    }
                    StyledText {
                        Layout.alignment: Qt.AlignVCenter
                        classes: ["muted"]
                        text: "Esc to dismiss"
                    }
                }
                CommandButton {
                    objectName: "StartScanningButton"
                    classes: ["accent"]
                    Layout.minimumWidth: 150
                    Layout.minimumHeight: 36
                    text: "Start scanning"
                    command: overlay.vm.DismissWelcomeCommand
                }
            }
        }
    }
}
