import QtQuick 2.12
import QtQuick.Controls 2.12

// The common frame of the assistant's modal dialogs: white panel, dimmed window,
// a header with the title and, where the dialog has one, a close glyph.
Dialog {
    id: dialog
    property string titleText
    property bool closable: true
    default property alias content: body.data
    readonly property alias headerItem: header
    signal closeClicked()

    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    anchors.centerIn: Overlay.overlay
    background: Rectangle {
        color: gConfig.whiteColor
        radius: 4
    }
    Overlay.modal: Rectangle {
        color: "#40000000"
        radius: 16
    }

    contentItem: Item {
        Item {
            id: body
            anchors.fill: parent
        }
        Item {
            id: header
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
    }
}
