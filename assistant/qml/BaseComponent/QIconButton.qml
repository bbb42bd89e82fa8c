import QtQuick 2.12

// One glyph of the icon font that acts as a button.
Item {
    id: button
    property string glyph
    property int iconSize: 16
    property color normalColor: gConfig.normalColor
    property color hoveredColor: gConfig.hoveredColor
    property color pressedColor: gConfig.pressedColor
    property color disabledColor: gConfig.disabledColor
    property bool checkable: false
    property bool checked: false
    property int clickMargin: 0
    property string tooltip
    readonly property alias hovered: mouse.containsMouse
    readonly property alias pressed: mouse.pressed
    signal clicked()

    width: 16
    height: 16

    Text {
        anchors.centerIn: parent
        text: button.glyph
        font.family: iconfont.name
        font.pixelSize: button.iconSize
        color: !button.enabled ? button.disabledColor
             : (button.pressed || button.checked) ? button.pressedColor
             : button.hovered ? button.hoveredColor : button.normalColor
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        anchors.margins: -button.clickMargin
        hoverEnabled: true
        cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (button.checkable)
                button.checked = !button.checked
            button.clicked()
        }
    }
    QToolTip {
        text: button.tooltip
        visible: button.hovered && button.tooltip !== ""
    }
}
