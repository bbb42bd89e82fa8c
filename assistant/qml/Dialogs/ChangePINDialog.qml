import QtQuick 2.12
import QtQuick.Controls 2.12
import "../BaseComponent"

QDialog {
    id: dialog
    width: 440
    height: 300
    titleText: qsTr("修改PIN码")
    firstField: textInput2.field
    // A refused old PIN is not sent again until that field is edited; after
    // another refusal, until any field is.
    property bool oldPinRefused: false
    property bool changeRefused: false
    // The texts sent last, while their answer is awaited.
    property var sentTexts: []

    function resetStatus() {
        oldPinRefused = false
        changeRefused = false
        textInput2.reset()
        textInput.reset()
        textInput1.reset()
        hideErrors()
        textInput2.field.forceActiveFocus()
    }

    function hideErrors() {
        errorMsg.visible = false
        errorMsg1.visible = false
    }

    // One current error: a new one replaces whatever the last attempt said.
    function showError(line, text) {
        hideErrors()
        line.text = text
        line.visible = true
    }

    function submit() {
        if (!confirmButton.enabled)
            return
        if (textInput.text !== textInput1.text) {
            showError(errorMsg, qsTr("两次输入的密码不一致，请重新输入"))
            return
        }
        hideErrors()
        sentTexts = fieldTexts()
        doriMgr.changePin(textInput2.text, textInput.text)
    }

    function fieldTexts() { return [textInput2.text, textInput.text, textInput1.text] }

    // The answer to the texts sent, which comes once the change has ended,
    // refuses those of the fields `refused` (indexes of fieldTexts()) that
    // still hold what was sent: an edit of another field meanwhile frees
    // none of them. A notice of a late answer leaves the form busy, and one
    // that another action is under way comes while it runs: neither refuses
    // anything.
    function refusedAsSent(refused) {
        if (doriMgr.pinBusy || doriMgr.jobRunning)
            return false
        var texts = fieldTexts()
        return refused.every(function(i) { return texts[i] === sentTexts[i] })
    }

    // A change not sent yet goes nowhere once its form is gone.
    onCloseClicked: {
        doriMgr.cancelPinChange()
        resetStatus()
        reject()
    }

    Connections {
        target: doriMgr
        function onChangePINFinish(code, res) {
            // Closed as its token left: the outcome shows as a notice, kept
            // until read. A late answer's notice has no form to go to.
            if (!dialog.visible) {
                if (res === "SUCCESS")
                    notification.showGlobalNotification(qsTr("PIN码修改成功"))
                else if (!doriMgr.pinBusy)
                    notification.showLastingNotification(res)
                return
            }
            if (code === -3) {
                dialog.showError(errorMsg1, res)
                dialog.oldPinRefused = dialog.refusedAsSent([0])
                return
            }
            if (res !== "SUCCESS") {
                dialog.showError(errorMsg, res)
                dialog.changeRefused = dialog.refusedAsSent([0, 1, 2])
                return
            }
            notification.showGlobalNotification(qsTr("PIN码修改成功"))
            dialog.resetStatus()
            dialog.accept()
        }
    }

    Text {
        x: dialog.headerItem.x
        y: 16 + 24
        text: qsTr("请牢记您的PIN码，为保障您的证书安全，建议您定期修改")
        font.family: textfont.name
        font.pixelSize: 12
        color: gConfig.historySecondaryTextColor
    }

    Column {
        x: 20
        y: 84
        spacing: 20
        Repeater {
            model: [
                { label: qsTr("旧PIN码"), field: textInput2 },
                { label: qsTr("新PIN码"), field: textInput },
                { label: qsTr("PIN码确认"), field: textInput1 }
            ]
            Text {
                width: 64
                height: 32
                verticalAlignment: Text.AlignVCenter
                text: modelData.label
                font.family: textfont.name
                font.pixelSize: 13
                color: gConfig.normalColor
            }
        }
    }
    QPasswordField {
        id: textInput2
        objectName: "oldPin"
        x: 100; y: 84; width: 320; height: 32
        placeholderText: qsTr("请输入旧PIN码")
        onTextEdited: {
            errorMsg1.visible = false
            dialog.oldPinRefused = false
            dialog.changeRefused = false
        }
    }
    QPasswordField {
        id: textInput
        objectName: "newPin"
        x: 100; y: 136; width: 320; height: 32
        placeholderText: qsTr("请输入新PIN码")
        onTextEdited: {
            errorMsg.visible = false
            dialog.changeRefused = false
        }
    }
    QPasswordField {
        id: textInput1
        objectName: "confirmPin"
        x: 100; y: 188; width: 320; height: 32
        placeholderText: qsTr("请再次输入")
        onTextEdited: {
            errorMsg.visible = false
            dialog.changeRefused = false
        }
        // Enter counts only where 确定 could be clicked: an empty old PIN would spend a try.
        onAccepted: dialog.submit()
    }
    Text {
        id: errorMsg
        objectName: "errorMsg"
        x: 100; y: 230
        visible: false
        text: qsTr("两次输入的密码不一致，请重新输入")
        textFormat: Text.PlainText
        font.family: textfont.name
        font.pixelSize: 12
        color: "#ED521F"
    }
    Text {
        id: errorMsg1
        objectName: "errorMsg1"
        x: 100; y: 117
        visible: false
        text: qsTr("旧PIN码输入错误")
        textFormat: Text.PlainText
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
            id: confirmButton
            objectName: "confirmButton"
            width: 58
            text: qsTr("确定")
            // Nothing more is sent while an answer is awaited, the PIN is
            // locked or the texts were refused.
            enabled: textInput2.text !== "" && textInput.text !== "" && textInput1.text !== ""
                     && !doriMgr.pinBusy && !doriMgr.pinLocked && !dialog.oldPinRefused && !dialog.changeRefused
            busy: doriMgr.pinBusy
            onClicked: dialog.submit()
        }
    }
}
