import QtQuick 2.12
import QtQuick.Window 2.12
import "BaseComponent"

Item {
    id: titleBar

    QMoveArea {
        anchors.fill: parent
        control: mainWindow
        onMoved: {
            if (mainWindow.visibility === Window.Maximized)
                mainWindow.showNormal()
        }
    }
    Text {
        objectName: "titleText"
        x: 32
        y: 21
        width: 110
        height: 24
        verticalAlignment: Text.AlignVCenter
        text: mainWindow.productName
        font.family: textfont.name
        font.pixelSize: 16
        color: gConfig.textColor
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 32
        y: 25
        spacing: 12
        QIconButton {
            objectName: "helpButton"
            glyph: glyphs.help
            clickMargin: 12
            normalColor: gConfig.secondaryTextColor
            hoveredColor: gConfig.normalTextColor
            pressedColor: gConfig.normalTextColor
            onClicked: helpMenu.visible ? helpMenu.close() : helpMenu.open()
        }
        QIconButton {
            glyph: glyphs.minimise
            normalColor: gConfig.secondaryTextColor
            hoveredColor: gConfig.normalTextColor
            pressedColor: gConfig.normalTextColor
            onClicked: mainWindow.isMac ? mainWindow.doMinimized() : mainWindow.showMinimized()
        }
        QIconButton {
            objectName: "closeButton"
            glyph: glyphs.close
            normalColor: gConfig.secondaryTextColor
            hoveredColor: gConfig.normalTextColor
            pressedColor: gConfig.normalTextColor
            onClicked: {
                mainWindow.hide()
                mainWindow.lower()
            }
        }
    }
}
