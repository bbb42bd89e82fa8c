import QtQuick 2.12
import QtQuick.Controls 2.12
import "../BaseComponent"

// The seals on the token, side by side. More than the panel holds scroll,
// with a scroll bar that stays shown and a button at each end, so every
// seal can be reached and none hides unannounced.
ListView {
    id: list
    readonly property alias rows: rowCounter.count
    // Wider lists scroll, leaving `sideSpace` free at each end.
    property real maximumWidth: parent ? parent.width : 0
    property int sideSpace: 0
    readonly property int entryWidth: 122
    readonly property real neededWidth: rows > 0 ? rows * (entryWidth + spacing) - spacing : 0
    readonly property bool overflows: neededWidth > maximumWidth
    // Room under the entries for the scroll bar.
    readonly property int barSpace: overflows ? 10 : 0
    readonly property bool moreBefore: overflows && contentX > originX + 1
    readonly property bool moreAfter: overflows && contentX + width < originX + contentWidth - 1

    // Moves by whole entries, within the list's ends.
    function scrollBy(entries) {
        var last = originX + contentWidth - width
        contentX = Math.max(originX, Math.min(last, contentX + entries * (entryWidth + spacing)))
    }

    orientation: ListView.Horizontal
    model: doriSealModel
    height: 136
    width: overflows ? maximumWidth - 2 * sideSpace : neededWidth
    spacing: 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.horizontal: ScrollBar {
        objectName: "sealScrollBar"
        policy: list.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    QModelCount {
        id: rowCounter
        model: doriSealModel
    }

    delegate: Item {
        width: list.entryWidth
        height: list.height - list.barSpace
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
