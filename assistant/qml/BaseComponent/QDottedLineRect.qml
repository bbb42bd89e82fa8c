import QtQuick 2.12

// A transparent frame drawn as short dashes, kept clear of the corners.
Item {
    id: frame
    readonly property int inset: 5
    readonly property int period: 8
    property color dashColor: "#E1E4EB"

    function dashCount(edgeLength) {
        return Math.max(0, Math.floor((edgeLength - 2 * inset + period - 4) / period))
    }

    Repeater {
        model: frame.dashCount(frame.width)
        Item {
            Rectangle { x: frame.inset + index * frame.period; y: 0; width: 4; height: 2; color: frame.dashColor }
            Rectangle { x: frame.inset + index * frame.period; y: frame.height - 2; width: 4; height: 2; color: frame.dashColor }
        }
    }
    Repeater {
        model: frame.dashCount(frame.height)
        Item {
            Rectangle { x: 0; y: frame.inset + index * frame.period; width: 2; height: 4; color: frame.dashColor }
            Rectangle { x: frame.width - 2; y: frame.inset + index * frame.period; width: 2; height: 4; color: frame.dashColor }
        }
    }
}
