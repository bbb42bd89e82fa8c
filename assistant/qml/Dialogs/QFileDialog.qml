import QtQuick 2.12
import Qt.labs.platform 1.1 as Platform

// The platform file dialog, with the chosen files handed to a callback.
Item {
    id: wrapper
    property var callback: null
    property bool saving: false
    readonly property alias dialog: platformDialog
    signal reject()

    function openFile(filter, callback) {
        platformDialog.currentFile = ""
        platformDialog.fileMode = Platform.FileDialog.OpenFiles
        platformDialog.nameFilters = [filter]
        wrapper.saving = false
        wrapper.callback = callback
        platformDialog.open()
    }

    function saveAs(filePath, callback) {
        wrapper.callback = callback
        platformDialog.currentFile = "file://" + filePath.split("/").map(encodeURIComponent).join("/")
        platformDialog.fileMode = Platform.FileDialog.SaveFile
        platformDialog.nameFilters = ["Document files (*cer)"]
        wrapper.saving = true
        platformDialog.open()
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

    Platform.FileDialog {
        id: platformDialog
        onAccepted: wrapper.callback(wrapper.saving ? platformDialog.file : platformDialog.files)
        onRejected: wrapper.reject()
    }
}
