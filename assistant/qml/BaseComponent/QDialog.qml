import QtQuick 2.12
import QtQuick.Controls 2.12

// The common frame of the assistant's modal dialogs: white panel, dimmed window,
// a header with the title and, where the dialog has one, a close glyph.
Dialog {
    id: dialog
    property string titleText
    property bool closable: true
    // Esc takes the cancel path, where the dialog has one at the moment.
    property bool escapable: closable
    // Takes the keyboard when the dialog opens; without one the dialog
    // itself holds it, so that no field behind the dialog gets the keys.
    property Item firstField: null
    default property alias content: body.data
    readonly property alias headerItem: header
    signal closeClicked()

    // The keys go to the first field, or to the dialog itself.
    function takeKeyboard() {
        (firstField && firstField.visible ? firstField : contentItem).forceActiveFocus()
    }

    modal: true
    focus: true
    onVisibleChanged: mainWindow.dialogShown(dialog, visible)
    closePolicy: Popup.NoAutoClose
    padding: 0
    // Centred in the window's area for dialogs (see main.qml).
    parent: dialogArea
    anchors.centerIn: parent
    background: Rectangle {
        color: gConfig.whiteColor
        radius: 4
    }
    Overlay.modal: Rectangle {
        color: "#40000000"
        radius: 16
    }

    contentItem: Item {
        Keys.onEscapePressed: {
            if (dialog.escapable)
                dialog.closeClicked()
        }
        // First in the keyboard's order, as in reading order; drawn over the body.
        Item {
            id: header
            z: 1
            width: 400
            height: 24
            y: 16
            anchors.horizontalCenter: parent.horizontalCenter
            Text {
                text: dialog.titleText
                font.family: textfont.name
                font.pixelSize: 16
                font.bold: true
                color: gConfig.textColor
            }
            QIconButton {
                objectName: "closeGlyph"
                anchors.right: parent.right
                width: 20
                height: 20
                iconSize: 18
                glyph: glyphs.close
                normalColor: gConfig.secondaryTextColor
                visible: dialog.closable
                onClicked: dialog.closeClicked()
            }
        }
        Item {
            id: body
            anchors.fill: parent
        }
    }
}
