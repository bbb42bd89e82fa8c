import QtQuick 2.12
import QtQuick.Controls 2.12

// A masked PIN field with an eye glyph that shows or hides the input.
QTextField {
    id: pinField
    property bool plain: false
    property alias eyeColor: eye.normalColor
    // At most this many characters: what is typed or pasted beyond them is
    // cut off, and the field says so until the next edit.
    property int limit: 16
    property bool cut: false

    horizontalAlignment: TextInput.AlignLeft
    leftMargin: 12
    rightMargin: cut ? 40 + cutNote.width + 8 : 40
    font.pixelSize: 13
    echoMode: plain ? TextInput.Normal : TextInput.Password

    // Empty, masked again and without the keyboard, as when first shown.
    function reset() {
        clear()
        plain = false
        cut = false
        field.focus = false
    }

    // The characters past the limit are the last ones just put in, before the cursor.
    onTextEdited: {
        var excess = text.length - limit
        if (excess <= 0)
            return
        var end = field.cursorPosition
        field.remove(Math.max(0, end - excess), end)
        cut = true
    }
    // Any shorter text, typed or set, is no longer a cut one.
    onTextChanged: {
        if (text.length < limit)
            cut = false
    }

    Text {
        id: cutNote
        objectName: "cutNote"
        anchors.right: eye.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: pinField.cut
        text: qsTr("已截为%1位").arg(pinField.limit)
        font.family: textfont.name
        font.pixelSize: 12
        color: "#ED521F"
    }

    QIconButton {
        id: eye
        objectName: "eyeButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        glyph: pinField.plain ? glyphs.eyeOpen : glyphs.eyeClosed
        normalColor: gConfig.historySecondaryTextColor
        hoveredColor: gConfig.hoveredColor
        pressedColor: gConfig.pressedColor
        onClicked: pinField.plain = !pinField.plain
    }
}
