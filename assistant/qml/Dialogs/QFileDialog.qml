import QtQuick 2.12
import Qt.labs.platform 1.1 as Platform

// The platform file dialog, with the chosen files handed to a callback. Each
// opening makes a new dialog, so no earlier choice shows in the next one.
Item {
    id: wrapper
    property var callback: null
    property bool saving: false
    // The dialog of the latest opening.
    property var dialog: null
    signal reject()

    function openFile(filter, callback) {
        wrapper.saving = false
        wrapper.callback = callback
        show(Platform.FileDialog.OpenFiles, [filter], "")
    }

    function saveAs(filePath, callback) {
        wrapper.saving = true
        wrapper.callback = callback
        show(Platform.FileDialog.SaveFile, ["Document files (*cer)"], toFileUrl(filePath))
    }

    function show(mode, filters, file) {
        if (wrapper.dialog)
            wrapper.dialog.destroy()
        var created = platformDialog.createObject(wrapper, { fileMode: mode, nameFilters: filters })
        wrapper.dialog = created
        if (file !== "")
            created.folder = file.substring(0, file.lastIndexOf("/"))
        created.open()
        // Proposed once the dialog is in its mode: a name in a save dialog
        // need not exist yet.
        if (file !== "")
            created.currentFile = file
    }

    // Closes the open dialog, if any, as if cancelled.
    function dismiss() {
        if (wrapper.dialog && wrapper.dialog.visible)
            wrapper.dialog.reject()
    }

    // The URL of an absolute local path: every character of a name stands
    // for itself ("%41" is no "A"), as toLocalPath reads it back.
    function toFileUrl(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/")
    }

    // The absolute local path of a chosen file's URL.
    function toLocalPath(url) {
        var text = url.toString()
        var schemes = ["file://", "qrc://", "http://"]
        for (var i = 0; i < schemes.length; ++i) {
            if (text.indexOf(schemes[i]) === 0) {
                text = text.substring(schemes[i].length)
                break
            }
        }
        return decodeURIComponent(text)
    }

    Component {
        id: platformDialog
        Platform.FileDialog {
            id: fileDialog
            onAccepted: wrapper.callback(wrapper.saving ? fileDialog.file : fileDialog.files)
            onRejected: wrapper.reject()
        }
    }
}
