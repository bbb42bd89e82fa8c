import QtQuick 2.12
import QtQuick.Controls 2.12
import "BaseComponent"

// The other inserted tokens; choosing one makes it the selected token. A
// list the tokens were listed anew for closes: no row moves under the pointer.
Popup {
    id: popup
    readonly property alias count: rowCounter.count
    readonly property int rowHeight: Qt.platform.os === "linux" ? 45 : 37

    width: 108
    height: Math.min(count * rowHeight, 186)
    padding: 0
    background: Rectangle {
        color: "white"
        radius: 4
        border.width: 1
        border.color: "#E1E4EB"
    }

    function choose(id) {
        popup.close()
        if (id !== doriMgr.deviceId)
            doriMgr.switchDev(id)
    }

    QModelCount {
        id: rowCounter
        model: deviceIdModel
    }
    Connections {
        target: deviceIdModel
        ignoreUnknownSignals: true
        function onModelReset() { popup.close() }
        function onRowsInserted() { popup.close() }
        function onRowsRemoved() { popup.close() }
        function onDataChanged() { popup.close() }
    }
    Connections {
        target: doriMgr
        function onDeviceIdChanged() { popup.close() }
    }

    contentItem: ListView {
        id: list
        objectName: "deviceList"
        model: deviceIdModel
        spacing: 5
        clip: true
        topMargin: 4
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            width: list.width - 8
            x: 4
            height: 32
            radius: 4
            color: rowMouse.containsMouse ? "#F0F2F7" : "white"
            Text {
                id: idText
                anchors.fill: parent
                anchors.margins: 4
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideMiddle
                text: model.deviceId
                textFormat: Text.PlainText
                font.family: textfont.name
                font.pixelSize: 13
                color: gConfig.textColor
            }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: popup.choose(model.deviceId)
            }
            // A shortened id shows in full.
            QToolTip {
                objectName: "deviceIdTip"
                text: model.deviceId
                visible: rowMouse.containsMouse && idText.truncated
            }
        }
    }
}
