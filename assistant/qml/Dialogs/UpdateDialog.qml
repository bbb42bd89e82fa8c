import QtQuick 2.12
import QtQuick.Controls 2.12
import Lumette 1.0
import "../BaseComponent"

// The version check: checking, up to date, an update on offer, the download
// running, or why the check or the update failed.
QDialog {
    id: dialog
    readonly property int status: updateMgr.status
    readonly property bool downloading: status === UpdateVersion.Downloading || status === UpdateVersion.Installing

    width: 440
    height: 320
    titleText: qsTr("检查更新")
    closable: !downloading
    onCloseClicked: close()

    // The bytes received, where the download's size is not known.
    function sizeText(bytes) {
        if (bytes < 1024 * 1024)
            return qsTr("%1 KB").arg(Math.floor(bytes / 1024))
        return qsTr("%1 MB").arg((bytes / (1024 * 1024)).toFixed(1))
    }

    // The running version on a light chip.
    component CurrentVersionChip: Rectangle {
        width: 140
        height: 34
        radius: 6
        color: "#F7F8FB"
        anchors.horizontalCenter: parent.horizontalCenter
        Text {
            anchors.centerIn: parent
            text: qsTr("当前版本:V%1").arg(updateMgr.currentVersion)
            textFormat: Text.PlainText
            font.family: textfont.name
            font.pixelSize: 14
            color: "#015BED"
        }
    }

    Item {
        id: view
        y: 48
        width: parent.width
        height: parent.height - 48

        Item {
            objectName: "checkingView"
            anchors.fill: parent
            visible: dialog.status === UpdateVersion.Idle || dialog.status === UpdateVersion.Checking
            CurrentVersionChip {
                y: 74
            }
            Text {
                y: 115
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("正在检查更新，请稍候...")
                font.family: textfont.name
                font.pixelSize: 13
                color: "#334259"
            }
        }

        Item {
            objectName: "upToDateView"
            anchors.fill: parent
            visible: dialog.status === UpdateVersion.UpToDate
            CurrentVersionChip {
                y: 74
            }
            Text {
                y: 115
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("当前版本已是最新版本，无需更新")
                font.family: textfont.name
                font.pixelSize: 13
                color: "#334259"
            }
            QPrimaryButton {
                objectName: "upToDateButton"
                y: 168
                width: 84
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("我知道了")
                onClicked: dialog.close()
            }
        }

        Item {
            objectName: "updateFailedView"
            anchors.fill: parent
            visible: dialog.status === UpdateVersion.CheckFailed || dialog.status === UpdateVersion.DownloadFailed
            Text {
                y: 24
                anchors.horizontalCenter: parent.horizontalCenter
                text: glyphs.failure
                font.family: iconfont.name
                font.pixelSize: 48
                color: "#ED521F"
            }
            Text {
                objectName: "updateFailureTitle"
                y: 96
                anchors.horizontalCenter: parent.horizontalCenter
                text: dialog.status === UpdateVersion.CheckFailed ? qsTr("检查更新失败") : qsTr("更新失败")
                font.family: textfont.name
                font.pixelSize: 16
                font.bold: true
                color: gConfig.textColor
            }
            Text {
                objectName: "updateFailureReason"
                y: 126
                width: 360
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: qsTr("错误原因：") + updateMgr.failureReason
                textFormat: Text.PlainText
                font.family: textfont.name
                font.pixelSize: 13
                color: "#334259"
            }
            QPrimaryButton {
                objectName: "updateFailedButton"
                y: 182
                width: 84
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("我知道了")
                onClicked: dialog.close()
            }
        }

        Item {
            objectName: "updateView"
            anchors.fill: parent
            visible: dialog.status === UpdateVersion.UpdateFound
            Text {
                y: 71
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("发现有新的版本，是否更新？")
                font.family: textfont.name
                font.pixelSize: 13
                color: "#334259"
            }
            Rectangle {
                y: 100
                width: 310
                height: 34
                radius: 6
                color: "#F7F8FB"
                anchors.horizontalCenter: parent.horizontalCenter
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("当前版本:V%1").arg(updateMgr.currentVersion)
                    textFormat: Text.PlainText
                    font.family: textfont.name
                    font.pixelSize: 14
                    color: "#334259"
                }
                Image {
                    anchors.centerIn: parent
                    width: 24
                    height: 5
                    source: "qrc:/image/Line.png"
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("最新版本:V%1").arg(updateMgr.latestVersion)
                    textFormat: Text.PlainText
                    font.family: textfont.name
                    font.pixelSize: 14
                    color: "#015BED"
                }
            }
            QPrimaryButton {
                objectName: "updateButton"
                y: 166
                width: 84
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("立即更新")
                onClicked: updateMgr.downloadFile()
            }
        }

        Item {
            objectName: "downloadView"
            anchors.fill: parent
            visible: dialog.downloading
            Image {
                y: 55
                width: 80
                height: 80
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/image/Download-Image.png"
            }
            Text {
                y: 140
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("正在更新驱动和助手")
                font.family: textfont.name
                font.pixelSize: 13
                font.bold: true
                color: "black"
            }
            Rectangle {
                id: track
                x: (parent.width - width - 40) / 2
                y: 180
                width: 300
                height: 13
                radius: 4
                color: "#E1E4EB"
                Rectangle {
                    objectName: "progressFill"
                    visible: updateMgr.progressKnown
                    width: track.width * Math.max(0, Math.min(1, updateMgr.progressValue))
                    height: parent.height
                    radius: 4
                    color: gConfig.mainColor
                }
                // A size not sent: a block that keeps moving, no share.
                Rectangle {
                    id: runningBlock
                    objectName: "progressRunning"
                    visible: !updateMgr.progressKnown
                    width: 90
                    height: parent.height
                    radius: 4
                    color: gConfig.mainColor
                    SequentialAnimation on x {
                        running: runningBlock.visible && dialog.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 0; to: track.width - runningBlock.width; duration: 1200 }
                        NumberAnimation { from: track.width - runningBlock.width; to: 0; duration: 1200 }
                    }
                }
            }
            Text {
                objectName: "progressText"
                anchors.left: track.right
                anchors.leftMargin: 8
                anchors.verticalCenter: track.verticalCenter
                // Rounded: a fraction such as 0.29 is not exactly 29 hundredths.
                text: updateMgr.progressKnown ? qsTr("%1%").arg(Math.round(updateMgr.progressValue * 100))
                                              : dialog.sizeText(updateMgr.receivedBytes)
                font.family: textfont.name
                font.pixelSize: 13
                color: gConfig.textColor
            }
            QSecondaryButton {
                objectName: "cancelDownloadButton"
                y: 216
                anchors.horizontalCenter: parent.horizontalCenter
                visible: dialog.status === UpdateVersion.Downloading
                text: qsTr("取消")
                onClicked: updateMgr.cancelDownload()
            }
        }
    }
}
