import QtQuick 2.12
import QtQuick.Controls 2.12
import "BaseComponent"

// The other inserted tokens; choosing one makes it the selected token. A
// list the tokens were listed anew for closes: no row moves under the pointer.
QKeyPopup {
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

    // Opened by the keyboard: the first row has the keys.
    onOpened: {
        if (popup.opener) {
            list.forceLayout()
            if (list.itemAtIndex(0))
                list.itemAtIndex(0).forceActiveFocus()
        }
    }

    contentItem: ListView {
        id: list
        objectName: "deviceList"
        model: deviceIdModel
        spacing: 5
        clip: true
        topMargin: 4
        ScrollBar.vertical: ScrollBar {}
        delegate: QTextButton {
            id: row
            width: list.width - 8
            x: 4
            height: 32
            radius: 4
            color: hovered ? "#F0F2F7" : "white"
            labelMargin: 4
            elide: Text.ElideMiddle
            text: model.deviceId
            font.pixelSize: 13
            textColor: gConfig.textColor
            onClicked: popup.choose(model.deviceId)
            // A shortened id shows in full.
            QToolTip {
                objectName: "deviceIdTip"
                text: model.deviceId
                visible: row.hovered && row.truncated
            }
        }
    }
}
