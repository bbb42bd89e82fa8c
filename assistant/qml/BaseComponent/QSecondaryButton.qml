import QtQuick 2.12

// An outlined button.
QTextButton {
    width: 58
    height: 32
    font.pixelSize: 13
    color: gConfig.whiteColor
    border.width: 1
    border.color: pressed ? gConfig.pressedColor : hovered ? gConfig.mainColor : gConfig.borderColor
    textColor: gConfig.normalColor
}
