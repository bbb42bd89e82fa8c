import QtQuick 2.12
import QtQuick.Controls 2.12
import "../BaseComponent"

// The seals on the token, side by side.
ListView {
    id: list
    readonly property alias rows: rowCounter.count
    orientation: ListView.Horizontal
    model: doriSealModel
    height: 136
    width: parent ? Math.min(rows * 136, parent.width) : 0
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
        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            source: model.imageData
            cache: false
        }
        Rectangle {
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
