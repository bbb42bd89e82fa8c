import QtQuick 2.12
import QtQuick.Controls 2.12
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
    // The window's buttons. While a dialog is shown they move into a popup
    // of their own above its dimmed overlay: a dialog never takes away the
    // way to close or minimise the window. Otherwise they sit in the bar,
    // first in the keyboard's order.
    Popup {
        id: abovePopup
        x: titleBar.width - width - 32
        y: 25
        z: 1000
        padding: 0
        background: null
        closePolicy: Popup.NoAutoClose
        visible: mainWindow.frontDialog !== null
        contentItem: Item {
            implicitWidth: buttons.width
            implicitHeight: buttons.height
        }
    }
    Row {
        id: buttons
        parent: abovePopup.visible ? abovePopup.contentItem : titleBar
        x: parent === titleBar ? titleBar.width - width - 32 : 0
        y: parent === titleBar ? 25 : 0
        spacing: 12
        QIconButton {
            id: helpButton
            objectName: "helpButton"
            glyph: glyphs.help
            clickMargin: 12
            normalColor: gConfig.secondaryTextColor
            hoveredColor: gConfig.normalTextColor
            pressedColor: gConfig.normalTextColor
            onClicked: helpMenu.visible ? helpMenu.close() : helpMenu.openFrom(helpButton)
        }
        QIconButton {
            objectName: "minimiseButton"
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
