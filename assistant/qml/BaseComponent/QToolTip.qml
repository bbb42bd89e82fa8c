import QtQuick 2.12
import QtQuick.Controls 2.12

ToolTip {
    id: tip
    padding: 8
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font.family: textfont.name
        font.pixelSize: 14
        color: gConfig.whiteColor
    }
    background: Rectangle {
        color: gConfig.tipBackground
        radius: 4
        border.width: 1
        border.color: gConfig.tipBackground
    }
}
