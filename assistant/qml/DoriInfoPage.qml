import QtQuick 2.12
import "BaseComponent"
import "DoriInfoPage"

// The selected token once its PIN is verified: the token, its certificate and its seals.
Item {
    id: page
    readonly property bool hasCert: doriMgr.sn !== ""
    // Set by the window, which holds the switch popup.
    property int otherTokens: 0
    readonly property var status: statusOf(doriMgr.certStatus, doriMgr.isOverdue)

    function statusOf(certStatus, overdue) {
        switch (certStatus) {
        case 0:
            return { text: qsTr("证书有效"), colour: gConfig.successIconColor, picture: "qrc:/image/Verify.png" }
        case 1:
            return { text: qsTr("证书未过期，但有效性未知"), colour: gConfig.warningIconColor,
                     picture: "qrc:/image/Verify_Warn.png" }
        case 2:
            return { text: overdue ? qsTr("已过期，请及时更新") : qsTr("证书已吊销，请及时更新"),
                     colour: gConfig.errorTipColor, picture: "qrc:/image/Verify-Error.png" }
        default:
            return { text: "", colour: gConfig.textColor, picture: "" }
        }
    }

    // The certificate of the token shown when the dialog opened, or none.
    function exportCert() {
        var token = doriMgr.deviceId
        globalFileDlg.saveAs(doriMgr.getSavePath(), function(url) {
            doriMgr.saveCertData(globalFileDlg.toLocalPath(url), token)
        })
    }

    // Moves the seal list by `step` seals; shown only where the seals overflow.
    component SealScrollButton: QTextButton {
        property int step
        y: sealList.y + (sealList.height - sealList.barSpace - height) / 2
        width: 28
        height: 28
        radius: 14
        visible: sealList.visible && sealList.overflows
        color: hovered && enabled ? "#E1E4EB" : "#F0F2F7"
        font.pixelSize: 20
        textColor: enabled ? gConfig.normalTextColor : gConfig.disabledColor
        onClicked: sealList.scrollBy(step)
    }

    Connections {
        target: doriMgr
        function onSaveCertFinish(res) {
            if (res === "SUCCESS")
                notification.showGlobalNotification(qsTr("导出成功"))
            else
                notification.showGlobalNotification(qsTr("导出失败"), true)
        }
        // Nothing written: the certificate was not, or may not be, the token's
        // shown, or the export could not start. Stays until read.
        function onExportRefused(reason) { notification.showLastingNotification(reason) }
    }

    Rectangle {
        y: 32
        width: 736
        height: 100
        anchors.horizontalCenter: parent.horizontalCenter
        border.width: 1
        border.color: "#F0F2F7"
        radius: 6

        Text {
            objectName: "tokenCount"
            x: 24
            y: 20
            text: qsTr("检测到当前设备内插入%1枚Dori").arg(page.otherTokens + 1)
            font.family: textfont.name
            font.pixelSize: 16
            font.bold: true
            color: gConfig.textColor
        }
        QTextButton {
            id: switchButton
            objectName: "switchButton"
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: 20
            width: 89
            height: 22
            visible: page.otherTokens > 0
            text: qsTr("切换其他Dori")
            font.pixelSize: 14
            textColor: "#667183"
            onClicked: devListPop.visible ? devListPop.close() : devListPop.openFrom(switchButton)
            onVisibleChanged: {
                if (!visible)
                    devListPop.close()
            }
        }
        Row {
            x: 24
            y: 60
            Text {
                text: qsTr("当前Dori设备编号：")
                font.family: textfont.name
                font.pixelSize: 14
                color: gConfig.secondaryTextColor
            }
            Text {
                objectName: "currentDeviceId"
                width: 100
                text: doriMgr.deviceId
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.family: textfont.name
                font.pixelSize: 14
                color: gConfig.textColor
                MouseArea {
                    id: idMouse
                    anchors.fill: parent
                    hoverEnabled: true
                }
                QToolTip {
                    text: doriMgr.deviceId
                    visible: idMouse.containsMouse
                }
            }
        }
        QPrimaryButton {
            objectName: "changePinButton"
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: 52
            width: 92
            text: qsTr("修改PIN码")
            onClicked: changePinDialog.open()
        }
    }

    Text {
        x: 32
        y: 156
        text: qsTr("证书信息")
        font.family: textfont.name
        font.pixelSize: 12
        color: gConfig.historySecondaryTextColor
    }
    QTextButton {
        objectName: "exportButton"
        anchors.right: parent.right
        anchors.rightMargin: 32
        y: 153
        width: 40
        height: 20
        visible: page.hasCert
        text: qsTr("导出")
        font.pixelSize: 12
        textColor: "#015BED"
        horizontalAlignment: Text.AlignRight
        onClicked: page.exportCert()
    }
    QDottedLineRect {
        objectName: "certPanel"
        y: 180
        width: 744
        height: 432
        anchors.horizontalCenter: parent.horizontalCenter

        Column {
            anchors.centerIn: parent
            visible: !page.hasCert
            spacing: 16
            Image {
                objectName: "noCertPicture"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 300
                height: 180
                source: "qrc:/image/No-Cert.png"
            }
            Text {
                objectName: "noCertText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("当前Dori内没有可读取的证书，因此无法查看或导出证书信息，也无法管理印章。")
                font.family: textfont.name
                font.pixelSize: 14
                color: "#9BA3B0"
            }
        }
        Item {
            objectName: "certView"
            anchors.fill: parent
            visible: page.hasCert
            Text {
                x: 24
                y: 26
                text: glyphs.certMark
                font.family: iconfont.name
                font.pixelSize: 16
                color: page.status.colour
            }
            Text {
                objectName: "certStatusText"
                x: 40
                y: 24
                text: page.status.text
                font.family: textfont.name
                font.pixelSize: 14
                color: page.status.colour
            }
            Image {
                objectName: "certStatusPicture"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 24
                width: 130
                height: 130
                source: page.status.picture
            }
            CertDetailPage {
                id: certDetails
                objectName: "certDetails"
                x: 24
                y: 60
                width: 400
                height: 340
            }
        }
    }

    // Each token's details start at their top.
    Connections {
        target: doriMgr
        function onDeviceIdChanged() { certDetails.contentY = 0 }
        function onSnChanged() { certDetails.contentY = 0 }
    }

    Item {
        objectName: "sealSection"
        anchors.fill: parent
        visible: page.hasCert
        Text {
            x: 32
            y: 628
            text: qsTr("印章信息")
            font.family: textfont.name
            font.pixelSize: 12
            color: gConfig.historySecondaryTextColor
        }
        QTextButton {
            objectName: "changeSealButton"
            anchors.right: parent.right
            anchors.rightMargin: 32
            y: 625
            width: 60
            height: 20
            visible: doriMgr.doriType === 1 && sealList.rows > 0 && !doriMgr.hasGMSeal
            text: qsTr("变更章面")
            font.pixelSize: 12
            textColor: "#015BED"
            horizontalAlignment: Text.AlignRight
            onClicked: importSealDialog.open()
        }
        QDottedLineRect {
            id: sealPanel
            objectName: "sealPanel"
            y: 652
            width: 744
            height: 138
            anchors.horizontalCenter: parent.horizontalCenter

            DoriSealList {
                id: sealList
                objectName: "sealList"
                readonly property int margin: 8
                x: margin + (parent.width - 2 * margin - width) / 2
                y: margin
                maximumWidth: parent.width - 2 * margin
                // Room for the scroll buttons.
                sideSpace: 36
                height: parent.height - 2 * margin
                visible: rows > 0
            }
            SealScrollButton {
                objectName: "sealsBefore"
                x: 8
                step: -1
                enabled: sealList.moreBefore
                text: "\u2039"
            }
            SealScrollButton {
                objectName: "sealsAfter"
                x: sealPanel.width - 8 - width
                step: 1
                enabled: sealList.moreAfter
                text: "\u203A"
            }
            Text {
                objectName: "noSealText"
                y: 28
                width: parent.width - 48
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                visible: sealList.rows === 0
                readonly property bool failed: doriMgr.sealListError !== ""
                text: failed ? qsTr("无法读取设备内的章面：%1").arg(doriMgr.sealListError) : qsTr("设备内暂无章面")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: textfont.name
                font.pixelSize: 13
                color: failed ? gConfig.errorTipColor : gConfig.normalTextColor
            }
            QTextButton {
                objectName: "writeSealButton"
                y: 60
                width: 91
                height: 32
                anchors.horizontalCenter: parent.horizontalCenter
                // Seals that could not be read are not written over unseen.
                visible: sealList.rows === 0 && doriMgr.doriType === 1 && doriMgr.sealListError === ""
                color: gConfig.whiteColor
                border.width: 1
                border.color: "#015BED"
                text: qsTr("烧制章面")
                font.pixelSize: 13
                textColor: "#015BED"
                onClicked: importSealDialog.open()
            }
        }
    }
}
