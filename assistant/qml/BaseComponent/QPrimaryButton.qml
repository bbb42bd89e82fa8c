import QtQuick 2.12

// A filled blue button.
QTextButton {
    height: 32
    font.pixelSize: 13
    color: !enabled ? gConfig.borderColor : pressed ? gConfig.pressedColor
         : hovered ? gConfig.hoveredColor : gConfig.mainColor
    textColor: enabled ? gConfig.whiteColor : gConfig.disabledColor
}
