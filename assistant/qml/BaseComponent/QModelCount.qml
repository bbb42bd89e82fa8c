import QtQuick 2.12

// The row count of a list model, kept current whether or not a view shows it:
// a view counts its rows only when it is laid out, and a closed popup never is.
Item {
    id: counter
    property var model: null
    property int count: 0

    function refresh() { counter.count = counter.model ? counter.model.rowCount() : 0 }

    visible: false
    onModelChanged: refresh()
    Component.onCompleted: refresh()

    Connections {
        target: counter.model
        ignoreUnknownSignals: true
        function onModelReset() { counter.refresh() }
        function onRowsInserted() { counter.refresh() }
        function onRowsRemoved() { counter.refresh() }
    }
}
