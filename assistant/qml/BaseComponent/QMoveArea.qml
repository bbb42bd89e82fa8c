import QtQuick 2.12

// Drags its control (its parent unless told otherwise) by the pointer's movement.
MouseArea {
    id: area
    property var control: parent
    property bool mask: false
    signal moved(real dx, real dy)

    property point pressPoint
    hoverEnabled: true
    cursorShape: Qt.SizeAllCursor
    onPressed: pressPoint = Qt.point(mouse.x, mouse.y)
    onPositionChanged: {
        if (!pressed || mask)
            return
        var dx = mouse.x - pressPoint.x
        var dy = mouse.y - pressPoint.y
        area.moved(dx, dy)
        control.x += dx
        control.y += dy
    }
}
