import QtQuick 2.12

// Code points of the icon font; the font generator draws the same ones.
QtObject {
    readonly property string help: "\ue601"
    readonly property string minimise: "\ue602"
    readonly property string close: "\ue603"
    readonly property string eyeClosed: "\ue604"
    readonly property string eyeOpen: "\ue605"
    readonly property string certMark: "\ue606"
    readonly property string upload: "\ue607"
    readonly property string success: "\ue608"
    readonly property string failure: "\ue609"
}
