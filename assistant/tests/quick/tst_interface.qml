import QtQuick 2.12
import QtTest 1.12
import QtQuick.Controls 2.12
import Lumette 1.0

// The compiled-in interface, driven through test-side managers and models.
Item {
    id: root
    property var window: null

    function ensureWindow() {
        if (window === null) {
            var component = Qt.createComponent("qrc:/main.qml")
            if (component.status !== Component.Ready)
                throw new Error(component.errorString())
            window = component.createObject(root)
        }
        return window
    }

    // Puts the managers and models back in their start state and closes every popup.
    function resetState() {
        var win = ensureWindow()
        doriMgr.reset()
        updateMgr.calls = []
        updateMgr.isUpdate = false
        updateMgr.currentVersion = ""
        updateMgr.latestVersion = ""
        updateMgr.progressValue = 0
        updateMgr.progressKnown = true
        updateMgr.receivedBytes = 0
        updateMgr.status = UpdateVersion.Idle
        updateMgr.failureReason = ""
        deviceIdModel.clear()
        doriSealModel.clear()
        screenArea.area = Qt.rect(0, 0, 1280, 1024)
        var popups = ["changePinDialog", "importSealDialog", "importSealTipsDialog", "updateDialog",
                      "helpMenu", "devListPop"]
        for (var i = 0; i < popups.length; ++i)
            object(popups[i]).close()
        object("notification").visible = false
        return win
    }

    // Finds a named object among the items, resources and popup contents under parent.
    function findNamed(parent, name) {
        if (!parent)
            return null
        if (parent.objectName === name)
            return parent
        var lists = [parent.data, parent.contentItem ? [parent.contentItem] : []]
        for (var l = 0; l < lists.length; ++l) {
            var list = lists[l] || []
            for (var i = 0; i < list.length; ++i) {
                var found = findNamed(list[i], name)
                if (found)
                    return found
            }
        }
        return null
    }

    function object(name) {
        return verifyFound(findNamed(ensureWindow().contentItem, name), name)
    }

    function verifyFound(item, name) {
        if (!item)
            throw new Error("no object named " + name)
        return item
    }

    // Finds a named item inside a popup's content.
    function inPopup(popupName, name) {
        return verifyFound(findNamed(object(popupName).contentItem, name), name)
    }

    // Key events go to the active window's focused item. The wait keeps
    // the next click from counting as a double click with an earlier test's.
    function activate(test) {
        window.requestActivate()
        test.tryVerify(function() { return window.active })
        test.wait(Qt.styleHints.mouseDoubleClickInterval + 1)
    }

    // An item's rectangle in the window's coordinates.
    function windowRect(item) {
        var topLeft = item.mapToItem(null, 0, 0)
        return Qt.rect(topLeft.x, topLeft.y, item.width, item.height)
    }

    function overlaps(a, b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
    }

    function encloses(outer, inner) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width
                && inner.y + inner.height <= outer.y + outer.height
    }

    function showInfoPage(sn) {
        doriMgr.deviceId = "TOKEN-A"
        doriMgr.sn = sn
        doriMgr.cn = "holder@110101199001011234"
        doriMgr.doriStatus = 3
    }

    TestCase {
        name: "MainWindow"
        when: windowShown

        function init() { resetState() }

        function test_heightFollowsStateAndCertificate_data() {
            return [
                { tag: "service not running", status: 0, sn: "", height: 540 },
                { tag: "no token", status: 1, sn: "", height: 540 },
                { tag: "PIN entry", status: 2, sn: "0A1B", height: 540 },
                { tag: "information without certificate", status: 3, sn: "", height: 708 },
                { tag: "information with certificate", status: 3, sn: "0A1B", height: 892 }
            ]
        }

        function test_heightFollowsStateAndCertificate(data) {
            doriMgr.sn = data.sn
            doriMgr.doriStatus = data.status
            compare(window.height, data.height)
            compare(object("infoPage").visible, data.status === 3)
            compare(object("statusPages").visible, data.status !== 3)
        }

        // A resize that landed late leaves the window at another page's height.
        function test_heightIsAskedForAgain() {
            showInfoPage("")
            window.height = 892
            doriMgr.doriStatus = 2
            tryCompare(window, "height", 540)
            doriMgr.doriStatus = 3
            compare(window.height, 708)
        }

        function test_losingServiceLeavesInformationPage() {
            showInfoPage("0A1B")
            compare(window.height, 892)
            doriMgr.doriStatus = 0
            compare(window.height, 540)
            verify(object("driverNotStartedPage").visible)
            verify(!object("infoPage").visible)
        }

        function test_noTokenPageShowsPort() {
            doriMgr.port = "10096"
            doriMgr.doriStatus = 1
            verify(object("noDoriPage").visible)
            compare(object("portTitle").text, "驱动已启用，当前端口号：10096")
        }

        function test_closeOnlyHidesWindow() {
            mouseClick(object("closeButton"))
            verify(!window.visible)
            window.show()
            tryVerify(function() { return window.visible })
        }

        // The window stays in the screen's free area; the page scrolls where
        // the area is shorter than the page.
        function test_windowFitsTheScreen_data() {
            return [
                { tag: "1280x1024", area: Qt.rect(0, 0, 1280, 1024), height: 892, x: 230, y: 66, scrolls: false },
                { tag: "1366x768", area: Qt.rect(0, 0, 1366, 768), height: 768, x: 273, y: 0, scrolls: true },
                { tag: "panel on top", area: Qt.rect(0, 32, 1366, 736), height: 736, x: 273, y: 32, scrolls: true },
                { tag: "second screen", area: Qt.rect(1366, 0, 1920, 1080), height: 892, x: 1916, y: 94,
                  scrolls: false }
            ]
        }

        function test_windowFitsTheScreen(data) {
            screenArea.area = data.area
            showInfoPage("0A1B")
            window.centre()
            compare(window.height, data.height)
            compare(window.x, data.x)
            compare(window.y, data.y)
            var scroll = object("pageScroll")
            compare(scroll.contentHeight, 892 - 69)
            tryCompare(scroll, "interactive", data.scrolls)
            if (data.scrolls) {
                scroll.contentY = scroll.contentHeight - scroll.height
                verify(encloses(windowRect(scroll), windowRect(object("sealPanel"))))
            }
            doriMgr.doriStatus = 2
            compare(scroll.contentY, 0)
            compare(window.height, 540)
        }

        function test_oneProductName() {
            var tray = null
            for (var i = 0; i < window.data.length; ++i) {
                if (window.data[i].objectName === "trayIcon")
                    tray = window.data[i]
            }
            verify(tray !== null)
            compare(window.title, "ZKD Dori助手")
            compare(object("titleText").text, window.title)
            compare(tray.tooltip, window.title)
        }

        function test_helpMenuStartsVersionCheck() {
            mouseClick(object("helpButton"))
            tryVerify(function() { return object("helpMenu").opened })
            mouseClick(inPopup("helpMenu", "checkUpdate"))
            compare(updateMgr.calls, ["checkLatestVersion"])
            verify(object("updateDialog").visible)
            verify(!object("helpMenu").visible)
            object("updateDialog").close()
            object("helpMenu").open()
            tryVerify(function() { return object("helpMenu").opened })
            mouseClick(inPopup("helpMenu", "openLog"))
            compare(doriMgr.callsOf("openLogDir").length, 1)
            verify(!object("helpMenu").visible)
        }
    }

    TestCase {
        id: pinPageCase
        name: "VerifyPinPage"
        when: windowShown

        function init() {
            resetState()
            doriMgr.deviceId = "TOKEN-A"
            doriMgr.doriStatus = 2
        }

        // A double-click or a second Enter after the refusal sends nothing;
        // an edit of the field frees it.
        function test_refusedPinIsNotSentAgainUntilEdited() {
            activate(pinPageCase)
            mouseClick(object("pinField"))
            keyboard.type(window, "000000")
            keyboard.press(window, Qt.Key_Return)
            doriMgr.verifyPinFinish("密码不正确，剩余次数5次")
            mouseClick(object("verifyPinButton"))
            keyboard.press(window, Qt.Key_Return)
            verify(!object("verifyPinButton").enabled)
            compare(doriMgr.callsOf("verifyPin").length, 1)
            keyboard.press(window, Qt.Key_Backspace)
            keyboard.type(window, "0")
            verify(object("verifyPinButton").enabled)
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("verifyPin").length, 2)
        }

        // The notice of a late answer comes while the form is busy: it refuses nothing.
        function test_lateAnswerNoticeRefusesNothing() {
            activate(pinPageCase)
            mouseClick(object("pinField"))
            keyboard.type(window, "000000")
            keyboard.press(window, Qt.Key_Return)
            doriMgr.pinBusy = true
            doriMgr.verifyPinFinish("服务尚未应答，请稍候")
            compare(object("pinError").text, "服务尚未应答，请稍候")
            doriMgr.pinBusy = false
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("verifyPin").length, 2)
        }

        // Typed past 16 characters, the field keeps 16 and says it cut the rest.
        function test_fieldSaysWhenItCuts() {
            activate(pinPageCase)
            var pin = object("pinField")
            mouseClick(pin)
            keyboard.type(window, "12345678901234567")
            compare(pin.text, "1234567890123456")
            verify(findNamed(pin, "cutNote").visible)
            compare(findNamed(pin, "cutNote").text, "已截为16位")
            keyboard.press(window, Qt.Key_Backspace)
            verify(!findNamed(pin, "cutNote").visible)
        }

        function test_logoutByARefusedChangeShowsItsRefusal() {
            doriMgr.pinLoggedOut("密码不正确，剩余次数5次")
            verify(object("pinError").visible)
            compare(object("pinError").text, "密码不正确，剩余次数5次")
        }

        function test_emptyPinIsRefusedWithoutRequest() {
            mouseClick(object("verifyPinButton"))
            verify(object("pinError").visible)
            compare(object("pinError").text, "请先输入PIN码")
            compare(doriMgr.callsOf("verifyPin").length, 0)
            compare(object("deviceIdText").text, "设备号：TOKEN-A")
        }

        function test_serviceTextShowsAsPlainTextUntilSuccess() {
            object("pinField").text = "123456"
            mouseClick(object("verifyPinButton"))
            compare(doriMgr.callsOf("verifyPin"), [["verifyPin", "123456"]])
            doriMgr.verifyPinFinish("<b>PIN码错误</b>")
            verify(object("pinError").visible)
            compare(object("pinError").text, "<b>PIN码错误</b>")
            compare(object("pinError").textFormat, Text.PlainText)
            doriMgr.verifyPinFinish("SUCCESS")
            verify(!object("pinError").visible)
        }

        function test_leavingPageClearsPinAndError() {
            activate(pinPageCase)
            var pin = object("pinField")
            mouseClick(pin)
            keyboard.type(window, "1")
            pin.plain = true
            doriMgr.verifyPinFinish("PIN码错误")
            verify(pin.field.activeFocus)
            doriMgr.doriStatus = 3
            compare(pin.text, "")
            verify(!object("pinError").visible)
            verify(!pin.plain)
            verify(!pin.field.activeFocus)
            doriMgr.doriStatus = 2
            compare(pin.text, "")
            verify(pin.field.activeFocus)
        }

        function test_pageTakesTheKeyboardWhenItAppears() {
            activate(pinPageCase)
            doriMgr.doriStatus = 1
            doriMgr.doriStatus = 2
            keyboard.type(window, "12")
            compare(object("pinField").text, "12")
        }

        // Each row: Enter or a click on 确认 while an answer is awaited or
        // the token is locked sends nothing.
        function test_busyOrLockedFormSendsNothing_data() {
            return [
                { tag: "busy, Enter", busy: true, locked: false, enter: true },
                { tag: "busy, click", busy: true, locked: false, enter: false },
                { tag: "locked, Enter", busy: false, locked: true, enter: true },
                { tag: "locked, click", busy: false, locked: true, enter: false }
            ]
        }

        function test_busyOrLockedFormSendsNothing(data) {
            activate(pinPageCase)
            var button = object("verifyPinButton")
            mouseClick(object("pinField"))
            keyboard.type(window, "123456")
            doriMgr.pinBusy = data.busy
            doriMgr.pinLocked = data.locked
            verify(!button.enabled)
            compare(findNamed(button, "busyMark").visible, data.busy)
            if (data.enter)
                keyboard.press(window, Qt.Key_Return)
            else
                mouseClick(button)
            compare(doriMgr.callsOf("verifyPin").length, 0)
            doriMgr.pinBusy = false
            doriMgr.pinLocked = false
            verify(button.enabled)
            verify(!findNamed(button, "busyMark").visible)
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("verifyPin"), [["verifyPin", "123456"]])
        }

        // Each row: what takes the token's PIN page away from the digits typed.
        function test_typedDigitsNeverReachAnotherToken_data() {
            return [
                { tag: "another token shown", hide: false },
                { tag: "hidden to the tray", hide: true }
            ]
        }

        function test_typedDigitsNeverReachAnotherToken(data) {
            activate(pinPageCase)
            var pin = object("pinField")
            mouseClick(pin)
            keyboard.type(window, "1234")
            doriMgr.verifyPinFinish("密码不正确，剩余次数5次")
            doriMgr.pinBusy = true
            if (data.hide) {
                window.hide()
                compare(doriMgr.callsOf("hidePinAnswers").length, 1)
                doriMgr.pinBusy = false
            } else {
                doriMgr.pinBusy = false
                doriMgr.deviceId = "TOKEN-B"
            }
            compare(pin.text, "")
            verify(!object("pinError").visible)
            if (data.hide) {
                window.show()
                activate(pinPageCase)
            }
            // The field takes the keyboard for the token shown now.
            verify(pin.field.activeFocus)
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("verifyPin").length, 0)
        }

        // A token answered as locked may be unblocked elsewhere: the form
        // says why it sends nothing, and an edit or the window shown again
        // reads the token again and frees the form.
        function test_lockedFormSaysWhyUntilTheTokenIsReadAgain_data() {
            return [
                { tag: "edit", event: "edit" },
                { tag: "window shown again", event: "show" }
            ]
        }

        function test_lockedFormSaysWhyUntilTheTokenIsReadAgain(data) {
            activate(pinPageCase)
            mouseClick(object("pinField"))
            keyboard.type(window, "123456")
            doriMgr.pinLocked = true
            var button = object("verifyPinButton")
            verify(!button.enabled)
            verify(object("pinError").visible)
            compare(object("pinError").text, "PIN被锁死")
            compare(doriMgr.callsOf("readPinStateAgain").length, 0)
            if (data.event === "edit") {
                keyboard.press(window, Qt.Key_Backspace)
            } else {
                window.hide()
                window.show()
                activate(pinPageCase)
                keyboard.type(window, "12345")
            }
            compare(doriMgr.callsOf("readPinStateAgain").length, 1)
            verify(button.enabled)
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("verifyPin"), [["verifyPin", "12345"]])
        }

        function test_errorLeavesOnceTheUserTypes() {
            activate(pinPageCase)
            mouseClick(object("pinField"))
            keyboard.press(window, Qt.Key_Return)
            verify(object("pinError").visible)
            compare(object("pinError").text, "请先输入PIN码")
            keyboard.type(window, "1")
            verify(!object("pinError").visible)
        }
    }

    TestCase {
        name: "InformationPage"
        when: windowShown

        function init() {
            resetState()
            showInfoPage("0A1B")
        }

        function test_certificateStatusTexts_data() {
            return [
                { tag: "valid", status: 0, overdue: false, text: "证书有效", picture: "Verify.png" },
                { tag: "undetermined", status: 1, overdue: false, text: "证书未过期，但有效性未知",
                  picture: "Verify_Warn.png" },
                { tag: "expired", status: 2, overdue: true, text: "已过期，请及时更新", picture: "Verify-Error.png" },
                { tag: "revoked", status: 2, overdue: false, text: "证书已吊销，请及时更新",
                  picture: "Verify-Error.png" },
                { tag: "other code", status: 7, overdue: false, text: "", picture: "" }
            ]
        }

        function test_certificateStatusTexts(data) {
            doriMgr.isOverdue = data.overdue
            doriMgr.certStatus = data.status
            compare(object("certStatusText").text, data.text)
            var source = object("certStatusPicture").source.toString()
            verify(data.picture === "" ? source === "" : source.indexOf("/image/" + data.picture) >= 0)
        }

        function test_noCertificateHidesDetailsExportAndSeals() {
            doriMgr.sn = ""
            verify(object("noCertPicture").visible)
            verify(!object("certView").visible)
            verify(!object("exportButton").visible)
            verify(!object("sealSection").visible)
        }

        function test_switchButtonFollowsOtherTokens() {
            compare(object("tokenCount").text, "检测到当前设备内插入1枚Dori")
            verify(!object("switchButton").visible)
            deviceIdModel.append({ deviceId: "TOKEN-B" })
            compare(object("tokenCount").text, "检测到当前设备内插入2枚Dori")
            verify(object("switchButton").visible)
            mouseClick(object("switchButton"))
            verify(object("devListPop").visible)
            deviceIdModel.clear()
            verify(!object("switchButton").visible)
            verify(!object("devListPop").visible)
        }

        // The open list's rows show these ids, laid out anew since the last change.
        function rowsShow(list, ids) {
            if (!object("devListPop").opened)
                return false
            for (var i = 0; i < ids.length; ++i) {
                var row = list.itemAtIndex(i)
                if (row === null || findNamed(row, "deviceIdTip").text !== ids[i])
                    return false
            }
            return true
        }

        function test_switchPopupSwitchesOnlyToAnotherToken() {
            deviceIdModel.append({ deviceId: "TOKEN-A" })
            deviceIdModel.append({ deviceId: "TOKEN-B" })
            var list = inPopup("devListPop", "deviceList")
            object("devListPop").open()
            tryVerify(function() { return rowsShow(list, ["TOKEN-A", "TOKEN-B"]) })
            mouseClick(list.itemAtIndex(0))
            verify(!object("devListPop").visible)
            compare(doriMgr.callsOf("switchDev").length, 0)
            object("devListPop").open()
            tryVerify(function() { return list.itemAtIndex(1) !== null && object("devListPop").opened })
            mouseClick(list.itemAtIndex(1))
            compare(doriMgr.callsOf("switchDev"), [["switchDev", "TOKEN-B"]])
        }

        function test_sealButtons_data() {
            return [
                { tag: "type 1 with ordinary seals", type: 1, seals: [1], gm: false, change: true, write: false },
                { tag: "type 1 with a GB seal", type: 1, seals: [0, 1], gm: true, change: false, write: false },
                { tag: "type 2 with seals", type: 2, seals: [1], gm: false, change: false, write: false },
                { tag: "type 1 without seals", type: 1, seals: [], gm: false, change: false, write: true },
                { tag: "type 2 without seals", type: 2, seals: [], gm: false, change: false, write: false }
            ]
        }

        function test_sealButtons(data) {
            doriMgr.doriType = data.type
            doriMgr.hasGMSeal = data.gm
            for (var i = 0; i < data.seals.length; ++i)
                doriSealModel.append({ imageData: "qrc:/image/Verify.png", stampType: data.seals[i] })
            compare(object("changeSealButton").visible, data.change)
            compare(object("writeSealButton").visible, data.write)
            compare(object("noSealText").visible, data.seals.length === 0)
            compare(object("sealList").rows, data.seals.length)
        }

        function test_exportWritesToChosenPathAndNotifies() {
            var files = object("globalFileDlg")
            doriMgr.savePath = "/tmp/holder.cer"
            mouseClick(object("exportButton"))
            verify(files.saving)
            compare(files.dialog.currentFile.toString(), "file:///tmp/holder.cer")
            files.dialog.close()
            files.callback("file:///tmp/my%20certs/holder.cer")
            compare(doriMgr.callsOf("saveCertData"), [["saveCertData", "/tmp/my certs/holder.cer", "TOKEN-A"]])
            doriMgr.saveCertFinish("写入文件失败")
            verify(object("notification").visible)
            compare(object("notification").notification, "导出失败")
            verify(object("notification").failure)
            doriMgr.exportRefused("当前Dori已切换为TOKEN-B，证书未导出")
            compare(object("notification").notification, "当前Dori已切换为TOKEN-B，证书未导出")
            verify(object("notification").failure)
            verify(object("notification").lasting)
            doriMgr.saveCertFinish("SUCCESS")
            compare(object("notification").notification, "导出成功")
            verify(!object("notification").failure)
        }

        // The demo token's subject and issuer, one attribute per line.
        readonly property string fullDN: "C=CN\nST=演示省\nL=演示市\nO=演示单位\nOU=电子签章部\n"
                                         + "CN=演示用户@DEMOTOKEN0000001\nserialNumber=91110000DEMO00001X"

        function test_longNamesStayInsideTheCertificatePanel() {
            doriMgr.issuerDN = fullDN.replace("演示用户@DEMOTOKEN0000001", "演示证书颁发机构")
            doriMgr.userDN = fullDN
            doriMgr.cn = "演示用户@DEMOTOKEN0000001" + "很长的名字".repeat(12)
            var details = object("certDetails")
            var panel = windowRect(object("certPanel"))
            verify(encloses(panel, windowRect(details)))
            // The rows are laid out at the next frame.
            tryVerify(function() { return details.contentHeight > details.height })
            verify(details.interactive)
            for (var i = 0; i < 6; ++i) {
                var value = object("certValue" + i)
                verify(value.contentWidth <= value.width, "value " + i)
                verify(!value.truncated, "value " + i)
            }
            verify(object("certValue0").lineCount > 1)
            compare(object("certValue5").lineCount, 7)
            details.contentY = details.contentHeight - details.height
            var dn = windowRect(object("certValue5"))
            verify(encloses(windowRect(details), dn))
        }

        function test_noCertificateSaysWhatItMeans() {
            doriMgr.sn = ""
            verify(object("noCertText").visible)
            verify(object("noCertText").text.indexOf("没有") >= 0)
            verify(encloses(windowRect(object("certPanel")), windowRect(object("noCertText"))))
        }

        function test_sealListFailureSaysSoAndOffersNoWriting() {
            doriMgr.doriType = 1
            doriMgr.sealListError = "印章数据损坏"
            verify(object("noSealText").visible)
            compare(object("noSealText").text, "无法读取设备内的章面：印章数据损坏")
            compare(object("noSealText").lineCount, 1)
            verify(!object("writeSealButton").visible)
            verify(!object("changeSealButton").visible)
            doriMgr.sealListError = ""
            compare(object("noSealText").text, "设备内暂无章面")
            verify(object("writeSealButton").visible)
        }

        function test_sealsKeepTheirMarginAndBadgeAbove_data() {
            return [ { tag: "one seal", count: 1 }, { tag: "more than the panel holds", count: 8 } ]
        }

        function test_sealsKeepTheirMarginAndBadgeAbove(data) {
            for (var i = 0; i < data.count; ++i)
                doriSealModel.append({ imageData: "qrc:/image/Verify.png", stampType: 0 })
            var list = object("sealList")
            var panel = windowRect(object("sealPanel"))
            var inner = Qt.rect(panel.x + 8, panel.y + 8, panel.width - 16, panel.height - 16)
            verify(encloses(inner, windowRect(list)))
            tryVerify(function() { return list.itemAtIndex(0) !== null })
            var first = list.itemAtIndex(0)
            verify(encloses(inner, windowRect(first)))
            var badge = windowRect(findNamed(first, "gbBadge"))
            var picture = windowRect(findNamed(first, "sealPicture"))
            verify(!overlaps(badge, picture))
        }

        function test_switchPopupLeavesTheButtonsFree() {
            deviceIdModel.append({ deviceId: "TOKEN-B" })
            deviceIdModel.append({ deviceId: "TOKEN-C" })
            mouseClick(object("switchButton"))
            var popup = object("devListPop")
            tryVerify(function() { return popup.opened })
            var area = windowRect(popup.contentItem)
            verify(!overlaps(area, windowRect(object("switchButton"))))
            verify(!overlaps(area, windowRect(object("changePinButton"))))
            popup.close()
        }

        function test_shortenedTokenIdShowsInFull_data() {
            return [
                { tag: "short", id: "T2", tip: false },
                { tag: "shortened", id: "DEMOTOKEN0000002", tip: true }
            ]
        }

        function test_shortenedTokenIdShowsInFull(data) {
            deviceIdModel.append({ deviceId: data.id })
            var list = inPopup("devListPop", "deviceList")
            object("devListPop").open()
            tryVerify(function() {
                return object("devListPop").opened && list.itemAtIndex(0) !== null
                        && findNamed(list.itemAtIndex(0), "deviceIdTip").text === data.id
            })
            var entry = list.itemAtIndex(0)
            mouseMove(entry, entry.width / 2, entry.height / 2)
            var tip = findNamed(entry, "deviceIdTip")
            tryCompare(tip, "visible", data.tip)
            mouseMove(object("tokenCount"), 1, 1)
            object("devListPop").close()
        }

        function test_openDialogStartsEmptyAfterAnExport() {
            var files = object("globalFileDlg")
            doriMgr.savePath = "/tmp/holder.cer"
            mouseClick(object("exportButton"))
            var exportDialog = files.dialog
            compare(exportDialog.currentFile.toString(), "file:///tmp/holder.cer")
            compare(exportDialog.folder.toString(), "file:///tmp")
            exportDialog.close()
            files.openFile("Document files (*.png *.jpg)", function(urls) {})
            verify(files.dialog !== exportDialog)
            verify(files.dialog.currentFile.toString().indexOf("holder.cer") < 0)
            verify(!files.saving)
            files.dialog.close()
        }

        // Each token's details start at their top.
        function test_detailsScrollBackForAnotherToken() {
            doriMgr.userDN = "CN=a\nCN=b\nCN=c\nCN=d\nCN=e\nCN=f\nCN=g\nCN=h\nCN=i\nCN=j\nCN=k\nCN=l"
            var details = object("certDetails")
            tryVerify(function() { return details.interactive })
            details.contentY = details.contentHeight - details.height
            verify(details.contentY > 0)
            doriMgr.deviceId = "TOKEN-B"
            compare(details.contentY, 0)
        }

        function test_tokenChangeClosesTheExportDialog() {
            var files = object("globalFileDlg")
            mouseClick(object("exportButton"))
            verify(files.dialog.visible)
            doriMgr.deviceId = "TOKEN-B"
            verify(!files.dialog.visible)
            compare(doriMgr.callsOf("saveCertData").length, 0)
        }

        // The service's text, with nothing but the line-break points added.
        function shownValue(index) { return object("certValue" + index).text.replace(/\u200B/g, "") }

        function test_detailsShowServiceTextsPlain() {
            doriMgr.userDN = "CN=<i>holder</i>\nO=Org"
            compare(shownValue(5), "CN=<i>holder</i>\nO=Org")
            compare(object("certValue5").textFormat, Text.PlainText)
            compare(shownValue(0), "holder@110101199001011234")
        }

        // Where each laid-out line of a value starts, as positions in its
        // text: a text editor laid out like it can tell, the value cannot.
        function lineStarts(value) {
            var probe = Qt.createQmlObject("import QtQuick 2.12; TextEdit { textFormat: TextEdit.PlainText }", root)
            probe.width = value.width
            probe.font = value.font
            probe.wrapMode = TextEdit.WrapAtWordBoundaryOrAnywhere
            probe.text = value.text
            compare(probe.lineCount, value.lineCount)
            var starts = []
            var lineHeight = probe.contentHeight / probe.lineCount
            for (var line = 1; line < probe.lineCount; ++line)
                starts.push(probe.positionAt(1, (line + 0.5) * lineHeight))
            probe.destroy()
            return starts
        }

        // A long e-mail address breaks after its separators, never inside
        // a word that fits on a line.
        function test_longMailAddressWrapsAtItsSeparators() {
            var address = "zhangsan.longmailbox.testing@department.example-company.com.cn"
            doriMgr.userDN = "emailAddress=" + address + "\nCN=holder"
            var value = object("certValue5")
            tryVerify(function() { return value.lineCount > 2 })
            var starts = lineStarts(value)
            for (var i = 0; i < starts.length; ++i) {
                var before = value.text.charAt(starts[i] - 1)
                verify(before === "\u200B" || before === "\n" || before === " ",
                       "line " + (i + 2) + " starts at \"" + value.text.substr(starts[i], 8) + "\"")
            }
            verify(value.contentWidth <= value.width)
        }

        function test_switchListClosesWhenTheTokensChange_data() {
            return [
                { tag: "the row's token removed", change: function() { deviceIdModel.remove(0) } },
                { tag: "another token inserted", change: function() { deviceIdModel.append({ deviceId: "TOKEN-D" }) } },
                { tag: "the tokens listed anew", change: function() { deviceIdModel.set(0, { deviceId: "TOKEN-D" }) } }
            ]
        }

        // With the list open, B goes: a click where B's row was selects nothing.
        function test_switchListClosesWhenTheTokensChange(data) {
            showInfoPage("0A1B")
            deviceIdModel.append({ deviceId: "TOKEN-B" })
            deviceIdModel.append({ deviceId: "TOKEN-C" })
            var popup = object("devListPop")
            var list = inPopup("devListPop", "deviceList")
            mouseClick(object("switchButton"))
            tryVerify(function() { return rowsShow(list, ["TOKEN-B", "TOKEN-C"]) })
            var row = list.itemAtIndex(0)
            var where = row.mapToItem(object("background"), row.width / 2, row.height / 2)
            data.change()
            verify(!popup.visible)
            mouseClick(object("background"), where.x, where.y)
            compare(doriMgr.callsOf("switchDev").length, 0)
        }

        // Nine seals: the buttons and the scroll bar say more are there, and
        // the buttons bring the last one fully into the panel.
        function test_everySealCanBeReached() {
            doriMgr.doriType = 1
            showInfoPage("0A1B")
            for (var i = 0; i < 9; ++i)
                doriSealModel.append({ imageData: "qrc:/image/Verify.png", stampType: i === 8 ? 0 : 1 })
            var list = object("sealList")
            var panel = windowRect(object("sealPanel"))
            var before = object("sealsBefore")
            var after = object("sealsAfter")
            tryVerify(function() { return list.itemAtIndex(0) !== null })
            verify(after.visible && after.enabled)
            verify(before.visible && !before.enabled)
            compare(list.ScrollBar.horizontal.policy, ScrollBar.AlwaysOn)
            verify(!overlaps(windowRect(after), windowRect(list)))
            for (var step = 0; step < 9 && after.enabled; ++step)
                mouseClick(after)
            verify(!after.enabled)
            verify(before.enabled)
            tryVerify(function() { return list.itemAtIndex(8) !== null })
            var last = windowRect(list.itemAtIndex(8))
            verify(encloses(windowRect(list), last))
            verify(encloses(panel, last))
            var bar = windowRect(list.ScrollBar.horizontal)
            verify(!overlaps(bar, windowRect(findNamed(list.itemAtIndex(8), "sealPicture"))))
        }

        // Five seals fit the panel: no buttons, no scroll bar, none cut.
        function test_sealsThatFitShowNoScrolling() {
            doriMgr.doriType = 1
            showInfoPage("0A1B")
            for (var i = 0; i < 5; ++i)
                doriSealModel.append({ imageData: "qrc:/image/Verify.png", stampType: 1 })
            var list = object("sealList")
            tryVerify(function() { return list.itemAtIndex(4) !== null })
            verify(!object("sealsAfter").visible)
            verify(encloses(windowRect(list), windowRect(list.itemAtIndex(4))))
        }

        function test_dialogOverStatusPageLeavesItsTextsShown_data() {
            return [
                { tag: "update over the PIN page", status: 2, text: "deviceIdText", dialog: "updateDialog" },
                { tag: "update over the no-token page", status: 1, text: "portTitle", dialog: "updateDialog" },
                { tag: "seal writing over the PIN page", status: 2, text: "deviceIdText", dialog: "importSealTipsDialog" }
            ]
        }

        // The page's picture and texts stay beside the dialog, not under it,
        // and the window takes the page's own height again once it closes.
        function test_dialogOverStatusPageLeavesItsTextsShown(data) {
            doriMgr.deviceId = "TOKEN-A"
            doriMgr.port = "10086"
            doriMgr.doriStatus = data.status
            tryCompare(window, "height", 540)
            var dialog = object(data.dialog)
            dialog.open()
            tryVerify(function() { return dialog.opened })
            // Once the window has its new height.
            tryVerify(function() {
                var panel = windowRect(dialog.background)
                return window.height > 540 && object("background").height === window.height
                        && encloses(Qt.rect(0, 0, window.width, window.height), panel)
                        && !overlaps(panel, windowRect(object(data.text)))
            }, 5000, data.text + " under the dialog")
            dialog.close()
            tryCompare(window, "height", 540)
        }

        function test_windowKeepsItsWidth_data() {
            return [ { tag: "narrower", width: 500 }, { tag: "wider", width: 1200 } ]
        }

        // Resized from outside, the window takes its width back.
        function test_windowKeepsItsWidth(data) {
            showInfoPage("0A1B")
            compare(window.minimumWidth, 820)
            compare(window.maximumWidth, 820)
            window.width = data.width
            tryCompare(window, "width", 820)
            compare(object("background").width, 820)
        }
    }

    TestCase {
        id: changePinCase
        name: "ChangePINDialog"
        when: windowShown
        property var dialog

        function init() {
            resetState()
            showInfoPage("0A1B")
            dialog = object("changePinDialog")
            mouseClick(object("changePinButton"))
            tryVerify(function() { return dialog.opened })
        }

        function fill(oldPin, newPin, confirmation) {
            inPopup("changePinDialog", "oldPin").text = oldPin
            inPopup("changePinDialog", "newPin").text = newPin
            inPopup("changePinDialog", "confirmPin").text = confirmation
        }

        function test_confirmNeedsAllThreeFields() {
            fill("111111", "222222", "")
            verify(!inPopup("changePinDialog", "confirmButton").enabled)
            fill("111111", "222222", "222222")
            verify(inPopup("changePinDialog", "confirmButton").enabled)
        }

        function test_differentConfirmationSendsNothing() {
            fill("111111", "222222", "333333")
            mouseClick(inPopup("changePinDialog", "confirmButton"))
            verify(inPopup("changePinDialog", "errorMsg").visible)
            compare(inPopup("changePinDialog", "errorMsg").text, "两次输入的密码不一致，请重新输入")
            compare(doriMgr.callsOf("changePin").length, 0)
        }

        function test_wrongOldPinShowsUnderOldField() {
            fill("111111", "222222", "222222")
            mouseClick(inPopup("changePinDialog", "confirmButton"))
            compare(doriMgr.callsOf("changePin"), [["changePin", "111111", "222222"]])
            doriMgr.changePINFinish(-3, "PIN码错误，剩余5次")
            verify(inPopup("changePinDialog", "errorMsg1").visible)
            compare(inPopup("changePinDialog", "errorMsg1").text, "PIN码错误，剩余5次")
            verify(!inPopup("changePinDialog", "errorMsg").visible)
            verify(dialog.visible)
        }

        function test_otherFailureShowsAtBottom() {
            doriMgr.changePINFinish(1, "设备已锁定")
            verify(inPopup("changePinDialog", "errorMsg").visible)
            compare(inPopup("changePinDialog", "errorMsg").text, "设备已锁定")
            verify(dialog.visible)
        }

        function test_oneCurrentErrorAtATime() {
            activate(changePinCase)
            var mismatch = inPopup("changePinDialog", "errorMsg")
            var wrongOld = inPopup("changePinDialog", "errorMsg1")
            fill("111111", "222222", "333333")
            mouseClick(inPopup("changePinDialog", "confirmButton"))
            verify(mismatch.visible)
            fill("111111", "222222", "222222")
            mouseClick(inPopup("changePinDialog", "confirmButton"))
            verify(!mismatch.visible)
            doriMgr.changePINFinish(-3, "密码不正确，剩余次数5次")
            verify(wrongOld.visible)
            verify(!mismatch.visible)
            doriMgr.changePINFinish(1, "设备已锁定")
            verify(!wrongOld.visible)
            verify(mismatch.visible)
            doriMgr.changePINFinish(-3, "密码不正确，剩余次数4次")
            mouseClick(inPopup("changePinDialog", "oldPin"))
            keyboard.type(window, "1")
            verify(!wrongOld.visible)
            verify(!mismatch.visible)
        }

        function test_enterSubmitsOnlyWhenComplete() {
            activate(changePinCase)
            fill("", "222222", "222222")
            mouseClick(inPopup("changePinDialog", "confirmPin"))
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("changePin").length, 0)
            fill("111111", "222222", "222222")
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("changePin"), [["changePin", "111111", "222222"]])
        }

        function test_typedPinsGoWhenTheTokenPageIsLeft_data() {
            return [
                { tag: "service lost", status: 0, deviceId: "TOKEN-A" },
                { tag: "PIN no longer verified", status: 2, deviceId: "TOKEN-A" },
                { tag: "another token", status: 3, deviceId: "TOKEN-B" }
            ]
        }

        function test_typedPinsGoWhenTheTokenPageIsLeft(data) {
            fill("111111", "222222", "")
            inPopup("changePinDialog", "oldPin").plain = true
            doriMgr.deviceId = data.deviceId
            doriMgr.doriStatus = data.status
            tryVerify(function() { return !dialog.visible })
            compare(inPopup("changePinDialog", "oldPin").text, "")
            compare(inPopup("changePinDialog", "newPin").text, "")
            verify(!inPopup("changePinDialog", "oldPin").plain)
        }

        // A refused old PIN goes again only once that field is edited.
        function test_refusedOldPinIsNotSentAgainUntilEdited() {
            fill("111111", "222222", "222222")
            var button = inPopup("changePinDialog", "confirmButton")
            mouseClick(button)
            doriMgr.changePINFinish(-3, "密码不正确，剩余次数5次")
            verify(!button.enabled)
            mouseClick(button)
            compare(doriMgr.callsOf("changePin").length, 1)
            mouseClick(inPopup("changePinDialog", "newPin"))
            keyboard.type(window, "3")
            verify(!button.enabled)
            mouseClick(inPopup("changePinDialog", "oldPin"))
            keyboard.type(window, "1")
            verify(button.enabled)
        }

        // The new PIN edited while the change was awaited: the old PIN
        // refused is still the one in its field, and is not sent again.
        function test_oldPinRefusedAfterAnotherFieldWasEditedIsNotSentAgain() {
            fill("111111", "222222", "222222")
            var button = inPopup("changePinDialog", "confirmButton")
            mouseClick(button)
            mouseClick(inPopup("changePinDialog", "newPin"))
            keyboard.type(window, "3")
            mouseClick(inPopup("changePinDialog", "confirmPin"))
            keyboard.type(window, "3")
            doriMgr.changePINFinish(-3, "密码不正确，剩余次数5次")
            verify(!button.enabled)
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("changePin").length, 1)
            mouseClick(inPopup("changePinDialog", "oldPin"))
            keyboard.type(window, "1")
            verify(button.enabled)
        }

        function test_newPinSaysWhenItCuts() {
            var field = inPopup("changePinDialog", "newPin")
            mouseClick(field)
            keyboard.type(window, "12345678901234567")
            compare(field.text, "1234567890123456")
            verify(findNamed(field, "cutNote").visible)
        }

        // A wrong old PIN logged the token out: the PIN page shows the
        // refusal, and its field has the keyboard once the dialog closed.
        function test_logoutGivesThePinFieldTheKeyboard() {
            mouseClick(inPopup("changePinDialog", "oldPin"))
            keyboard.type(window, "000000")
            doriMgr.changePINFinish(-3, "密码不正确，剩余次数5次")
            doriMgr.doriStatus = 2
            doriMgr.pinLoggedOut("密码不正确，剩余次数5次")
            tryVerify(function() { return !dialog.visible })
            compare(object("pinError").text, "密码不正确，剩余次数5次")
            tryVerify(function() { return object("pinField").field.activeFocus })
        }

        // The dialog closed when its token left: the outcome shows as a
        // notice that stays until the user closes it; a change not sent
        // yet is dropped with its dialog.
        function test_outcomeForAClosedDialogShowsAsNotice() {
            var cancelled = doriMgr.callsOf("cancelPinChange").length
            dialog.closeClicked()
            tryVerify(function() { return !dialog.visible })
            compare(doriMgr.callsOf("cancelPinChange").length, cancelled + 1)
            doriMgr.changePINFinish(1, "当前Dori已切换为TB，PIN码未修改")
            var notice = object("notification")
            compare(notice.notification, "当前Dori已切换为TB，PIN码未修改")
            verify(notice.failure)
            verify(notice.lasting)
            verify(!notice.timer.running)
            mouseClick(findNamed(notice, "notificationClose"))
            verify(!notice.visible)
        }

        // Another action under way: the texts were not sent, so nothing is
        // refused and 确定 can be pressed again once it ended.
        function test_busyNoticeRefusesNothing() {
            fill("111111", "222222", "222222")
            var button = inPopup("changePinDialog", "confirmButton")
            mouseClick(button)
            doriMgr.jobRunning = true
            doriMgr.changePINFinish(1, "上一项操作尚未完成，请稍候")
            compare(inPopup("changePinDialog", "errorMsg").text, "上一项操作尚未完成，请稍候")
            doriMgr.jobRunning = false
            verify(button.enabled)
        }

        // Every refusal keeps 确定 disabled until a field is edited.
        function test_refusedNewPinIsNotSentAgainUntilEdited() {
            fill("111111", "22222", "22222")
            var button = inPopup("changePinDialog", "confirmButton")
            mouseClick(button)
            doriMgr.changePINFinish(1, "密码不能少于六位数")
            verify(!button.enabled)
            mouseClick(inPopup("changePinDialog", "confirmPin"))
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("changePin").length, 1)
            keyboard.type(window, "2")
            verify(button.enabled)
        }

        function test_busyFormSendsNothing() {
            activate(changePinCase)
            fill("111111", "222222", "222222")
            var button = inPopup("changePinDialog", "confirmButton")
            doriMgr.pinBusy = true
            verify(!button.enabled)
            verify(findNamed(button, "busyMark").visible)
            mouseClick(button)
            inPopup("changePinDialog", "confirmPin").field.forceActiveFocus()
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("changePin").length, 0)
            doriMgr.pinBusy = false
            doriMgr.pinLocked = true
            verify(!button.enabled)
            doriMgr.pinLocked = false
            mouseClick(button)
            compare(doriMgr.callsOf("changePin"), [["changePin", "111111", "222222"]])
        }

        function test_hidingToTheTrayClosesAndClears() {
            fill("111111", "222222", "")
            window.hide()
            tryVerify(function() { return !dialog.visible })
            compare(inPopup("changePinDialog", "oldPin").text, "")
            compare(inPopup("changePinDialog", "newPin").text, "")
            window.show()
            tryVerify(function() { return window.visible })
        }

        function test_successNotifiesClearsAndCloses() {
            fill("111111", "222222", "222222")
            doriMgr.changePINFinish(0, "SUCCESS")
            compare(object("notification").notification, "PIN码修改成功")
            verify(!object("notification").failure)
            tryVerify(function() { return !dialog.visible })
            compare(inPopup("changePinDialog", "oldPin").text, "")
            compare(inPopup("changePinDialog", "confirmPin").text, "")
        }
    }

    TestCase {
        name: "SealDialogs"
        when: windowShown
        property var dialog
        readonly property string small: sealFolder + "/seal-128000.png"
        readonly property string large: sealFolder + "/seal-128001.png"

        function init() {
            resetState()
            showInfoPage("0A1B")
            doriMgr.doriType = 1
            // The page shows what the window shows: the taller window first.
            tryCompare(object("pageScroll"), "height", 892 - 69)
            dialog = object("importSealDialog")
            dialog.previewShown = false
            mouseClick(object("writeSealButton"))
            tryVerify(function() { return dialog.opened })
        }

        function choose(path) {
            var files = object("globalFileDlg")
            mouseClick(inPopup("importSealDialog", "uploadArea"))
            verify(!files.saving)
            compare(files.dialog.nameFilters, ["Document files (*.png *.jpg)"])
            files.dialog.close()
            files.callback(["file://" + path])
        }

        function typeSize(field, keys) {
            var input = inPopup("importSealDialog", field).field
            input.clear()
            // Typed one character at a time; the field's validator turns away what cannot lead to a size.
            for (var i = 0; i < keys.length; ++i)
                input.insert(input.length, keys[i])
            return input.text
        }

        function test_pictureSizeLimit() {
            choose(large)
            compare(object("notification").notification, "文件大于128k")
            verify(object("notification").failure)
            verify(!dialog.previewShown)
            compare(dialog.height, 400)
            choose(small)
            verify(dialog.previewShown)
            compare(dialog.height, 456)
            compare(dialog.sealPath, small)
            compare(inPopup("importSealDialog", "preview").source.toString(), localFiles.url(small))
        }

        // The picture shown, before and while writing, is the file chosen:
        // a name is never read as a URL's escapes ("%41" as "A") or parts.
        function test_previewShowsTheFileChosen_data() {
            return [
                { tag: "%41 beside A", name: "seal%41.png" },
                { tag: "% and a dot", name: "seal%.png" },
                { tag: "# and ?", name: "seal #1?.png" }
            ]
        }

        function test_previewShowsTheFileChosen(data) {
            var path = sealFolder + "/" + data.name
            var files = object("globalFileDlg")
            mouseClick(inPopup("importSealDialog", "uploadArea"))
            files.dialog.close()
            files.callback([localFiles.url(path)])
            compare(dialog.sealPath, path)
            var preview = inPopup("importSealDialog", "preview")
            tryCompare(preview, "status", Image.Ready)
            compare(preview.sourceSize, Qt.size(64, 64))
            mouseClick(inPopup("importSealDialog", "startButton"))
            var tips = object("importSealTipsDialog")
            tryVerify(function() { return tips.opened })
            compare(doriMgr.callsOf("importSeal")[0][1], path)
            var writing = inPopup("importSealTipsDialog", "writingPicture")
            tryCompare(writing, "status", Image.Ready)
            compare(writing.sourceSize, Qt.size(64, 64))
            tips.close()
        }

        function test_sizeFieldsTakeTenToFortyNine_data() {
            return [
                { tag: "10", keys: "10", text: "10", ok: true },
                { tag: "49", keys: "49", text: "49", ok: true },
                { tag: "5", keys: "5", text: "", ok: false },
                { tag: "50", keys: "50", text: "", ok: false },
                { tag: "letters", keys: "ab", text: "", ok: false },
                { tag: "half typed", keys: "4", text: "4", ok: false }
            ]
        }

        function test_sizeFieldsTakeTenToFortyNine(data) {
            choose(small)
            compare(typeSize("longthField", data.keys), data.text)
            compare(inPopup("importSealDialog", "startButton").enabled, data.ok)
        }

        function test_startWritesAndShowsFailure() {
            verify(!inPopup("importSealDialog", "startButton").enabled)
            choose(small)
            typeSize("longthField", "42")
            typeSize("widthField", "30")
            mouseClick(inPopup("importSealDialog", "startButton"))
            var tips = object("importSealTipsDialog")
            tryVerify(function() { return tips.opened })
            verify(!dialog.visible)
            compare(tips.sealName, "42_30")
            compare(doriMgr.callsOf("importSeal"), [["importSeal", small, "42_30", "TOKEN-A"]])
            verify(inPopup("importSealTipsDialog", "progressView").visible)
            verify(!inPopup("importSealTipsDialog", "doneButton").visible)
            doriMgr.importSealFinish("读取印章失败")
            verify(inPopup("importSealTipsDialog", "failureView").visible)
            compare(inPopup("importSealTipsDialog", "failureReason").text, "错误原因：读取印章失败")
            mouseClick(inPopup("importSealTipsDialog", "doneButton"))
            tryVerify(function() { return !tips.visible })
            tips.open()
            tryVerify(function() { return tips.opened })
            verify(inPopup("importSealTipsDialog", "progressView").visible)
            doriMgr.importSealFinish("SUCCESS")
            verify(inPopup("importSealTipsDialog", "successView").visible)
            // A reason that names tokens is read in full, above the button.
            tips.finished = false
            doriMgr.importSealFinish("当前Dori已切换为TOKENB000002，TOKENA000001的章面已清空，新章面未烧制")
            var reason = inPopup("importSealTipsDialog", "failureReason")
            verify(reason.visible)
            verify(!reason.truncated)
            verify(reason.lineCount > 1)
            verify(inPopup("importSealTipsDialog", "doneButton").y >= reason.y + reason.height)
            tips.close()
        }

        function test_fileThatIsNoPictureIsRefusedInTheDialog() {
            var error = inPopup("importSealDialog", "pictureError")
            choose(sealFolder + "/text.png")
            verify(error.visible)
            compare(error.text, "所选文件不是有效的png/jpg图片，请重新选择")
            verify(!dialog.previewShown)
            verify(!inPopup("importSealDialog", "startButton").enabled)
            choose(small)
            verify(!error.visible)
            verify(dialog.previewShown)
            var files = object("globalFileDlg")
            mouseClick(inPopup("importSealDialog", "reupload"))
            files.dialog.close()
            files.callback(["file://" + sealFolder + "/text.png"])
            verify(error.visible)
            compare(dialog.sealPath, small)
            dialog.closeClicked()
            verify(!error.visible)
        }

        function startWriting() {
            choose(small)
            mouseClick(inPopup("importSealDialog", "startButton"))
            var tips = object("importSealTipsDialog")
            tryVerify(function() { return tips.opened })
            verify(inPopup("importSealTipsDialog", "progressView").visible)
            return tips
        }

        function test_writingEndsWhenTheServiceIsLost() {
            var tips = startWriting()
            var timer = inPopup("importSealTipsDialog", "answerTimer")
            verify(timer.running)
            doriMgr.doriStatus = 0
            verify(inPopup("importSealTipsDialog", "failureView").visible)
            compare(inPopup("importSealTipsDialog", "failureReason").text, "错误原因：与服务的连接已断开")
            verify(!timer.running)
            mouseClick(inPopup("importSealTipsDialog", "doneButton"))
            tryVerify(function() { return !tips.visible })
        }

        // Each row: whether the dialog is still open when the late outcome
        // comes, the outcome, and how it shows.
        function test_writingWithoutAnAnswerInTimeIsNotKnownYet_data() {
            return [
                { tag: "open, written", open: true, res: "SUCCESS", view: "successView" },
                { tag: "open, not written", open: true, res: "空间不足", view: "failureView" },
                { tag: "closed, written", open: false, res: "SUCCESS", notice: "章面烧制成功", failure: false },
                { tag: "closed, not written", open: false, res: "空间不足", notice: "章面烧制失败：空间不足",
                  failure: true }
            ]
        }

        function test_writingWithoutAnAnswerInTimeIsNotKnownYet(data) {
            var tips = startWriting()
            var timer = inPopup("importSealTipsDialog", "answerTimer")
            timer.triggered()
            verify(inPopup("importSealTipsDialog", "unknownView").visible)
            verify(!inPopup("importSealTipsDialog", "failureView").visible)
            verify(!inPopup("importSealTipsDialog", "successView").visible)
            verify(!timer.running)
            if (!data.open) {
                mouseClick(inPopup("importSealTipsDialog", "doneButton"))
                tryVerify(function() { return !tips.visible })
                // No second writing starts while this one's outcome is awaited.
                dialog.open()
                tryVerify(function() { return dialog.opened })
                choose(small)
                verify(!inPopup("importSealDialog", "startButton").enabled)
                dialog.close()
            }
            doriMgr.importSealFinish(data.res)
            if (data.open) {
                verify(inPopup("importSealTipsDialog", data.view).visible)
                verify(!inPopup("importSealTipsDialog", "unknownView").visible)
                tips.close()
            } else {
                compare(object("notification").notification, data.notice)
                compare(object("notification").failure, data.failure)
            }
            verify(!tips.awaitingAnswer)
        }

        function test_reopenedDialogStartsEmpty() {
            choose(small)
            dialog.close()
            tryVerify(function() { return !dialog.visible })
            dialog.open()
            tryVerify(function() { return dialog.opened })
            verify(!dialog.previewShown)
            compare(dialog.sealPath, "")
            compare(inPopup("importSealDialog", "preview").source.toString(), "")
        }

        // A refused size says what it takes.
        function test_sizeOutOfRangeSaysTheRange() {
            choose(small)
            var error = inPopup("importSealDialog", "sizeError")
            typeSize("longthField", "42")
            typeSize("widthField", "42")
            verify(!error.visible)
            typeSize("widthField", "5")
            verify(error.visible)
            compare(error.text, "长和宽须为10～49mm")
            typeSize("widthField", "30")
            verify(!error.visible)
        }

        // Each row: how the token shown changes while the seal dialog is open.
        function test_tokenChangeClosesTheDialog_data() {
            return [
                { tag: "another token", status: 3, deviceId: "TOKEN-B" },
                { tag: "token removed, none left", status: 1, deviceId: "" }
            ]
        }

        function test_tokenChangeClosesTheDialog(data) {
            choose(small)
            var files = object("globalFileDlg")
            mouseClick(inPopup("importSealDialog", "reupload"))
            verify(files.dialog.visible)
            doriMgr.deviceId = data.deviceId
            doriMgr.doriStatus = data.status
            tryVerify(function() { return !dialog.visible })
            verify(!files.dialog.visible)
        }

        function test_windowButtonsStayReachableWhileWriting() {
            startWriting()
            mouseClick(object("closeButton"))
            verify(!window.visible)
            window.show()
            tryVerify(function() { return window.visible })
            object("importSealTipsDialog").close()
        }

        function test_reuploadKeepsLastAcceptablePicture() {
            choose(small)
            var files = object("globalFileDlg")
            mouseClick(inPopup("importSealDialog", "reupload"))
            files.dialog.close()
            files.callback(["file://" + sealFolder + "/other.png", "file://" + large, "file://" + sealFolder + "/last.png"])
            compare(dialog.sealPath, sealFolder + "/other.png")
            compare(object("notification").notification, "文件大于128k")
        }
    }

    TestCase {
        id: keyboardCase
        name: "DialogKeyboard"
        when: windowShown

        function init() {
            resetState()
            doriMgr.doriType = 1
        }

        function open(data) {
            var dialog = object(data.dialog)
            // The page shows what the window shows: the taller window first.
            tryCompare(object("pageScroll"), "height", 892 - 69)
            if (data.button)
                mouseClick(object(data.button))
            else
                dialog.open()
            tryVerify(function() { return dialog.opened })
            return dialog
        }

        function test_dialogTakesTheKeyboardOnOpen_data() {
            return [
                { tag: "change PIN", dialog: "changePinDialog", button: "changePinButton", field: "oldPin" },
                { tag: "seal picture", dialog: "importSealDialog", button: "writeSealButton", field: "" },
                { tag: "update", dialog: "updateDialog", button: "", field: "" }
            ]
        }

        // Digits typed on the PIN page, then into a dialog right after it opens,
        // never reach the PIN page.
        function test_dialogTakesTheKeyboardOnOpen(data) {
            activate(keyboardCase)
            doriMgr.deviceId = "TOKEN-A"
            doriMgr.doriStatus = 2
            mouseClick(object("pinField"))
            keyboard.type(window, "1234")
            showInfoPage("0A1B")
            var dialog = open(data)
            if (data.field)
                verify(inPopup(data.dialog, data.field).field.activeFocus)
            else
                verify(dialog.contentItem.activeFocus)
            keyboard.type(window, "000000")
            keyboard.press(window, Qt.Key_Return)
            compare(doriMgr.callsOf("verifyPin").length, 0)
            compare(object("pinField").text, "")
            if (data.field)
                compare(inPopup(data.dialog, data.field).text, "000000")
        }

        function test_escapeTakesTheCancelPath_data() {
            return [
                { tag: "change PIN", dialog: "changePinDialog", button: "changePinButton", closes: true },
                { tag: "seal picture", dialog: "importSealDialog", button: "writeSealButton", closes: true },
                { tag: "update", dialog: "updateDialog", button: "", closes: true },
                { tag: "update downloading", dialog: "updateDialog", button: "", downloading: true, closes: false },
                { tag: "seal writing", dialog: "importSealTipsDialog", button: "", closes: false },
                { tag: "seal written", dialog: "importSealTipsDialog", button: "", outcome: "SUCCESS", closes: true }
            ]
        }

        function test_escapeTakesTheCancelPath(data) {
            activate(keyboardCase)
            showInfoPage("0A1B")
            var dialog = open(data)
            if (data.downloading)
                updateMgr.status = UpdateVersion.Downloading
            if (data.outcome)
                doriMgr.importSealFinish(data.outcome)
            if (data.dialog === "changePinDialog")
                inPopup(data.dialog, "oldPin").text = "111111"
            keyboard.press(window, Qt.Key_Escape)
            tryVerify(function() { return dialog.visible !== data.closes })
            if (data.dialog === "changePinDialog")
                compare(inPopup(data.dialog, "oldPin").text, "")
        }

        // Opens a dialog over the PIN page as the user meets it: the
        // update check's failure, or a seal writing's outcome whose token
        // was replugged.
        function openOverPinPage(name) {
            doriMgr.deviceId = "TOKEN-A"
            doriMgr.doriStatus = 2
            var dialog = object(name)
            dialog.open()
            tryVerify(function() { return dialog.opened })
            if (name === "updateDialog")
                updateMgr.status = UpdateVersion.CheckFailed
            else
                doriMgr.importSealFinish("SUCCESS")
            return dialog
        }

        function replug() {
            doriMgr.doriStatus = 1
            doriMgr.deviceId = ""
            doriMgr.deviceId = "TOKEN-A"
            doriMgr.doriStatus = 2
        }

        function test_dialogKeepsTheKeysWhenThePageComesBack_data() {
            return [
                { tag: "update failure, replug", dialog: "updateDialog", event: "replug" },
                { tag: "update failure, service back", dialog: "updateDialog", event: "service" },
                { tag: "seal outcome, replug", dialog: "importSealTipsDialog", event: "replug" },
                { tag: "seal outcome, field asks", dialog: "importSealTipsDialog", event: "force" }
            ]
        }

        // Whatever brings the PIN page back behind the dialog, no key reaches
        // it: Enter spends no try, and Escape closes the dialog, after which
        // the field has the keys.
        function test_dialogKeepsTheKeysWhenThePageComesBack(data) {
            activate(keyboardCase)
            var dialog = openOverPinPage(data.dialog)
            var pin = object("pinField")
            if (data.event === "replug") {
                replug()
            } else if (data.event === "service") {
                doriMgr.doriStatus = 0
                doriMgr.doriStatus = 2
            } else {
                pin.field.forceActiveFocus()
            }
            verify(!pin.field.activeFocus)
            keyboard.type(window, "000000")
            keyboard.press(window, Qt.Key_Return)
            compare(pin.text, "")
            compare(doriMgr.callsOf("verifyPin").length, 0)
            keyboard.press(window, Qt.Key_Escape)
            tryVerify(function() { return !dialog.visible })
            verify(pin.field.activeFocus)
            keyboard.type(window, "1")
            compare(pin.text, "1")
        }

        // Two dialogs: Escape closes the one in front, and the keys go to the
        // one behind, never to the page.
        function test_escapeClosesTheDialogInFront() {
            activate(keyboardCase)
            var behind = openOverPinPage("importSealTipsDialog")
            var front = openOverPinPage("updateDialog")
            replug()
            keyboard.press(window, Qt.Key_Escape)
            tryVerify(function() { return !front.visible })
            verify(behind.visible)
            verify(behind.contentItem.activeFocus)
            keyboard.type(window, "000000")
            keyboard.press(window, Qt.Key_Return)
            compare(object("pinField").text, "")
            compare(doriMgr.callsOf("verifyPin").length, 0)
            keyboard.press(window, Qt.Key_Escape)
            tryVerify(function() { return !behind.visible })
            verify(object("pinField").field.activeFocus)
        }

        // The objectName of the item that has the keys after each Tab.
        function tabThrough(count) {
            var names = []
            for (var i = 0; i < count; ++i) {
                keyboard.press(window, Qt.Key_Tab)
                var item = window.activeFocusItem
                names.push(item === object("pinField").field ? "pinField" : item.objectName)
                if (item.objectName !== "" && item.objectName !== "pinField")
                    verify(findNamed(item, "focusRing").visible, item.objectName)
            }
            return names
        }

        // Tab goes through every control in reading order and round again,
        // with its ring shown; Enter and Space press it.
        function test_tabReachesEveryControlInReadingOrder_data() {
            return [
                { tag: "PIN page", status: 2, sn: "", order: ["eyeButton", "verifyPinButton", "helpButton",
                                                              "minimiseButton", "closeButton", "pinField"] },
                { tag: "information page", status: 3, sn: "0A1B",
                  order: ["helpButton", "minimiseButton", "closeButton", "switchButton", "changePinButton",
                          "exportButton", "writeSealButton", "helpButton"] }
            ]
        }

        function test_tabReachesEveryControlInReadingOrder(data) {
            activate(keyboardCase)
            screenArea.area = Qt.rect(0, 0, 1024, 768)
            deviceIdModel.append({ deviceId: "TOKEN-B" })
            doriMgr.deviceId = "TOKEN-A"
            doriMgr.sn = data.sn
            doriMgr.doriStatus = data.status
            tryCompare(window, "height", data.status === 3 ? 768 : 540)
            if (data.status === 2)
                verify(object("pinField").field.activeFocus)
            else
                window.contentItem.forceActiveFocus()
            compare(tabThrough(data.order.length), data.order)
            // Tab scrolled the page to the control that has the keys.
            var scroll = object("pageScroll")
            if (data.status === 3) {
                keyboard.press(window, Qt.Key_Backtab)
                compare(window.activeFocusItem.objectName, "writeSealButton")
                verify(encloses(windowRect(scroll), windowRect(object("writeSealButton"))))
            }
        }

        // Tabs from the window's start until the control named `name` has the keys.
        function tabTo(name) {
            window.contentItem.forceActiveFocus()
            for (var i = 0; i < 12 && window.activeFocusItem.objectName !== name; ++i)
                keyboard.press(window, Qt.Key_Tab)
            compare(window.activeFocusItem.objectName, name)
        }

        function test_enterAndSpacePressTheControl_data() {
            return [
                { tag: "help, Space", button: "helpButton", key: Qt.Key_Space, opens: "helpMenu" },
                { tag: "switch, Enter", button: "switchButton", key: Qt.Key_Return, opens: "devListPop" },
                { tag: "change PIN, Space", button: "changePinButton", key: Qt.Key_Space, opens: "changePinDialog" },
                { tag: "write seal, Enter", button: "writeSealButton", key: Qt.Key_Return, opens: "importSealDialog" }
            ]
        }

        function test_enterAndSpacePressTheControl(data) {
            activate(keyboardCase)
            deviceIdModel.append({ deviceId: "TOKEN-B" })
            showInfoPage("0A1B")
            tabTo(data.button)
            keyboard.press(window, data.key)
            var opened = object(data.opens)
            tryVerify(function() { return opened.opened })
            // A menu has the keys on its first entry, and gives them back.
            if (data.opens === "helpMenu" || data.opens === "devListPop") {
                var entry = window.activeFocusItem
                verify(findNamed(entry, "focusRing").visible)
                if (data.opens === "devListPop") {
                    keyboard.press(window, Qt.Key_Space)
                    compare(doriMgr.callsOf("switchDev"), [["switchDev", "TOKEN-B"]])
                } else {
                    keyboard.press(window, Qt.Key_Escape)
                }
                tryVerify(function() { return !opened.visible })
                compare(window.activeFocusItem.objectName, data.button)
            } else {
                keyboard.press(window, Qt.Key_Escape)
                tryVerify(function() { return !opened.visible })
            }
        }

        // In a dialog, Tab goes round its own controls in reading order, the
        // close glyph first, and never out to the page or the window's buttons.
        function test_tabStaysInTheDialogInReadingOrder() {
            activate(keyboardCase)
            var dialog = openOverPinPage("updateDialog")
            var reached = []
            for (var i = 0; i < 3; ++i) {
                keyboard.press(window, Qt.Key_Tab)
                reached.push(window.activeFocusItem.objectName)
            }
            compare(reached, ["closeGlyph", "updateFailedButton", "closeGlyph"])
            keyboard.press(window, Qt.Key_Space)
            tryVerify(function() { return !dialog.visible })
        }

        // Export opens the save dialog.
        function test_enterPressesExport() {
            activate(keyboardCase)
            showInfoPage("0A1B")
            tabTo("exportButton")
            keyboard.press(window, Qt.Key_Enter)
            var files = object("globalFileDlg")
            verify(files.saving)
            tryVerify(function() { return files.dialog && files.dialog.visible })
            files.dismiss()
            activate(keyboardCase)
        }
    }

    TestCase {
        name: "UpdateDialog"
        when: windowShown
        property var dialog

        function init() {
            resetState()
            updateMgr.currentVersion = "1.0.0.1"
            dialog = object("updateDialog")
            dialog.open()
            tryVerify(function() { return dialog.opened })
        }

        function test_eachStatusShowsItsOwnView_data() {
            return [
                { tag: "not started", status: UpdateVersion.Idle, view: "checkingView" },
                { tag: "checking", status: UpdateVersion.Checking, view: "checkingView" },
                { tag: "up to date", status: UpdateVersion.UpToDate, view: "upToDateView" },
                { tag: "check failed", status: UpdateVersion.CheckFailed, view: "updateFailedView", title: "检查更新失败" },
                { tag: "update found", status: UpdateVersion.UpdateFound, view: "updateView" },
                { tag: "downloading", status: UpdateVersion.Downloading, view: "downloadView", cancel: true },
                { tag: "download failed", status: UpdateVersion.DownloadFailed, view: "updateFailedView", title: "更新失败" },
                { tag: "installing", status: UpdateVersion.Installing, view: "downloadView" }
            ]
        }

        // Nothing claims "up to date" before the version file said so, and
        // only the download keeps the dialog open.
        function test_eachStatusShowsItsOwnView(data) {
            updateMgr.status = data.status
            var views = ["checkingView", "upToDateView", "updateFailedView", "updateView", "downloadView"]
            for (var i = 0; i < views.length; ++i)
                compare(inPopup("updateDialog", views[i]).visible, views[i] === data.view, views[i])
            compare(inPopup("updateDialog", "closeGlyph").visible, data.view !== "downloadView")
            compare(inPopup("updateDialog", "cancelDownloadButton").visible, data.cancel === true)
            if (data.title)
                compare(inPopup("updateDialog", "updateFailureTitle").text, data.title)
        }

        function test_failureSaysWhyAndCloses() {
            updateMgr.failureReason = "找不到更新服务器"
            updateMgr.status = UpdateVersion.CheckFailed
            compare(inPopup("updateDialog", "updateFailureReason").text, "错误原因：找不到更新服务器")
            mouseClick(inPopup("updateDialog", "updateFailedButton"))
            tryVerify(function() { return !dialog.visible })
        }

        function test_downloadViewFollowsProgressAndCancels() {
            updateMgr.isUpdate = true
            updateMgr.status = UpdateVersion.UpdateFound
            mouseClick(inPopup("updateDialog", "updateButton"))
            compare(updateMgr.calls, ["downloadFile"])
            verify(inPopup("updateDialog", "downloadView").visible)
            updateMgr.progressValue = 0.5
            compare(inPopup("updateDialog", "progressFill").width, 150)
            compare(inPopup("updateDialog", "progressText").text, "50%")
            updateMgr.progressValue = 0.29
            compare(inPopup("updateDialog", "progressText").text, "29%")
            mouseClick(inPopup("updateDialog", "cancelDownloadButton"))
            compare(updateMgr.calls, ["downloadFile", "cancelDownload"])
        }

        function test_downloadOfUnknownSizeShowsBytesNotAShare_data() {
            return [
                { tag: "kilobytes", bytes: 512000, text: "500 KB" },
                { tag: "megabytes", bytes: 3200000, text: "3.1 MB" }
            ]
        }

        // A package sent without its size: no percentage, negative or endless.
        function test_downloadOfUnknownSizeShowsBytesNotAShare(data) {
            updateMgr.status = UpdateVersion.Downloading
            updateMgr.progressKnown = false
            updateMgr.receivedBytes = data.bytes
            updateMgr.progressValue = -data.bytes
            compare(inPopup("updateDialog", "progressText").text, data.text)
            verify(!inPopup("updateDialog", "progressFill").visible)
            verify(inPopup("updateDialog", "progressRunning").visible)
            updateMgr.progressKnown = true
            updateMgr.progressValue = 1
            compare(inPopup("updateDialog", "progressText").text, "100%")
            verify(!inPopup("updateDialog", "progressRunning").visible)
        }
    }

    TestCase {
        name: "Notification"
        when: windowShown

        function init() { resetState() }

        function test_secondNoticeReplacesFirstAndRestartsCount() {
            var box = object("notification")
            box.timer.interval = 3600000
            box.showGlobalNotification("导出成功")
            verify(box.visible)
            tryCompare(box, "countDown", 1)
            box.timer.triggered()
            compare(box.countDown, 2)
            verify(!box.visible)
            box.showGlobalNotification("导出成功")
            box.showGlobalNotification("导出失败")
            compare(box.notification, "导出失败")
            tryCompare(box, "countDown", 1)
            verify(box.timer.running)
            box.timer.triggered()
            verify(!box.visible)
            verify(!box.timer.running)
            box.timer.interval = 1000
        }
    }
}
