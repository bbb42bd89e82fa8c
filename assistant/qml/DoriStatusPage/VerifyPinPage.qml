import QtQuick 2.12
import "../BaseComponent"

Item {
    id: page
    // The text in the field was refused: it is not sent again until it is edited.
    property bool refused: false
    // Enter and the button send nothing while an answer is awaited, the PIN
    // is locked or the text was refused.
    readonly property bool canSubmit: !doriMgr.pinBusy && !doriMgr.pinLocked && !refused
    // The text sent last, while its answer is awaited.
    property string sentText

    function submit() {
        if (!canSubmit)
            return
        if (pinField.text === "") {
            errorLine.text = qsTr("请先输入PIN码")
            errorLine.visible = true
            return
        }
        sentText = pinField.text
        doriMgr.verifyPin(pinField.text)
    }

    function clear() {
        pinField.reset()
        errorLine.visible = false
        refused = false
    }

    function showAnswer(res) {
        errorLine.text = res
        errorLine.visible = res !== "SUCCESS"
    }

    // The field takes the keyboard when the page appears, never from a
    // dialog in front of it.
    function takeKeyboard() {
        if (page.visible && mainWindow.visible && !mainWindow.frontDialog)
            pinField.field.forceActiveFocus()
    }

    // The token may have been unblocked or verified elsewhere since its PIN
    // was last answered as locked: its state is read again, and the form
    // is free to try (a try on a locked token spends nothing).
    function readTokenAgain() {
        if (page.visible)
            doriMgr.readPinStateAgain()
    }

    // A hidden page keeps neither the digits nor the keyboard.
    onVisibleChanged: {
        if (visible)
            takeKeyboard()
        else
            clear()
    }

    Connections {
        target: doriMgr
        // A late answer's notice leaves the form busy; the answer itself frees it.
        function onVerifyPinFinish(res) {
            page.showAnswer(res)
            if (!doriMgr.pinBusy && res !== "SUCCESS" && pinField.text === page.sentText)
                page.refused = true
        }
        // The PIN change that logged the token out: its refusal shows here.
        function onPinLoggedOut(res) { page.showAnswer(res) }
        // A form that sends nothing says why.
        function onPinLockedChanged() {
            if (doriMgr.pinLocked && !errorLine.visible)
                page.showAnswer(qsTr("PIN被锁死"))
        }
        // What was typed belongs to the token shown when it was typed; the
        // field takes the keyboard for the one shown now.
        function onDeviceIdChanged() {
            page.clear()
            page.takeKeyboard()
        }
    }
    // The last dialog over this page closed (a change of PIN that logged
    // the token out, say): the keyboard comes back to the field.
    Connections {
        target: mainWindow
        function onFrontDialogChanged() { page.takeKeyboard() }
        function onVisibleChanged() {
            if (mainWindow.visible) {
                page.readTokenAgain()
                page.takeKeyboard()
            } else {
                page.clear()
            }
        }
    }

    Image {
        y: 51
        width: 114
        height: 114
        anchors.horizontalCenter: parent.horizontalCenter
        source: "qrc:/image/Dori.png"
    }
    Text {
        y: 169
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("已检测到Dori")
        font.family: textfont.name
        font.pixelSize: 16
        font.bold: true
        color: gConfig.titleBackground
    }
    Text {
        objectName: "deviceIdText"
        y: 197
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("设备号：%1").arg(doriMgr.deviceId)
        textFormat: Text.PlainText
        font.family: textfont.name
        font.pixelSize: 14
        color: "#9BA3B0"
    }
    QPasswordField {
        id: pinField
        objectName: "pinField"
        y: 249
        width: 240
        height: 36
        anchors.horizontalCenter: parent.horizontalCenter
        placeholderText: qsTr("请输入PIN码")
        normalBorderColor: errorLine.visible ? "#ED521F" : "#E1E4EB"
        focusBorderColor: normalBorderColor
        // The error speaks of what was submitted, not of what is being typed.
        onTextEdited: {
            errorLine.visible = false
            page.refused = false
            if (doriMgr.pinLocked)
                page.readTokenAgain()
        }
        onAccepted: page.submit()
    }
    Text {
        id: errorLine
        objectName: "pinError"
        x: pinField.x
        y: 285
        visible: false
        textFormat: Text.PlainText
        font.family: textfont.name
        font.pixelSize: 12
        color: "#ED521F"
    }
    QPrimaryButton {
        objectName: "verifyPinButton"
        y: 309
        width: 240
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("确认")
        enabled: page.canSubmit
        busy: doriMgr.pinBusy
        onClicked: page.submit()
    }
}
