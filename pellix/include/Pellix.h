// Pellix: software token library.
//
// Free C++ functions (C++ linkage) over a token store on disk. Binary values
// cross as one-line standard Base64. After a false result, ZKDGetLastError()
// on the same thread gives the failure text; reading it does not clear it.
//
// Environment:
//   PELLIX_STORE    token store directory, resolved again on every call
//                   (default $XDG_DATA_HOME/pellix, else ~/.local/share/pellix)
//   PELLIX_LOG_DIR  log folder, resolved once at the first log use
//                   (default: Logs beside the running executable)
//   PELLIX_ASKPASS  program that prints the PIN for ZKDVerifyPinOnDialog
//   PELLIX_ASKPASS_TIMEOUT  seconds that program may run (default 60)
#pragma once

#include <string>
#include <vector>

#include <log4cplus/logger.h>

#define PELLIX_API __attribute__((visibility("default")))

// status non-zero: inserted; 0: removed. Called on a thread of the library.
typedef void (*ZKDDevEventCallback)(int status, const std::string& deviceId);

// Device, selection, containers and token state.
PELLIX_API std::vector<std::string> ZKDGetDeviceIds();
PELLIX_API bool ZKDGetCurrentDeviceId(std::string& deviceId);
PELLIX_API bool ZKDChangeCurrentDeviceId(std::string& deviceId);
PELLIX_API bool ZKDUpdateDoriInfo();
PELLIX_API bool ZKDGetDoriType(std::string& type);
PELLIX_API bool ZKDIsDoriLocked();
PELLIX_API std::string ZKDGetContainers();
PELLIX_API int ZKDGetDoriFreeSpace();
PELLIX_API bool ZKDClearDori();
PELLIX_API bool ZKDClearDoriCnt(std::string& containerName);
PELLIX_API bool ZKDGetFileVersion(std::string fileName, std::string& version);

// PIN. ZKDVerifyPin gives -1 when verified, else the tries left (0: locked).
PELLIX_API int ZKDVerifyPin(std::string pin, std::string deviceId);
PELLIX_API bool ZKDVerifyPinOnDialog();
PELLIX_API bool ZKDIsPinVerified();
PELLIX_API bool ZKDClearSecureState();
PELLIX_API bool ZKDChangePIN(std::string oldPin, std::string newPin);
PELLIX_API bool ZKDUnblockPIN(std::string newPin);

// PIN dialogs (the user's and the administrator's). One is open at a time:
// a call that would open another while one is open, from any thread, takes
// it as cancelled, and so does every call on a thread that refuses dialogs.
// ZKDGetDialogCount: the dialogs opened in this process so far.
PELLIX_API void ZKDRefuseDialogs(bool refused);
PELLIX_API unsigned long long ZKDGetDialogCount();

// Signing. flag true: the input is a ready digest (hex or Base64);
// flag false: the input's bytes are the message.
PELLIX_API bool ZKDSignDigest(std::string& digest, std::string& signature, bool flag);
PELLIX_API bool ZKDSignData(std::string& data, std::string pin, std::string& signature, bool flag);
PELLIX_API bool ZKDSignSeal(std::string data, std::string& signature);
PELLIX_API bool ZKDSignSM2P7(std::string& message, std::string& p7);
PELLIX_API bool ZKDVerifySM2P7(std::string& message, std::string& p7data);
PELLIX_API bool ZKDCurrentCertIsSM2();

// Key generation and certification requests, in new containers of the
// selected token (its PIN verified). Requests are Base64 DER; subjects are
// "A=v,B=v" texts; certAlg is "RSA" or "SM2".
PELLIX_API bool ZKDRequestP10(std::string name, std::string organizationUnit, std::string& deviceId, std::string& csr,
                              bool needOU);
PELLIX_API bool ZKDGenECCKeyPair(std::string& ex, std::string& ey);
PELLIX_API bool ZKDRequestP10FromWEB(std::string name, std::string docId, std::string caType, std::string& deviceId,
                                     std::string& csr, std::string& oldCntName, std::string& newCntName,
                                     std::string& dn);
