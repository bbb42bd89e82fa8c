import QtQuick 2.12
import QtQuick.Controls 2.12

// A bordered text field whose border turns blue while it has the focus.
Rectangle {
    id: frame
    property alias field: input
    property alias text: input.text
    property alias leftMargin: input.leftPadding
    property alias rightMargin: input.rightPadding
    property alias horizontalAlignment: input.horizontalAlignment
    property alias validator: input.validator
    property alias font: input.font
    property alias echoMode: input.echoMode
    property alias length: input.length
    property alias maximumLength: input.maximumLength
    property alias placeholderText: input.placeholderText
    property alias acceptableInput: input.acceptableInput
    property color focusBorderColor: gConfig.mainColor
    property color normalBorderColor: gConfig.borderColor
    signal accepted()
    signal editingFinished()
    signal textEdited()

    function clear() { input.clear() }

    radius: 4
    color: enabled ? gConfig.transparentColor : gConfig.selectedColor
    border.width: 1
    border.color: input.activeFocus ? focusBorderColor : normalBorderColor

    TextField {
        id: input
        anchors.fill: parent
        background: null
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        selectionColor: gConfig.secondaryTextColor
        selectedTextColor: gConfig.whiteColor
        placeholderTextColor: gConfig.disabledColor
        color: gConfig.textColor
        font.family: textfont.name
        onAccepted: frame.accepted()
        onEditingFinished: frame.editingFinished()
        onTextEdited: frame.textEdited()
    }
}
