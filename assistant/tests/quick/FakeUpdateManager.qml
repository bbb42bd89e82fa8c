import QtQuick 2.12
import Lumette 1.0

// Stands in for the version check.
QtObject {
    property string currentVersion
    property bool isUpdate: false
    property string latestVersion
    property real progressValue: 0
    property bool progressKnown: true
    property real receivedBytes: 0
    property int status: UpdateVersion.Idle
    property string failureReason
    property var calls: []

    function checkLatestVersion() { calls = calls.concat(["checkLatestVersion"]) }
    function downloadFile() {
        calls = calls.concat(["downloadFile"])
        status = UpdateVersion.Downloading
    }
    function cancelDownload() { calls = calls.concat(["cancelDownload"]) }
}
