import QtQuick 2.12
import QtQuick.Controls 2.12
import "BaseComponent"

QKeyPopup {
    id: menu
    firstEntry: checkUpdate
    width: 88
    height: 75
    padding: 0
    background: Item {}

    contentItem: Rectangle {
        color: gConfig.whiteColor
        radius: 4
        border.width: 1
        border.color: "#F0F2F7"

        QTextButton {
            id: checkUpdate
            objectName: "checkUpdate"
            y: 10
            width: parent.width
            height: 20
            text: qsTr("检查更新")
            font.pixelSize: 13
            labelMargin: 12
            horizontalAlignment: Text.AlignLeft
            textColor: hovered ? gConfig.mainColor : gConfig.textColor
            onClicked: {
                updateMgr.checkLatestVersion()
                updateDialog.open()
                menu.close()
            }
        }
        QTextButton {
            objectName: "openLog"
            y: Qt.platform.os === "linux" ? 40 : 46
            width: parent.width
            height: 20
            text: qsTr("查看日志")
            font.pixelSize: 13
            labelMargin: 12
            horizontalAlignment: Text.AlignLeft
            textColor: hovered ? gConfig.mainColor : gConfig.textColor
            onClicked: {
                doriMgr.openLogDir()
                menu.close()
            }
        }
    }
}
