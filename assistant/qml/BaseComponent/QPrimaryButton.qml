import QtQuick 2.12
import QtQuick.Controls 2.12

// A filled blue button; while busy, a turning mark stands in for its text.
QTextButton {
    id: primary
    property bool busy: false

    height: 32
    font.pixelSize: 13
    color: !enabled ? gConfig.borderColor : pressed ? gConfig.pressedColor
         : hovered ? gConfig.hoveredColor : gConfig.mainColor
    textColor: busy ? "transparent" : enabled ? gConfig.whiteColor : gConfig.disabledColor

    BusyIndicator {
        objectName: "busyMark"
        width: 24
        height: 24
        anchors.centerIn: parent
        visible: primary.busy
        running: primary.busy
    }
}
