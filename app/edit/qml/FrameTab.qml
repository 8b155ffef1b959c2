import QtQuick
import QtQuick.Layouts
import Orvella.Edit

// The inspector's Frame tab: the title and frame, the logo and the annotations cards.
ColumnLayout {
    id: tab

    required property EditorViewModel vm
    required property EditorWindowController controller

    spacing: 12

    TitleFrameCard {
        vm: tab.vm
    }
    LogoCard {
        vm: tab.vm
        controller: tab.controller
    }
    AnnotationsCard {
        vm: tab.vm
    }
}
