import QtQuick 2.12

// Stands in for the version check.
QtObject {
    property string currentVersion
    property bool isUpdate: false
    property string latestVersion
    property real progressValue: 0
    property var calls: []

    function checkLatestVersion() { calls = calls.concat(["checkLatestVersion"]) }
    function downloadFile() { calls = calls.concat(["downloadFile"]) }
}
