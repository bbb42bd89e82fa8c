import QtQuick 2.12

// A one-pixel line across the item, centred in its thickness.
Item {
    id: separator
    property color color: gConfig.topSeparatorColor
    property bool horizontal: true
    property real length: horizontal ? width : height

    Rectangle {
        color: separator.color
        width: separator.horizontal ? separator.length : 1
        height: separator.horizontal ? 1 : separator.length
        anchors.centerIn: parent
    }
}
