import QtQuick 2.12

Item {
    Image {
        y: 80
        width: 210
        height: 138
        anchors.horizontalCenter: parent.horizontalCenter
        source: "qrc:/image/No-Driver.png"
    }
    Text {
        y: 232
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Dori驱动未启用")
        font.family: textfont.name
        font.pixelSize: 16
        font.bold: true
        color: gConfig.titleBackground
    }
    Text {
        y: 270
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("可能的原因：1.端口被占用 2.插入未适配的Dori")
        font.family: textfont.name
        font.pixelSize: 14
        color: "#9BA3B0"
    }
}
