import QtQuick 2.12
import QtGraphicalEffects 1.12
import "../BaseComponent"

// A short notice at the top of the window, hidden again after about a
// second; a lasting one stays until the user closes it.
Item {
    id: box
    property string notification
    // A failure shows with the failure mark on a red tint, never as a success.
    property bool failure: false
    property bool lasting: false
    property int countDown: 2
    readonly property alias timer: countDownTimer

    function showGlobalNotification(msg, failed) {
        show(msg, failed, false)
    }

    // What the user must read: what went to another token, or was not done.
    function showLastingNotification(msg) {
        show(msg, true, true)
    }

    function show(msg, failed, keep) {
        box.visible = true
        box.notification = msg
        box.failure = failed === true
        box.lasting = keep
        // A second notice restarts the count, so the box stays a second after the last one.
        box.countDown = 2
        if (keep)
            countDownTimer.stop()
        else
            countDownTimer.restart()
    }

    width: 320
    // A long notice wraps, and the box grows to hold it.
    height: Math.max(40, noticeText.implicitHeight + 22)
    visible: false

    DropShadow {
        anchors.fill: panel
        source: panel
        verticalOffset: 2
        radius: 3
        samples: 16
        color: "#14001330"
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        color: box.failure ? "#FDEDE8" : gConfig.successTipColor
        radius: 3
        Text {
            id: mark
            objectName: "notificationMark"
            x: 16
            y: 11
            width: 18
            height: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: box.failure ? glyphs.failure : glyphs.success
            font.family: iconfont.name
            font.pixelSize: 18
            color: box.failure ? gConfig.errorTipColor : gConfig.successIconColor
        }
        Text {
            id: noticeText
            anchors.left: mark.right
            anchors.leftMargin: 8
            anchors.right: box.lasting ? closeButton.left : parent.right
            anchors.rightMargin: box.lasting ? 8 : 12
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: box.notification
            textFormat: Text.PlainText
            font.family: textfont.name
            font.pixelSize: 12
            color: gConfig.textColor
        }
        QIconButton {
            id: closeButton
            objectName: "notificationClose"
            x: parent.width - width - 12
            y: 12
            visible: box.lasting
            glyph: glyphs.close
            iconSize: 14
            normalColor: gConfig.secondaryTextColor
            clickMargin: 6
            onClicked: box.visible = false
        }
    }
    Timer {
        id: countDownTimer
        interval: 1000
        repeat: true
        triggeredOnStart: true
        onTriggered: {
            box.countDown -= 1
            if (box.countDown === 0) {
                stop()
                box.countDown = 2
                box.visible = false
            }
        }
    }
}
