/*
 * Maps the remote method names to WebSocketHandler members and passes each request through that
 * table. The constructor registers the format handler and fills the dispatcher; HandleRequest then
 * stores the caller's connection in the handler and gives the text to the server, which returns
 * the formatted answer. The methods are all bound to the one m_handler, so the connection it holds
 * is that of the latest request.
 */
#include "Jsonrpc.h"

#include <string>

Jsonrpc::Jsonrpc() {
    m_server.RegisterFormatHandler(m_formatHandler);
    jsonrpc::Dispatcher& table = m_server.GetDispatcher();
    // The string is the name a client sends and the member pointer is what runs, so a member can
    // be renamed freely while a changed string breaks callers.
    table.AddMethod("getVersion", &WebSocketHandler::GetVersion, m_handler);
    table.AddMethod("updateDoriInfo", &WebSocketHandler::UpdateDoriInfo, m_handler);
    table.AddMethod("getDeviceId", &WebSocketHandler::GetDeviceId, m_handler);
    table.AddMethod("getCurrentDeviceId", &WebSocketHandler::GetCurrentDeviceId, m_handler);
    table.AddMethod("matchDeviceId", &WebSocketHandler::MatchDeviceId, m_handler);
    table.AddMethod("verifyPin", &WebSocketHandler::VerifyPin, m_handler);
    table.AddMethod("verifyPinOnDialog", &WebSocketHandler::VerifyPinOnDialog, m_handler);
    table.AddMethod("isNeedVerifyPin", &WebSocketHandler::IsNeedVerifyPin, m_handler);
    table.AddMethod("isPinVerified", &WebSocketHandler::isPinVerified, m_handler);
    // Answers 666 once the job is open; the signing outcome comes later as a push named "sign" to
    // every open connection, not in this reply.
    table.AddMethod("sign", &WebSocketHandler::Sign, m_handler);
    table.AddMethod("signSeal", &WebSocketHandler::SignSeal, m_handler);
    table.AddMethod("verifyPinToFormVerify", &WebSocketHandler::VerifyPinToFormVerify, m_handler);
    table.AddMethod("getCertInfo", &WebSocketHandler::GetCertInfo, m_handler);
    table.AddMethod("getCertData", &WebSocketHandler::GetCertData, m_handler);
    table.AddMethod("getEncCertData", &WebSocketHandler::GetEncCertData, m_handler);
    table.AddMethod("signDigest", &WebSocketHandler::SignDigest, m_handler);
    table.AddMethod("signToIdentification", &WebSocketHandler::SignToIdentification, m_handler);
    table.AddMethod("changePIN", &WebSocketHandler::ChangePIN, m_handler);
    table.AddMethod("signData", &WebSocketHandler::SignData, m_handler);
    table.AddMethod("unblockPIN", &WebSocketHandler::UnblockPIN, m_handler);
    table.AddMethod("isDoriLocked", &WebSocketHandler::IsDoriLocked, m_handler);
    table.AddMethod("authorityUnblockPIN", &WebSocketHandler::AuthorityUnblockPIN, m_handler);
    table.AddMethod("getDoriType", &WebSocketHandler::GetDoriType, m_handler);
    table.AddMethod("clearDori", &WebSocketHandler::ClearDori, m_handler);
    table.AddMethod("clearDoriCnt", &WebSocketHandler::ClearDoriCnt, m_handler);
    table.AddMethod("getDoriCnt", &WebSocketHandler::GetDoriCnt, m_handler);
    table.AddMethod("signSM2P7", &WebSocketHandler::SignSM2P7, m_handler);
    table.AddMethod("verifySM2P7", &WebSocketHandler::VerifySM2P7, m_handler);
    table.AddMethod("setURL", &WebSocketHandler::SetURL, m_handler);
    table.AddMethod("connectDoriByServer", &WebSocketHandler::ConnectDoriByServer, m_handler);
    table.AddMethod("disconnectDoriByServer", &WebSocketHandler::DisconnectDoriByServer, m_handler);
    table.AddMethod("signOFD", &WebSocketHandler::SignOFD, m_handler);
    table.AddMethod("resetPinStatus", &WebSocketHandler::ResetPinStatus, m_handler);
    table.AddMethod("getDoriFreeSpace", &WebSocketHandler::GetDoriFreeSpace, m_handler);
    table.AddMethod("getMacAddress", &WebSocketHandler::GetMacAddress, m_handler);
    table.AddMethod("getDoriServerVersion", &WebSocketHandler::GetDoriServerVersion, m_handler);
    // The later push for this method is named "sign", not "signPDFAndOFD": DocumentJob uses
    // "signOFD" for DOCUMENT_OFD alone.
    table.AddMethod("signPDFAndOFD", &WebSocketHandler::SignPDFAndOFD, m_handler);
    table.AddMethod("certValidity", &WebSocketHandler::CertValidity, m_handler);
}

std::shared_ptr<jsonrpc::FormattedData> Jsonrpc::HandleRequest(std::weak_ptr<void> connection, const char* request) {
    // Must come before the dispatch, or the method that runs inside it would find the previous
    // request's connection. The weak_ptr does not keep the connection alive.
    m_handler.SetConnection(std::move(connection));
    // The copy reads up to the first NUL, so the request must be a non-null, terminated string.
    return m_server.HandleRequest(std::string(request), "application/json");
}
