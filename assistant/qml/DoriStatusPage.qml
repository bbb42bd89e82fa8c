import QtQuick 2.12
import QtQuick.Layouts 1.12
import "DoriStatusPage"

// The pages shown before the PIN is verified, one per connection state.
StackLayout {
    currentIndex: doriMgr.doriStatus

    DriverNotStartedPage { objectName: "driverNotStartedPage" }
    NoDoriPage { objectName: "noDoriPage" }
    VerifyPinPage { objectName: "verifyPinPage" }
}
