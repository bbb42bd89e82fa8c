#pragma once

#include <memory>
#include <string>

#include "HttpClient.h"
#include "jsonrpc/Value.h"

// The JSON-RPC methods of the service, one member each, bound by name in
// Jsonrpc's method table. An object serves one request: the token's state
// lives in the key-access library, never here.
class WebSocketHandler {
public:
    WebSocketHandler() = default;
    WebSocketHandler(const WebSocketHandler&) = delete;
    WebSocketHandler& operator=(const WebSocketHandler&) = delete;
    ~WebSocketHandler() = default;

    // Where signing jobs push their outcome, as the JSON text of a result
    // object: to every open connection. The server sets it before it serves
    // its first request.
    using PushToAll = void (*)(const std::string& result);
    static void SetPushToAll(PushToAll push);
    // Called once at exit, after the I/O loop: later job steps do nothing,
    // those under way get a few seconds to end, and the job threads are
    // joined; false when a step still runs.
    static bool StopJobs();

    // Device and token state.
    jsonrpc::ValueMap GetVersion();
    jsonrpc::ValueMap UpdateDoriInfo();
    jsonrpc::ValueMap GetDeviceId();
    jsonrpc::ValueMap GetCurrentDeviceId();
    jsonrpc::ValueMap MatchDeviceId(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap IsNeedVerifyPin();
    jsonrpc::ValueMap IsDoriLocked();
    jsonrpc::ValueMap GetDoriType();
    jsonrpc::ValueMap ClearDori();
    jsonrpc::ValueMap GetDoriCnt();
    jsonrpc::ValueMap SetURL(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ResetPinStatus();
    jsonrpc::ValueMap GetDoriFreeSpace();
    jsonrpc::ValueMap GetMacAddress();
    jsonrpc::ValueMap GetDoriServerVersion();

    // Signing jobs with the platform; the outcome is pushed when each ends.
    jsonrpc::ValueMap Sign(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap SignOFD(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap SignPDFAndOFD(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap SignToIdentification(const jsonrpc::ValueMap& params);
    // Job bodies, run on detached threads: they use only their arguments,
    // never an object, since the request's handler goes away meanwhile. They
    // sign only on the token of `deviceId`, the one selected when the job
    // opened.
    static void FinishSign(std::string service, std::string digest, std::string key, std::string keys, int index,
                           DocumentType type, std::string deviceId);
    static void FinishSignToIdentification(std::string service, std::string digest, std::string key, std::string keys,
                                           int index, std::string deviceId);

    // Direct signing on the token.
    jsonrpc::ValueMap SignSeal(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap SignDigest(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap SignData(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap SignSM2P7(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap VerifySM2P7(const jsonrpc::ValueMap& params);

    // PIN: verify, change, unblock, and clear a container after a check.
    jsonrpc::ValueMap VerifyPin(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap VerifyPinOnDialog();
    jsonrpc::ValueMap isPinVerified();
    jsonrpc::ValueMap VerifyPinToFormVerify(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ChangePIN(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap UnblockPIN(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap AuthorityUnblockPIN(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ClearDoriCnt(const jsonrpc::ValueMap& params);

    // Tokens in a USB hub on the network, through the local USB-sharing agent.
    jsonrpc::ValueMap ConnectDoriByServer(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap DisconnectDoriByServer(const jsonrpc::ValueMap& params);

    // The token's certificates: their data, their fields and their validity.
    jsonrpc::ValueMap GetCertInfo();
    jsonrpc::ValueMap GetCertData();
    jsonrpc::ValueMap GetEncCertData();
    jsonrpc::ValueMap CertValidity(const jsonrpc::ValueMap& params);

    // Decryption with the token's private keys, and digital envelopes.
    jsonrpc::ValueMap EccDecrypt(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap RSAPriDec(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap SM2PriDec(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap EncryptEnvelop(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap DecryptEnvelop(const jsonrpc::ValueMap& params);

    // Seal images kept on the token.
    jsonrpc::ValueMap ImportSeal(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportSealWithName(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap GetDoriStampImg();
    jsonrpc::ValueMap GetGMSeal();
    jsonrpc::ValueMap GetDOriSealNameList();
    jsonrpc::ValueMap GetSealInfoByName(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap GetAllDoriStamp();
    jsonrpc::ValueMap DeleteSealBySealName(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ClearSeal();

    // Key pairs and certification requests made on the token; renewal.
    jsonrpc::ValueMap RequestRSAP10(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap RequestP10(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap GenECCKeyPair();
    jsonrpc::ValueMap GenerateP10ByDn(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap RequestP10OnRenewal(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportCertOnRenewal(const jsonrpc::ValueMap& params);

    // Certificate requests placed with the library, whose orders the
    // imports by reference complete.
    jsonrpc::ValueMap RequestCert(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap PersonalRequestCert(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap RequestDoubleCert(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap RequestCertOnGW(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportCert();
    jsonrpc::ValueMap ImportCertWithArg(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportDoubleCert();
    jsonrpc::ValueMap ImportCertOnGW(const jsonrpc::ValueMap& params);

    // Certificates handed in with the request, written onto the token.
    jsonrpc::ValueMap ImportRSACert(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportRSADoubleCert(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportRSADoubleCertOnPrivate(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportSM2Cert(const jsonrpc::ValueMap& params);
    jsonrpc::ValueMap ImportSM2DoubleCert(const jsonrpc::ValueMap& params);
};
