import QtQuick 2.12
import QtQuick.Controls 2.12
import "../BaseComponent"

// Writes the chosen picture onto the token and shows how it went.
QDialog {
    id: dialog
    property string imgSource
    property string sealPath
    property string sealName
    // The token the seal dialog was opened for.
    property string token
    // The outcome text of the import; empty while it runs.
    property string outcome
    property bool finished: false
    // The service has not answered in time: the outcome is not known yet,
    // and it is still awaited, with the dialog open or not.
    property bool unanswered: false
    property int answerTimeoutMs: 60000
    readonly property bool writing: visible && !finished && !unanswered
    readonly property bool awaitingAnswer: !finished && (visible || unanswered)
    readonly property bool serviceLost: doriMgr.doriStatus === 0

    width: 440
    height: 316
    closable: false
    escapable: finished || unanswered

    function finish(res) {
        dialog.outcome = res
        dialog.finished = true
    }

    // An outcome that arrives after the dialog was closed shows as a notice.
    function finishUnseen(res) {
        finish(res)
        unanswered = false
        if (res === "SUCCESS")
            notification.showGlobalNotification(qsTr("章面烧制成功"))
        else
            notification.showGlobalNotification(qsTr("章面烧制失败：%1").arg(res), true)
    }

    // Every opening starts a writing in the progress view.
    onVisibleChanged: {
        if (visible) {
            finished = false
            unanswered = false
            outcome = ""
            doriMgr.importSeal(sealPath, sealName, token)
        }
    }
    onCloseClicked: accept()
    onServiceLostChanged: {
        if (serviceLost && awaitingAnswer) {
            unanswered = false
            finish(qsTr("与服务的连接已断开"))
        }
    }

    // Read at the signal: a refused writing answers while the dialog opens.
    Connections {
        target: doriMgr
        function onImportSealFinish(res) {
            if (dialog.finished)
                return
            if (dialog.visible)
                dialog.finish(res)
            else if (dialog.unanswered)
                dialog.finishUnseen(res)
        }
    }
    Timer {
        objectName: "answerTimer"
        interval: dialog.answerTimeoutMs
        running: dialog.writing
        onTriggered: dialog.unanswered = true
    }

    Item {
        objectName: "progressView"
        anchors.fill: parent
        visible: !dialog.finished && !dialog.unanswered
        Image {
            objectName: "writingPicture"
            y: 65
            width: 120
            height: 120
            anchors.horizontalCenter: parent.horizontalCenter
            fillMode: Image.PreserveAspectFit
            source: dialog.imgSource
            cache: false
        }
        Text {
            y: 200
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("章面烧制中")
            font.family: textfont.name
            font.pixelSize: 16
            font.bold: true
            color: "#001330"
        }
        Text {
            y: 231
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("正在将新章面烧制到Dori内，请耐心等待...")
            font.family: textfont.name
            font.pixelSize: 14
            color: "#9BA3B0"
        }
    }

    Item {
        objectName: "successView"
        anchors.fill: parent
        visible: dialog.finished && dialog.outcome === "SUCCESS"
        Rectangle {
            y: 66
            width: 56
            height: 56
            radius: 28
            anchors.horizontalCenter: parent.horizontalCenter
            color: "#EAF7EE"
            Text {
                anchors.centerIn: parent
                text: glyphs.success
                font.family: iconfont.name
                font.pixelSize: 48
                color: "#2BB353"
            }
        }
        Text {
            y: 142
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("烧制成功")
            font.family: textfont.name
            font.pixelSize: 16
            font.bold: true
            color: gConfig.textColor
        }
        Text {
            y: 171
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("成功将章面烧制到Dori内，您可继续进行其他操作")
            font.family: textfont.name
            font.pixelSize: 14
            color: "#9BA3B0"
        }
    }

    Item {
        id: failureView
        objectName: "failureView"
        anchors.fill: parent
        visible: dialog.finished && dialog.outcome !== "SUCCESS"
        Text {
            y: 70
            anchors.horizontalCenter: parent.horizontalCenter
            text: glyphs.failure
            font.family: iconfont.name
            font.pixelSize: 48
            color: "#ED521F"
        }
        Text {
            y: 142
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("烧制失败")
            font.family: textfont.name
            font.pixelSize: 16
            font.bold: true
            color: gConfig.textColor
        }
        Text {
            id: failureReason
            objectName: "failureReason"
            y: 171
            width: 400
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            // Read in full: it may name another token to check.
            wrapMode: Text.Wrap
            text: qsTr("错误原因：") + dialog.outcome
            textFormat: Text.PlainText
            font.family: textfont.name
            font.pixelSize: 14
            color: "#9BA3B0"
        }
    }

    Item {
        objectName: "unknownView"
        anchors.fill: parent
        visible: dialog.unanswered && !dialog.finished
        Text {
            y: 70
            anchors.horizontalCenter: parent.horizontalCenter
            text: glyphs.help
            font.family: iconfont.name
            font.pixelSize: 48
            color: gConfig.warningIconColor
        }
        Text {
            y: 142
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("等待应答超时")
            font.family: textfont.name
            font.pixelSize: 16
            font.bold: true
            color: gConfig.textColor
        }
        Text {
            objectName: "unknownReason"
            y: 171
            width: 400
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("服务尚未应答，烧制结果暂不可知，结果到达后将告知您")
            font.family: textfont.name
            font.pixelSize: 14
            color: "#9BA3B0"
        }
    }

    QPrimaryButton {
        objectName: "doneButton"
        // Below a reason of several lines.
        y: failureView.visible ? Math.max(211, failureReason.y + failureReason.height + 16) : 211
        width: 84
        anchors.horizontalCenter: parent.horizontalCenter
        visible: dialog.finished || dialog.unanswered
        text: qsTr("我知道了")
        onClicked: dialog.accept()
    }
}
