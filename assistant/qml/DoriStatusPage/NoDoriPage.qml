import QtQuick 2.12

Item {
    Image {
        y: 96
        width: 178
        height: 95
        anchors.horizontalCenter: parent.horizontalCenter
        source: "qrc:/image/No-Dori.png"
    }
    Text {
        objectName: "portTitle"
        y: 225
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("驱动已启用，当前端口号：%1").arg(doriMgr.port)
        textFormat: Text.PlainText
        font.family: textfont.name
        font.pixelSize: 16
        font.bold: true
        color: gConfig.titleBackground
    }
    Text {
        y: 253
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("尚未检测到Dori，请确保设备完好无损并插入电脑")
        font.family: textfont.name
        font.pixelSize: 14
        color: "#9BA3B0"
    }
}
