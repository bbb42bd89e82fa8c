import QtQuick 2.12
import QtQuick.Controls 2.12

// The certificate's fields, one labelled row each. Long values wrap, and the
// rows scroll where they outgrow the panel.
Flickable {
    id: details
    contentWidth: width
    contentHeight: rows.height
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    interactive: contentHeight > height
    ScrollBar.vertical: ScrollBar {
        policy: details.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    // Lets a line break after the separators of names, addresses and DNs
    // (an e-mail address breaks after "@" or ".", not inside a word); only
    // a piece longer than the line still breaks anywhere.
    function breakable(value) {
        return value.replace(/([,@.=\/_-])(?=[^\s])/g, "$1\u200B")
    }

    Column {
        id: rows
        spacing: 20

        Repeater {
            model: [
                { label: qsTr("持有者："), value: doriMgr.cn, width: 310, gap: 12 },
                { label: qsTr("颁发者："), value: doriMgr.issuerDN, width: 310, gap: 12 },
                { label: qsTr("证件号："), value: doriMgr.idNo, width: 175, gap: 12 },
                { label: qsTr("序列号："), value: doriMgr.sn, width: 310, gap: 12 },
                { label: qsTr("有效期："), value: doriMgr.startT + " - " + doriMgr.endT, width: 310, gap: 12 },
                { label: qsTr("DN："), value: doriMgr.userDN, width: 310, gap: 32 }
            ]
            Row {
                spacing: modelData.gap
                Text {
                    text: modelData.label
                    font.family: textfont.name
                    font.pixelSize: 13
                    color: gConfig.historySecondaryTextColor
                }
                Text {
                    objectName: "certValue" + index
                    width: modelData.width
                    text: details.breakable(modelData.value)
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    font.family: textfont.name
                    font.pixelSize: 13
                    color: gConfig.textColor
                }
            }
        }
    }
}
