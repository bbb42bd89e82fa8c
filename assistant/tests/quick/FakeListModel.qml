import QtQuick 2.12

// Stands in for the seal and device list models; the test appends the rows.
ListModel {}
