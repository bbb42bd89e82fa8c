import QtQuick 2.12

Rectangle {
    id: button
    property alias text: label.text
    property alias textColor: label.color
    property alias font: label.font
    property alias labelMargin: label.anchors.margins
    property alias horizontalAlignment: label.horizontalAlignment
    property alias elide: label.elide
    property alias hovered: mouse.containsMouse
    property alias pressed: mouse.pressed
    property bool checkable: false
    property bool checked: false
    signal clicked()

    radius: 4
    color: "transparent"

    Text {
        id: label
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        color: gConfig.whiteColor
        font.family: textfont.name
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (button.checkable)
                button.checked = !button.checked
            button.clicked()
        }
    }
}
