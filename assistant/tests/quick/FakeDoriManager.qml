import QtQuick 2.12

// Stands in for the token state manager: the test sets its state, emits its
// result signals and reads the calls the interface made.
QtObject {
    property int doriStatus: 0
    property string deviceId
    property string cn
    property string sn
    property string idNo
    property string userDN
    property string issuerDN
    property string startT
    property string endT
    property string certAlgType
    property bool isOverdue: false
    property string port
    property int certStatus: 0
    property bool hasGMSeal: false
    property int doriType: 0
    property string sealListError
    property bool pinBusy: false
    property bool pinLocked: false
    property bool jobRunning: false

    signal importSealFinish(string res)
    signal verifyPinFinish(string res)
    signal changePINFinish(int code, string res)
    signal saveCertFinish(string res)
    signal exportRefused(string reason)
    signal pinLoggedOut(string res)

    // Each call as [name, arguments...], oldest first.
    property var calls: []
    property string savePath: "/home/user/Desktop/holder.cer"

    function record(call) { calls = calls.concat([call]) }
    function callsOf(name) { return calls.filter(function(call) { return call[0] === name }) }
    function reset() {
        calls = []
        doriStatus = 0; deviceId = ""; cn = ""; sn = ""; idNo = ""; userDN = ""; issuerDN = ""
        startT = ""; endT = ""; certAlgType = ""; isOverdue = false; port = ""; certStatus = 0
        hasGMSeal = false; doriType = 0; sealListError = ""
        pinBusy = false; pinLocked = false; jobRunning = false
    }

    function verifyPin(pin) { record(["verifyPin", pin]) }
    function changePin(oldPin, newPin) { record(["changePin", oldPin, newPin]) }
    function saveCertData(filePath, devId) { record(["saveCertData", filePath, devId]) }
    function openLogDir() { record(["openLogDir"]) }
    function getSavePath() { return savePath }
    function switchDev(devId) { record(["switchDev", devId]) }
    function importSeal(sealPath, sealName, devId) { record(["importSeal", sealPath, sealName, devId]) }
    function hidePinAnswers() { record(["hidePinAnswers"]) }
    function cancelPinChange() { record(["cancelPinChange"]) }
    function readPinStateAgain() {
        record(["readPinStateAgain"])
        pinLocked = false
    }
    // Sizes are the real manager's, of real files.
    function getFileSize(path) { return realDoriMgr.getFileSize(path) }
    function isSealPicture(path) { return realDoriMgr.isSealPicture(path) }
}