// keyBitsLen 1: RSA-4096, else RSA-2048; SM2 ignores it.
PELLIX_API bool ZKDGenerateP10ByDn(std::string dn, std::string certAlg, int keyBitsLen, std::string& newCntName,
                                   std::string& csr);
// The renewal key waits beside the current container until its certificate
// is imported with ZKDImportCertOnRenewal.
PELLIX_API bool ZKDRequestP10OnRenewal(std::string& name, std::string& docId, std::string certAlg, std::string caType,
                                       std::string& csr);

// Certificate import into the container holding the certificate's key,
// which becomes current. Protected encryption keys: CMS EnvelopedData to
// the signing certificate (encPrivate, encKey); with caType "cwca" an
// RSA-encrypted AES-256 session key and the PKCS#8 key under it
// (encSessionKey, encEncPri); for SM2 an SM2EnvelopedKey (envelopData).
PELLIX_API bool ZKDImportCertFromWEB(std::string cert, std::string containerName);
PELLIX_API bool ZKDImportDoubleCertFromWEB(std::string pubCert, std::string encCert, std::string encPrivate,
                                           std::string containerName);
PELLIX_API bool ZKDImportRSADoubleCertOnPrivate(std::string pubCert, std::string encCert, std::string encKey,
                                                std::string& encEncPri, std::string& encSessionKey, std::string caType);
PELLIX_API bool ZKDImportSM2DoubleCert(std::string& sigCertData, std::string& encCertData, std::string& envelopData);
// certAlg "RSA" or "SM2"; an empty encCert imports the signing certificate
// alone. The renewed container replaces the one it renews.
PELLIX_API bool ZKDImportCertOnRenewal(std::string pubCert, std::string encCert, std::string encKey,
                                       std::string& encEncPri, std::string& encSessionKey, std::string certAlg,
                                       std::string caType);

// Certificate requests to the store's local CA, standing in for the
// maker's cloud: a key pair in a new container of the selected token (its
// PIN verified) and its certificate, kept as a pending order of the token
// until an import below takes it. validity: years, 1 when not a positive
// number, at most 50. RequestCert and PersonalRequestCert make RSA-2048
// keys (the personal profile adds client and e-mail purposes; the seventh
// text is unused) and key the order by orderId; RequestDoubleCert makes an
// SM2 signing key and a CA-made encryption key, delivered as an
// SM2EnvelopedKey; RequestCertOnGW keys it by orderId and doriOrderCertId.
PELLIX_API bool ZKDRequestCert(std::string name, std::string docId, std::string telephone, std::string e_mail,
                               std::string validity, std::string orderId, std::string seventh, std::string platformName,
                               std::string customerId);
PELLIX_API bool ZKDPersonalRequestCert(std::string name, std::string docId, std::string telephone, std::string e_mail,
                                       std::string validity, std::string orderId, std::string seventh,
                                       std::string platformName, std::string customerId);
PELLIX_API bool ZKDRequestDoubleCert(std::string name, std::string organizationUnit, std::string docId,
                                     std::string orderId);
PELLIX_API bool ZKDRequestCertOnGW(std::string& name, std::string& docId, std::string& tenantType,
                                   std::string& customerId, std::string& caType, std::string& validity,
                                   std::string& orderId, std::string& contact, std::string& doriOrderCertId,
                                   std::string& source, std::string certAlg);

// Imports by reference of a pending order of the selected token (its PIN
// verified): "文件不存在" when there is none; an order is taken once.
// orderId "" takes the latest certificate order; a sealId stores the
// order's seal image under that name. ImportDoubleCert takes the latest
// double-certificate order; ImportCertOnGW the gateway order of the same
// ids and algorithm, with its seal stored under the holder's name.
PELLIX_API bool ZKDImportCertFromJava(std::string orderId, std::string sealId);
PELLIX_API bool ZKDImportDoubleCert();
PELLIX_API bool ZKDImportCertOnGW(std::string orderId, std::string& contact, std::string& doriOrderCertId,
                                  std::string& source, std::string certAlg);

// Seals. The current stamp: its size in millimetres, name, Base64 image,
// kind (0 image, 1 structured seal) and Base64 seal information.
PELLIX_API bool ZKDGetDoriStampImg(int& width, int& height, std::string& name, std::string& image, int& kind,
                                   std::string& sealInfo);
