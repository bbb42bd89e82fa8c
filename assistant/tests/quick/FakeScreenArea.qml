import QtQuick 2.12

// Stands in for the screen's free area; the test sets its size.
QtObject {
    property rect area: Qt.rect(0, 0, 1280, 1024)
    function availableGeometry(window) { return area }
}
