import QtQuick 2.12

// The keyboard's place: a blue outline around the button that has the
// keys. A click gives no button the keys, so the ring shows only where the
// keyboard went.
Rectangle {
    property Rectangle control: parent
    objectName: "focusRing"
    anchors.fill: control
    anchors.margins: -3
    radius: control.radius + 3
    color: "transparent"
    border.width: 2
    border.color: gConfig.hoveredColor
    visible: control.activeFocus
}