// data: Base64 of a PNG or JPEG image, stored as an image seal named
// fileName ("W_H" gives its size in millimetres, else 40 x 40).
PELLIX_API bool ZKDImportSeal(std::string data, std::string fileName);
// Base64 of the first structured seal's seal structure.
PELLIX_API bool ZKDGetGMSeal(std::string& data);
// The seal names in store order; empty without a token.
PELLIX_API std::vector<std::string> ZKDGetDOriSealNameList();
PELLIX_API bool ZKDGetSealInfoByName(std::string& name, int& type, std::string& sealInfo, std::string& stampImage,
                                     int& width, int& height, std::string& expiredTime);
PELLIX_API bool ZKDDeleteSealBySealName(std::string sealName);
// True when no seal is left, also when there was none.
PELLIX_API bool ZKDDeleteAllImg();

// Decryption with the current container's keys: the encryption key, or the
// signing key when isSign is true or the container has no encryption key.
// Ciphertexts and plaintexts are Base64; SM2 ciphertexts are DER or raw
// C1C3C2.
PELLIX_API bool ZKDEccDeCrypt(std::string& encData, std::string& plaintext);
PELLIX_API bool ZKDRSAPriDec(std::string& encData, std::string& plaintext, bool isSign);
PELLIX_API bool ZKDSM2PriDec(std::string& encData, std::string& plaintext, bool isSign);
// Envelopes: Base64 DER for the certificate (Base64 DER or PEM) handed in,
// CMS EnvelopedData for RSA and the GM/T 0010 form for SM2; opened with the
// decryption key into the original bytes.
PELLIX_API bool ZKDEncryptEnvelop(std::string& base64EncCert, std::string& oriData, std::string& envelope);
PELLIX_API bool ZKDDecryptEnvelop(std::string& encData, std::string& plaintext);

// Certificates and validity on the token.
PELLIX_API bool ZKDGetCertData(std::string& certificate);
PELLIX_API bool ZKDGetEncCertData(std::string& certificate);
PELLIX_API bool ZKDGetCertInfo(std::string& deviceId, std::string& cn, std::string& userC, std::string& userO,
                               std::string& userOU, std::string& userS, std::string& userDN, std::string& sn,
                               std::string& startTime, std::string& endTime, std::string& certType,
                               std::string& issuerCN, std::string& issuerC, std::string& issuerL, std::string& issuerS,
                               std::string& issuerO, std::string& issuerOU, std::string& issuerE,
                               std::string& creditCode, std::string& userEmail, std::string& issuerDN, bool& expired);
// 0 with outputs set; 1 no token, certificate or authority key id; 2 expired.
PELLIX_API int ZKDCheckDoriCertAuthorKeyId(std::string& issuerDN, std::string& keyId, std::string& caIssuersUrl,
                                           std::string& tokenCert);
// 0 valid, 1 revocation status not checkable, 2 revoked.
PELLIX_API int ZKDCertValidity(std::string tokenCert, std::string root);
// The same answer for any certificate (Base64 DER or PEM), judged by the
// authority that issued it.
PELLIX_API int ZKDCheckValidityOnCloud(std::string base64Cert);
// The issuing root of a certificate as one-line Base64 DER; `root` stays
// empty when the issuer is unknown. Each root handed out is logged.
PELLIX_API bool ZKDGetRootCert(std::string issuerDN, std::string tokenCert, std::string caIssuersUrl,
                               std::string& root);

// Gateway domain suffix for the library's own gateway calls (initially "com").
PELLIX_API bool ZKDSetURL(std::string url);

// Errors, logging and device events.
PELLIX_API std::string ZKDGetLastError();
PELLIX_API void ZKDWriteLog(std::string text);
PELLIX_API void ZKDRegister(ZKDDevEventCallback callback);

// The loggers of the program that uses the library (Logs/Corvane.log and
// Logs/Corvane_error.log).
class PELLIX_API VLogger {
public:
    static VLogger* GetInstance();
    log4cplus::Logger getLogger();
    log4cplus::Logger getErrorLogger();
    void Debug(std::string text);

    VLogger(const VLogger&) = delete;
    VLogger& operator=(const VLogger&) = delete;

private:
    VLogger();
};
