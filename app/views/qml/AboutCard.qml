import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvella.Shell
import Orvella.Views

// The about card: the logo with the name, tagline and version over it, and the credits.
ModalOverlay {
    id: overlay

    property string version: ""

    signal closeClicked()

    objectName: "AboutCard"
    color: Theme.colour("C_E6040609")
    cardWidth: 580
    padding: 0
    onBackdropPressed: overlay.closeClicked()
    card.height: Math.min(640, overlay.height - 40)
    card.border.color: Theme.colour("C_2C3644")
    card.radius: 14

    component Credit: ColumnLayout {
        property string heading
        property string body
        spacing: 2
        Layout.fillWidth: true
        StyledText { text: parent.heading; font.weight: Font.DemiBold }
        StyledText {
            objectName: "CreditBody"
            Layout.fillWidth: true
            text: parent.body
            wrapMode: Text.Wrap
            color: Theme.colour("C_C9D3DD")
            font.pointSize: 9.375  // 12.5 px at 96 dpi
            lineHeight: 18
            lineHeightMode: Text.FixedHeight
        }
    }

    // The card's shadow, under the card and over the backdrop.
    StyleBox {
        id: cardShadow
        objectName: "AboutCardShadow"
        parent: overlay
        z: -1
        x: overlay.card.x - cardShadow.overhang
        y: overlay.card.y - cardShadow.overhang
        width: overlay.card.width + 2 * cardShadow.overhang
        height: overlay.card.height + 2 * cardShadow.overhang
        cornerRadius: Qt.vector4d(14, 14, 14, 14)
        boxShadow: "0 26 70 0 #A0000000"
    }
    LogoBrush {
        width: overlay.card.width
        height: overlay.card.height
    }
    Rectangle {
        width: overlay.card.width
        height: overlay.card.height
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.067, 0.082, 0.114, 0.10) }
            GradientStop { position: 0.2; color: Qt.rgba(0.067, 0.082, 0.114, 0.30) }
            GradientStop { position: 0.36; color: Qt.rgba(0.067, 0.082, 0.114, 0.85) }
            GradientStop { position: 0.5; color: Qt.rgba(0.067, 0.082, 0.114, 0.95) }
            GradientStop { position: 1; color: Qt.rgba(0.067, 0.082, 0.114, 0.97) }
        }
    }
    StarField {
        width: overlay.card.width
        height: overlay.card.height
        opacity: 0.7
    }
    ColumnLayout {
        width: overlay.card.width
        height: overlay.card.height
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 5
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#7C5CBF" }
                GradientStop { position: 0.5; color: "#5E8BD6" }
                GradientStop { position: 1; color: "#3FB950" }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            // A layout is no wider than its widest text unless told, which would pull the centred
            // lines to the card's left edge.
            Layout.maximumWidth: overlay.card.width
            Layout.topMargin: 150
            Layout.bottomMargin: 14
            spacing: 6
            // The name over a soft shadow of itself.
            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: name.implicitWidth
                implicitHeight: name.implicitHeight
                TextShadow {
                    id: nameShadow
                    objectName: "AboutNameShadow"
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
                    objectName: "AboutName"
                    text: "Orvella"
                    font.pixelSize: 30
                    font.weight: Font.Bold
                }
            }
            StyledText {
                Layout.alignment: Qt.AlignHCenter
                text: "Session screening for astrophotography"
                font.pixelSize: 13
                color: Theme.colour("C_AEB8C4")
            }
            StyledText {
                objectName: "AboutVersion"
                Layout.alignment: Qt.AlignHCenter
                text: "Version " + overlay.version
                font.pixelSize: 12
                color: Theme.colour("C_8B96A3")
            }
        }
        ScrollView {
            id: credits
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ColumnLayout {
                width: credits.availableWidth - 14
                spacing: 12
                StyledText { classes: ["label"]; text: "CREDITS" }
                Credit {
                    heading: "Deep-sky catalogue"
                    body: "The NGC, IC and Messier objects with their names, sizes and positions come from the OpenNGC catalogue and its contributors (CC BY-SA 4.0), together with the Messier, Caldwell, Lynds, van den Bergh, Sharpless and Barnard lists."
                }
                Credit {
                    heading: "Star positions"
                    body: "Frames are plate-solved against the UCAC4 catalogue (United States Naval Observatory) and the Bright Star Catalogue, 5th revised edition, obtained through the VizieR service of CDS, Strasbourg."
                }
                Credit {
                    heading: "Software"
                    body: "Built with Qt and its drawing and text libraries, CFITSIO, LibRaw, SQLite for stored scans, Zstandard and LZ4 for compressed frames and downloads, oneTBB, and the DejaVu typeface."
                }
                StyledText {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.colour("C_8B96A3")
                    font.pixelSize: 12
                    objectName: "CreditsNote"
                    lineHeight: 17
                    lineHeightMode: Text.FixedHeight
                    text: "The full licence texts are in THIRD-PARTY-NOTICES.txt, next to the application."
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 34
            Layout.rightMargin: 34
            Layout.topMargin: 16
            Layout.bottomMargin: 24
            StyledText { Layout.fillWidth: true; classes: ["muted"]; text: "Esc to close" }
            StyledButton {
                objectName: "AboutCloseButton"
                classes: ["accent"]
                Layout.minimumWidth: 120
                Layout.minimumHeight: 34
                text: "Close"
                onClicked: overlay.closeClicked()
            }
        }
    }
}
