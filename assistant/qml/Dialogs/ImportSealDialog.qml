import QtQuick 2.12
import QtQuick.Controls 2.12
import "../BaseComponent"

QDialog {
    id: dialog
    property string sealPath
    property bool previewShown: false
    // Why the last chosen file was turned away; empty when it was not.
    property string pictureError
    // The token shown when the dialog opened: the one the seal is written to.
    property string token
    readonly property string fileFilter: "Document files (*.png *.jpg)"
    readonly property bool sizesAccepted: longthField.acceptableInput && widthField.acceptableInput

    width: 440
    height: previewShown ? 456 : 400
    titleText: qsTr("烧制章面")

    // Takes one chosen picture; false when it is refused for its size or
    // because it is no PNG or JPEG picture, whatever its name.
    function takePicture(url) {
        var path = globalFileDlg.toLocalPath(url)
        if (doriMgr.getFileSize(path) > 125) {
            notification.showGlobalNotification(qsTr("文件大于128k"), true)
            return false
        }
        if (!doriMgr.isSealPicture(path)) {
            dialog.pictureError = qsTr("所选文件不是有效的png/jpg图片，请重新选择")
            return false
        }
        dialog.pictureError = ""
        preview.source = ""
        // The file itself, by a URL that names no other: the bytes shown are those written.
        preview.source = globalFileDlg.toFileUrl(path)
        dialog.sealPath = path
        dialog.previewShown = true
        return true
    }

    function chooseFirst() {
        globalFileDlg.openFile(fileFilter, function(urls) { dialog.takePicture(urls[0]) })
    }

    function chooseAgain() {
        globalFileDlg.openFile(fileFilter, function(urls) {
            for (var i = 0; i < urls.length; ++i) {
                if (!dialog.takePicture(urls[i]))
                    break
            }
        })
    }

    function startWriting() {
        dialog.previewShown = false
        dialog.close()
        importSealTipsDialog.imgSource = preview.source
        importSealTipsDialog.sealPath = dialog.sealPath
        importSealTipsDialog.sealName = longthField.text + "_" + widthField.text
        importSealTipsDialog.token = dialog.token
        importSealTipsDialog.open()
    }

    // Every opening starts without a picture.
    onAboutToShow: {
        token = doriMgr.deviceId
        previewShown = false
        sealPath = ""
        preview.source = ""
        pictureError = ""
    }
    onCloseClicked: {
        previewShown = false
        reject()
    }
    onClosed: pictureError = ""

    Text {
        x: dialog.headerItem.x
        y: 16 + 48
        text: qsTr("请上传需烧制的章面，上传前建议您确认章面效果是否达到最佳")
        font.family: textfont.name
        font.pixelSize: 12
        color: gConfig.historySecondaryTextColor
    }
    Text {
        x: dialog.headerItem.x
        y: 16 + 70
        text: qsTr("1.章面清晰，细节准确无误，且无任何与章面无关内容 \n2.非章面部分是否透明化处理（如背景区域，包括可能的白色背\n景），非透明部分可能会在签署时遮盖文件正文，影响阅读。")
        font.family: textfont.name
        font.pixelSize: 12
        color: gConfig.historySecondaryTextColor
    }

    Text {
        x: 20; y: 158; width: 64; height: 32
        verticalAlignment: Text.AlignVCenter
        text: qsTr("印章章面")
        font.family: textfont.name
        font.pixelSize: 13
        color: gConfig.normalColor
    }
    QDottedLineRect {
        x: 100; y: 158; width: 320; height: 160

        Rectangle {
            objectName: "uploadArea"
            anchors.fill: parent
            anchors.margins: 2
            visible: !dialog.previewShown
            color: "#F7F8FB"
            radius: 6
            Text {
                y: 40
                anchors.horizontalCenter: parent.horizontalCenter
                text: glyphs.upload
                font.family: iconfont.name
                font.pixelSize: 32
                color: gConfig.mainColor
            }
            QTextButton {
                y: 80
                width: 80
                height: 20
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("点击上传")
                font.pixelSize: 13
                textColor: gConfig.mainColor
                onClicked: dialog.chooseFirst()
            }
            Text {
                y: 104
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("仅支持png/jpg格式文件")
                font.family: textfont.name
                font.pixelSize: 12
                color: gConfig.normalColor
            }
            MouseArea {
                anchors.fill: parent
                z: -1
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.chooseFirst()
            }
        }
        Item {
            anchors.fill: parent
            visible: dialog.previewShown
            Image {
                id: preview
                objectName: "preview"
                width: 120
                height: 120
                anchors.centerIn: parent
                fillMode: Image.PreserveAspectFit
                cache: false
            }
            QTextButton {
                objectName: "reupload"
                width: 70
                height: 28
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 4
                color: gConfig.whiteColor
                text: qsTr("重新上传")
                font.pixelSize: 13
                textColor: "#9BA3B0"
                labelMargin: 0
                horizontalAlignment: Text.AlignRight
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 2
                    anchors.verticalCenter: parent.verticalCenter
                    text: glyphs.upload
                    font.family: iconfont.name
                    font.pixelSize: 12
                    color: "#9BA3B0"
                }
                onClicked: dialog.chooseAgain()
            }
        }
    }

    Text {
        objectName: "pictureError"
        x: 100; y: 322
        visible: dialog.pictureError !== ""
        text: dialog.pictureError
        textFormat: Text.PlainText
        font.family: textfont.name
        font.pixelSize: 12
        color: "#ED521F"
    }

    Item {
        x: 20; y: 338; width: 400; height: 36
        visible: dialog.previewShown
        Text {
            width: 64; height: 36
            verticalAlignment: Text.AlignVCenter
            text: qsTr("印章规格")
            font.family: textfont.name
            font.pixelSize: 13
            color: gConfig.normalColor
        }
        SealSizeCombox {
            id: longthField
            objectName: "longthField"
            x: 80
            title: qsTr("长")
            text: "42"
        }
        SealSizeCombox {
            id: widthField
            objectName: "widthField"
            x: 246
            title: qsTr("宽")
            text: "42"
        }
    }

    Text {
        objectName: "sizeError"
        x: 100; y: 378
        visible: dialog.previewShown && !dialog.sizesAccepted
        text: qsTr("长和宽须为10～49mm")
        font.family: textfont.name
        font.pixelSize: 12
        color: "#ED521F"
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 12
        QSecondaryButton {
            text: qsTr("取消")
            onClicked: dialog.closeClicked()
        }
        QPrimaryButton {
            objectName: "startButton"
            width: 84
            text: qsTr("开始烧制")
            // A half-typed size such as "4" does not count.
            // One writing at a time: an earlier one may still await its outcome.
            enabled: dialog.previewShown && dialog.sizesAccepted && !importSealTipsDialog.awaitingAnswer
            onClicked: dialog.startWriting()
        }
    }
}
