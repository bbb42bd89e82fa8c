import QtQuick 2.12
import "../BaseComponent"

// A seal size in millimetres: two digits from 10 to 49.
QTextField {
    id: sizeField
    property alias title: titleLabel.text

    width: 154
    height: 36
    font.pixelSize: 13
    validator: RegExpValidator { regExp: /^[1-4][0-9]$/ }
    leftMargin: (width - 70) / 2
    rightMargin: (width - 70) / 2

    Text {
        id: titleLabel
        x: 12
        width: 23
        height: 20
        anchors.verticalCenter: parent.verticalCenter
        verticalAlignment: Text.AlignVCenter
        font.family: textfont.name
        font.pixelSize: 13
        color: gConfig.historySecondaryTextColor
    }
    Text {
        text: "mm"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        font.family: textfont.name
        font.pixelSize: 13
        color: gConfig.historySecondaryTextColor
    }
}
