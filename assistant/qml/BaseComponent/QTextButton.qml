import QtQuick 2.12

Rectangle {
    id: button
    property alias text: label.text
    property alias textColor: label.color
    property alias font: label.font
    property alias labelMargin: label.anchors.margins
    property alias horizontalAlignment: label.horizontalAlignment
    property alias elide: label.elide
    readonly property alias truncated: label.truncated
    property alias hovered: mouse.containsMouse
    property alias pressed: mouse.pressed
    property bool checkable: false
    property bool checked: false
    // How far the click area reaches past the edges.
    property int clickMargin: 0
    signal clicked()

    // Pressed as with the mouse.
    function press() {
        if (checkable)
            checked = !checked
        clicked()
    }

    radius: 4
    color: "transparent"
    // Reached by Tab, pressed by Enter or Space; a click leaves the keys where they are.
    activeFocusOnTab: true
    Keys.onPressed: {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            button.press()
        }
    }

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
        anchors.margins: -button.clickMargin
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.press()
    }
    QFocusRing {}
}
