/*
 * Maps JSON-RPC method names to members of WebSocketHandler and runs a request's text through that
 * table. The names and member pointers sit in one directory, built at first use and shared by
 * every Jsonrpc object in the process, while the handler they are called on belongs to each
 * object. The constructor joins the format handler, the directory and the reply limit to the
 * server, and HandleRequest relies on that having been done: it only passes the text on and
 * returns the server's reply.
 */
#include "Jsonrpc.h"

#include <string>

#include "Settings.h"

namespace {

// The names of the method table and their members, bound once per process;
// every message's table refers to it with a handler of its own.
const jsonrpc::MethodDirectory<WebSocketHandler>& Methods() {
    // The language runs the initializer of a function-local static once, even when several threads
    // make the first call together: the others wait until the table is complete. After that the
    // directory is const, so every later call only hands out the same reference.
    static const jsonrpc::MethodDirectory<WebSocketHandler> directory = [] {
        jsonrpc::MethodDirectory<WebSocketHandler> table;
        // An entry pairs the name a client sends with a pointer to a member, and no object is
        // involved yet. "getVersion", for example, is stored with &WebSocketHandler::GetVersion,
        // and the constructor's Refer call later supplies the m_handler it runs on. A new method
        // needs its line here to be reachable by name.
        table.AddMethod("getVersion", &WebSocketHandler::GetVersion);
        table.AddMethod("updateDoriInfo", &WebSocketHandler::UpdateDoriInfo);
        table.AddMethod("getDeviceId", &WebSocketHandler::GetDeviceId);
        table.AddMethod("getCurrentDeviceId", &WebSocketHandler::GetCurrentDeviceId);
        table.AddMethod("matchDeviceId", &WebSocketHandler::MatchDeviceId);
        table.AddMethod("verifyPin", &WebSocketHandler::VerifyPin);
        table.AddMethod("verifyPinOnDialog", &WebSocketHandler::VerifyPinOnDialog);
        table.AddMethod("isNeedVerifyPin", &WebSocketHandler::IsNeedVerifyPin);
        // The member itself begins with a small letter here, unlike the other members in the
        // table.
        table.AddMethod("isPinVerified", &WebSocketHandler::isPinVerified);
        table.AddMethod("sign", &WebSocketHandler::Sign);
        table.AddMethod("signSeal", &WebSocketHandler::SignSeal);
        table.AddMethod("verifyPinToFormVerify", &WebSocketHandler::VerifyPinToFormVerify);
        table.AddMethod("requestCert", &WebSocketHandler::RequestCert);
        table.AddMethod("requestDoubleCert", &WebSocketHandler::RequestDoubleCert);
        table.AddMethod("requestCertOnGW", &WebSocketHandler::RequestCertOnGW);
        table.AddMethod("requestRSAP10", &WebSocketHandler::RequestRSAP10);
        table.AddMethod("requestP10", &WebSocketHandler::RequestP10);
        table.AddMethod("genECCKeyPair", &WebSocketHandler::GenECCKeyPair);
        table.AddMethod("importCert", &WebSocketHandler::ImportCert);
        table.AddMethod("importDoubleCert", &WebSocketHandler::ImportDoubleCert);
        table.AddMethod("importCertOnGW", &WebSocketHandler::ImportCertOnGW);
        table.AddMethod("importCertWithArg", &WebSocketHandler::ImportCertWithArg);
        table.AddMethod("importRSACert", &WebSocketHandler::ImportRSACert);
        table.AddMethod("importRSADoubleCert", &WebSocketHandler::ImportRSADoubleCert);
        table.AddMethod("importRSADoubleCertOnPrivate", &WebSocketHandler::ImportRSADoubleCertOnPrivate);
        table.AddMethod("importSM2Cert", &WebSocketHandler::ImportSM2Cert);
        table.AddMethod("importSM2DoubleCert", &WebSocketHandler::ImportSM2DoubleCert);
        table.AddMethod("eccDecrypt", &WebSocketHandler::EccDecrypt);
        table.AddMethod("importSeal", &WebSocketHandler::ImportSeal);
        table.AddMethod("importSealWithName", &WebSocketHandler::ImportSealWithName);
        table.AddMethod("personalRequestCert", &WebSocketHandler::PersonalRequestCert);
        table.AddMethod("getDoriStampImg", &WebSocketHandler::GetDoriStampImg);
        table.AddMethod("getGMSeal", &WebSocketHandler::GetGMSeal);
        table.AddMethod("getCertInfo", &WebSocketHandler::GetCertInfo);
        table.AddMethod("getCertData", &WebSocketHandler::GetCertData);
        table.AddMethod("getEncCertData", &WebSocketHandler::GetEncCertData);
        table.AddMethod("signDigest", &WebSocketHandler::SignDigest);
        table.AddMethod("signToIdentification", &WebSocketHandler::SignToIdentification);
        table.AddMethod("changePIN", &WebSocketHandler::ChangePIN);
        table.AddMethod("signData", &WebSocketHandler::SignData);
        table.AddMethod("unblockPIN", &WebSocketHandler::UnblockPIN);
        table.AddMethod("isDoriLocked", &WebSocketHandler::IsDoriLocked);
        table.AddMethod("authorityUnblockPIN", &WebSocketHandler::AuthorityUnblockPIN);
        table.AddMethod("getDoriType", &WebSocketHandler::GetDoriType);
        table.AddMethod("clearDori", &WebSocketHandler::ClearDori);
        table.AddMethod("clearDoriCnt", &WebSocketHandler::ClearDoriCnt);
        table.AddMethod("getDoriCnt", &WebSocketHandler::GetDoriCnt);
        table.AddMethod("signSM2P7", &WebSocketHandler::SignSM2P7);
        table.AddMethod("verifySM2P7", &WebSocketHandler::VerifySM2P7);
        table.AddMethod("setURL", &WebSocketHandler::SetURL);
        // This name and the next begin with a capital, where the other names begin with a small
        // letter. The string is what clients send, so evening out the spelling would change the
        // interface.
        table.AddMethod("RSAPriDec", &WebSocketHandler::RSAPriDec);
        table.AddMethod("SM2PriDec", &WebSocketHandler::SM2PriDec);
        table.AddMethod("requestP10OnRenewal", &WebSocketHandler::RequestP10OnRenewal);
        table.AddMethod("importCertOnRenewal", &WebSocketHandler::ImportCertOnRenewal);
        table.AddMethod("clearSeal", &WebSocketHandler::ClearSeal);
        // For this entry and the next, name and member differ in more than the first letter:
        // "envelopedEncData" leads to EncryptEnvelop and "envelopedDecData" to DecryptEnvelop. A
        // search for the client's name finds only this table.
        table.AddMethod("envelopedEncData", &WebSocketHandler::EncryptEnvelop);
        table.AddMethod("envelopedDecData", &WebSocketHandler::DecryptEnvelop);
        table.AddMethod("connectDoriByServer", &WebSocketHandler::ConnectDoriByServer);
        table.AddMethod("disconnectDoriByServer", &WebSocketHandler::DisconnectDoriByServer);
        table.AddMethod("signOFD", &WebSocketHandler::SignOFD);
        // The capital O stands in both the name and the member, unlike the "Dori" of the
        // neighbouring entries.
        table.AddMethod("getDOriSealNameList", &WebSocketHandler::GetDOriSealNameList);
        table.AddMethod("getSealInfoByName", &WebSocketHandler::GetSealInfoByName);
        table.AddMethod("resetPinStatus", &WebSocketHandler::ResetPinStatus);
        table.AddMethod("generateP10ByDn", &WebSocketHandler::GenerateP10ByDn);
        table.AddMethod("getDoriFreeSpace", &WebSocketHandler::GetDoriFreeSpace);
        table.AddMethod("deleteSealBySealName", &WebSocketHandler::DeleteSealBySealName);
        table.AddMethod("getMacAddress", &WebSocketHandler::GetMacAddress);
        table.AddMethod("getDoriServerVersion", &WebSocketHandler::GetDoriServerVersion);
        table.AddMethod("signPDFAndOFD", &WebSocketHandler::SignPDFAndOFD);
        table.AddMethod("certValidity", &WebSocketHandler::CertValidity);
        table.AddMethod("getAllDoriStamp", &WebSocketHandler::GetAllDoriStamp);
        return table;
    }();
    return directory;
}

}  // namespace

// A reply larger than a connection may hold unsent would have its
// connection dropped before any of it went out: the client is told instead.
Jsonrpc::Jsonrpc() {
    // The body runs after all three members have been built, so the server is given complete
    // objects, at addresses that hold for the life of this one.
    m_server.RegisterFormatHandler(m_formatHandler);
    // Only a reference to the shared directory and this object's own handler are passed, so the
    // long list of names is not added again for each request. The directory is static and so
    // outlives the request's table.
    m_server.GetDispatcher().Refer(Methods(), m_handler);
    // The limit is read from the settings as the object is built; a later change to the setting
    // reaches only objects built after it.
    m_server.LimitResponses(static_cast<size_t>(Settings::current().maxQueuedBytes), "maxQueuedBytes");
}

// The request is read in place: the JSON reader stops at a NUL byte.
std::shared_ptr<jsonrpc::FormattedData> Jsonrpc::HandleRequest(const std::string& request) {
    // The caller passes text alone, so the content type the server asks for is fixed here. Being
    // static, the string is built on the first request and reused.
    static const std::string kContentType = "application/json";
    return m_server.HandleRequest(request, kContentType);
}
