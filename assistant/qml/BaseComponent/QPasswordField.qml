import QtQuick 2.12
import QtQuick.Controls 2.12

// A masked PIN field with an eye glyph that shows or hides the input.
QTextField {
    id: pinField
    property bool plain: false
    property alias eyeColor: eye.normalColor

    horizontalAlignment: TextInput.AlignLeft
    leftMargin: 12
    rightMargin: 40
    font.pixelSize: 13
    maximumLength: 16
    echoMode: plain ? TextInput.Normal : TextInput.Password

    // Empty, masked again and without the keyboard, as when first shown.
    function reset() {
        clear()
        plain = false
        field.focus = false
    }

    QIconButton {
        id: eye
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
