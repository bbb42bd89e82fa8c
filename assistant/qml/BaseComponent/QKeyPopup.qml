import QtQuick 2.12
import QtQuick.Controls 2.12

// A popup opened from a button. Opened by the keyboard, it takes the keys,
// its first entry first, and gives them back to that button when it closes.
Popup {
    id: popup
    property Item opener: null
    property Item firstEntry: null

    function openFrom(button) {
        popup.opener = button.activeFocus ? button : null
        popup.focus = popup.opener !== null
        popup.open()
    }

    onOpened: {
        if (popup.opener && popup.firstEntry)
            popup.firstEntry.forceActiveFocus()
    }
    onClosed: {
        var back = popup.opener
        popup.opener = null
        if (back && back.visible && !mainWindow.frontDialog)
            back.forceActiveFocus()
    }
}
