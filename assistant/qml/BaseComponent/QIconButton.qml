import QtQuick 2.12

// One glyph of the icon font that acts as a button.
QTextButton {
    id: button
    property string glyph
    property int iconSize: 16
    property color normalColor: gConfig.normalColor
    property color hoveredColor: gConfig.hoveredColor
    property color pressedColor: gConfig.pressedColor
    property color disabledColor: gConfig.disabledColor
    property string tooltip

    width: 16
    height: 16
    text: glyph
    font.family: iconfont.name
    font.pixelSize: iconSize
    textColor: !enabled ? disabledColor
             : (pressed || checked) ? pressedColor
             : hovered ? hoveredColor : normalColor

    QToolTip {
        text: button.tooltip
        visible: button.hovered && button.tooltip !== ""
    }
}
