import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
import Qt.labs.platform 1.1 as Platform
import "BaseComponent"
import "Dialogs"

Window {
    id: mainWindow
    readonly property bool isMac: Qt.platform.os === "osx"
    // The one name of the program in the title bar, the taskbar and the tray.
    readonly property string productName: qsTr("ZKD Dori助手")
    // The height the page asks for; the window takes less where the screen
    // is smaller, and the page scrolls.
    readonly property int pageHeight: doriMgr.doriStatus !== 3 ? (dialogOverStatusPage ? statusPageWithDialog : 540)
                                                              : (doriMgr.sn === "" ? 708 : 892)
    // A status page's few lines lie where a centred dialog goes, which would
    // leave nothing of the page but an empty grey frame: a dialog over a
    // status page sits below the page's picture and texts, in a window grown
    // for it (the dialogs that stay open there are at most 320 px high).
    readonly property bool dialogOverStatusPage: doriMgr.doriStatus !== 3
                                                 && (updateDialog.visible || importSealTipsDialog.visible)
    readonly property int statusDialogTop: 356
    readonly property int statusPageWithDialog: statusDialogTop + 340
    readonly property rect screenRect: {
        mainWindow.screen
        return screenArea.availableGeometry(mainWindow)
    }
    readonly property int wantedHeight: screenRect.height > 0 ? Math.min(pageHeight, screenRect.height) : pageHeight
    // The pages are laid out for this width alone.
    readonly property int pageWidth: 820
    // The token whose information page shows; dialogs opened on it act on it alone.
    readonly property string tokenShown: doriMgr.doriStatus === 3 ? doriMgr.deviceId : ""
    // The dialogs shown, the one in front last. While one is shown, the
    // keys are its own: nothing behind it, the page least of all, takes them.
    property var shownDialogs: []
    readonly property var frontDialog: shownDialogs.length > 0 ? shownDialogs[shownDialogs.length - 1] : null

    width: pageWidth
    minimumWidth: pageWidth
    maximumWidth: pageWidth
    height: wantedHeight
    title: productName
    color: "transparent"
    visible: true
    flags: isMac ? (Qt.Window | Qt.FramelessWindowHint)
                 : (Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinimizeButtonHint)

    // Centred in the screen's free area, never above or left of it.
    function centre() {
        var area = mainWindow.screenRect
        mainWindow.x = area.x + Math.max(0, (area.width - mainWindow.width) / 2)
        mainWindow.y = area.y + Math.max(0, (area.height - mainWindow.height) / 2)
        mainWindow.update()
    }

    // A frameless window cannot be minimised on macOS without these flags.
    function doMinimized() {
        mainWindow.flags = Qt.Window | Qt.WindowFullscreenButtonHint | Qt.CustomizeWindowHint
                | Qt.WindowMinimizeButtonHint
        mainWindow.visibility = Window.Minimized
    }

    function dialogShown(dialog, shown) {
        var others = shownDialogs.filter(function(other) { return other !== dialog })
        shownDialogs = shown ? others.concat([dialog]) : others
        if (frontDialog)
            frontDialog.takeKeyboard()
    }

    // Whether `item` may keep the keys while `front` is shown: it is in that
    // dialog or in the help menu opened over it, not on the page, in a
    // dialog behind or nowhere.
    function keysBelongTo(front, item) {
        for (var at = item; at; at = at.parent) {
            if (at === front.contentItem || at === helpMenu.contentItem)
                return true
        }
        return false
    }

    onActiveFocusItemChanged: {
        if (frontDialog && !keysBelongTo(frontDialog, activeFocusItem))
            frontDialog.takeKeyboard()
        else
            scrollToKeys(activeFocusItem)
    }

    // A page taller than the window scrolls to the control that has the keys.
    function scrollToKeys(item) {
        for (var at = item; at && at !== pageScroll.contentItem; at = at.parent) {}
        if (!at)
            return
        var top = item.mapToItem(pageScroll.contentItem, 0, 0).y - 8
        var bottom = top + item.height + 16
        if (top < pageScroll.contentY)
            pageScroll.contentY = Math.max(0, top)
        else if (bottom > pageScroll.contentY + pageScroll.height)
            pageScroll.contentY = Math.min(pageScroll.contentHeight - pageScroll.height, bottom - pageScroll.height)
    }

    function showFront() {
        mainWindow.show()
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    Component.onCompleted: centre()
    // A resize that the display system grants late, or not at all, or one
    // made from outside, can leave the window at another size than its
    // page's: the page's size is asked for again.
    onWantedHeightChanged: sizeAgain.restart()
    onHeightChanged: {
        if (height !== wantedHeight)
            sizeAgain.restart()
        centre()
    }
    onWidthChanged: {
        if (width !== pageWidth)
            sizeAgain.restart()
    }
    onTokenShownChanged: {
        globalFileDlg.dismiss()
        for (var dialog of [changePinDialog, importSealDialog]) {
            if (dialog.visible)
                dialog.closeClicked()
        }
    }
    // Hidden to the tray: nothing typed stays behind for whoever opens it next.
    onVisibleChanged: {
        if (visible)
            return
        doriMgr.hidePinAnswers()
        if (changePinDialog.visible)
            changePinDialog.closeClicked()
    }

    Timer {
        id: sizeAgain
        interval: 100
        onTriggered: {
            if (mainWindow.height !== mainWindow.wantedHeight)
                mainWindow.height = Qt.binding(function() { return mainWindow.wantedHeight })
            if (mainWindow.width !== mainWindow.pageWidth)
                mainWindow.width = Qt.binding(function() { return mainWindow.pageWidth })
        }
    }

    GlobalConfig { id: gConfig }
    IconGlyphs { id: glyphs }
    FontLoader { id: iconfont; source: "qrc:/font/iconfont.ttf" }
    FontLoader {
        id: textfont
        // Linux has neither family; its CJK font comes from the distribution.
        name: mainWindow.isMac ? "PingFang SC"
            : Qt.platform.os === "windows" ? "Microsoft YaHei" : "WenQuanYi Micro Hei"
    }

    Platform.SystemTrayIcon {
        objectName: "trayIcon"
        tooltip: mainWindow.productName
        onActivated: {
            if (reason === Platform.SystemTrayIcon.Trigger)
                mainWindow.showFront()
        }
        menu: Platform.Menu {
            Platform.MenuItem {
                text: qsTr("显示")
                onTriggered: mainWindow.showFront()
            }
            Platform.MenuSeparator {}
            Platform.MenuItem {
                text: qsTr("退出")
                onTriggered: Qt.quit()
            }
        }
        // A tray needs the icon before it shows one. Given while the item
        // is made, the icon would be loaded only as it is shown; given
        // once the item is complete it is loaded at once.
        Component.onCompleted: {
            icon.source = "qrc:/image/icon.png"
            show()
        }
    }

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 16
        border.width: 1
        border.color: "#C0C0C0"
        color: gConfig.whiteColor

        // First in the keyboard's order, as in reading order; drawn over the page.
        TitleBar {
            width: parent.width
            height: 82
            z: 1
        }
        Flickable {
            id: pageScroll
            objectName: "pageScroll"
            anchors.fill: parent
            anchors.margins: 6
            anchors.topMargin: 63
            contentWidth: width
            contentHeight: mainWindow.pageHeight - 69
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            // Another page starts at its top.
            onContentHeightChanged: contentY = 0
            ScrollBar.vertical: ScrollBar {
                policy: pageScroll.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            DoriStatusPage {
                objectName: "statusPages"
                anchors.fill: parent
                visible: !infoPage.visible
            }
            DoriInfoPage {
                id: infoPage
                objectName: "infoPage"
                anchors.fill: parent
                visible: doriMgr.doriStatus === 3
                otherTokens: devListPop.count
            }
        }
        QToolSeparator {
            x: 10
            y: 66
            width: mainWindow.width - 20
            height: 13
            color: "#F0F2F7"
        }
        HelpMenu {
            id: helpMenu
            objectName: "helpMenu"
            x: mainWindow.width - 115
            y: 45
        }
        DeviceListPopup {
            id: devListPop
            objectName: "devListPop"
            // Under the change-PIN button, which it must leave free.
            x: 648
            y: 187 - pageScroll.contentY
        }
        // Where dialogs are centred: the window, or below a status page's texts.
        Item {
            id: dialogArea
            y: mainWindow.dialogOverStatusPage ? mainWindow.statusDialogTop - 8 : 0
            width: parent.width
            height: parent.height - y
        }
        GlobalNotification {
            id: notification
            objectName: "notification"
            x: mainWindow.width / 2 - 160
            y: 55
            z: 10
        }
        ChangePINDialog { id: changePinDialog; objectName: "changePinDialog" }
        ImportSealDialog { id: importSealDialog; objectName: "importSealDialog" }
        ImportSealTipsDialog { id: importSealTipsDialog; objectName: "importSealTipsDialog" }
        UpdateDialog { id: updateDialog; objectName: "updateDialog" }
        QFileDialog { id: globalFileDlg; objectName: "globalFileDlg" }
    }
}
