import QtQuick 2.12
import QtQuick.Controls 2.12
import "../BaseComponent"

// The seals on the token, side by side.
ListView {
    id: list
    readonly property alias rows: rowCounter.count
    // Wider lists scroll.
    property real maximumWidth: parent ? parent.width : 0
    orientation: ListView.Horizontal
    model: doriSealModel
    height: 136
    width: Math.min(rows * 136, maximumWidth)
    spacing: 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.horizontal: ScrollBar {}

    QModelCount {
        id: rowCounter
        model: doriSealModel
    }

    delegate: Item {
        width: 122
        height: 122
        // Below the badge, which must not cover the seal.
        Image {
            objectName: "sealPicture"
            anchors.fill: parent
            anchors.topMargin: badge.visible ? badge.height + 2 : 0
            fillMode: Image.PreserveAspectFit
            source: model.imageData
            cache: false
        }
        Rectangle {
            id: badge
            objectName: "gbBadge"
            visible: model.stampType === 0
            width: 84
            height: 18
            color: "#F2FAF5"
            Text {
                anchors.centerIn: parent
                text: qsTr("国标38540印章")
                font.family: textfont.name
                font.pixelSize: 10
                color: gConfig.successIconColor
            }
        }
    }
}
