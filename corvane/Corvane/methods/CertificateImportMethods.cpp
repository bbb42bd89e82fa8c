// Certificates written onto the token by the key-access library: those of
// an order, which the library obtains itself, and those handed in by the
// page. The service does not look into them.
#include <string>

#include "HandlerFrame.h"
#include "Pellix.h"
#include "WebSocketHandler.h"

using namespace handler_frame;

// No order or seal id is read from the page here; ImportCertWithArg makes the same library call
// with both. What the library returns goes straight to PutLibraryOutcome.
jsonrpc::ValueMap WebSocketHandler::ImportCert() {
    jsonrpc::ValueMap result = NewResult("importCert");
    PutLibraryOutcome(result, ZKDImportCertFromJava("", ""));
    return result;
}

// Both ids are read first, so the library is called only once the two are in hand.
jsonrpc::ValueMap WebSocketHandler::ImportCertWithArg(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importCertWithArg");
    const std::string orderId = RequiredString(params, "orderId");
    const std::string sealId = RequiredString(params, "sealId");
    PutLibraryOutcome(result, ZKDImportCertFromJava(orderId, sealId));
    return result;
}

// Takes no parameters, and no certificate passes through here: only the library's return value
// reaches the answer.
jsonrpc::ValueMap WebSocketHandler::ImportDoubleCert() {
    jsonrpc::ValueMap result = NewResult("importDoubleCert");
    PutLibraryOutcome(result, ZKDImportDoubleCert());
    return result;
}

// A failed gateway import may have written seal images: they all go before
// the failure is answered with the library's last text.
jsonrpc::ValueMap WebSocketHandler::ImportCertOnGW(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importCertOnGW");
    const std::string orderId = RequiredString(params, "orderId");
    std::string contact = RequiredString(params, "contact");
    std::string doriOrderCertId = RequiredString(params, "doriOrderCertId");
    const std::string certAlg = RequiredString(params, "certAlg");
    // The one parameter here read as optional; it is handed on without a check.
    std::string source = OptionalString(params, "source");
    // The order differs from the reading order above: source comes before certAlg. As all five are
    // strings, a swapped pair would still compile.
    const bool ok = ZKDImportCertOnGW(orderId, contact, doriOrderCertId, source, certAlg);
    // The outcome is kept in ok, so the cleanup cannot change whether the import counts as done.
    if (!ok) ZKDDeleteAllImg();
    PutLibraryOutcome(result, ok);
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ImportRSACert(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importRSACert");
    const std::string data = RequiredString(params, "data");
    std::string pin = RequiredString(params, "pin");
    const std::string doriCntName = RequiredString(params, "doriCntName");
    // The step gets the result as well as the PIN: when it returns false, the result goes back as
    // it stands and the library import is not called.
    if (!CurrentTokenPinStep(params, pin, result)) return result;
    PutLibraryOutcome(result, ZKDImportCertFromWEB(data, doriCntName));
    return result;
}

// Follows the path of ImportRSACert, with two certificates and encPrivate in place of the single
// data text. The PIN step runs only after the parameters named here have been read, and the import
// only after that step succeeds.
jsonrpc::ValueMap WebSocketHandler::ImportRSADoubleCert(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importRSADoubleCert");
    const std::string pubCert = RequiredString(params, "pubCert");
    const std::string encCert = RequiredString(params, "encCert");
    const std::string encPrivate = RequiredString(params, "encPrivate");
    std::string pin = RequiredString(params, "pin");
    const std::string doriCntName = RequiredString(params, "doriCntName");
    if (!CurrentTokenPinStep(params, pin, result)) return result;
    PutLibraryOutcome(result, ZKDImportDoubleCertFromWEB(pubCert, encCert, encPrivate, doriCntName));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ImportRSADoubleCertOnPrivate(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importRSADoubleCertOnPrivate");
    const std::string pubCert = RequiredString(params, "pubCert");
    const std::string encCert = RequiredString(params, "encCert");
    const std::string caType = RequiredString(params, "caType");
    // The flag is true only for the exact text "cwca"; the comparison is case-sensitive, so "CWCA"
    // gives false. The caType itself also goes on to the library.
    ProtectedKey key = ReadProtectedKey(params, caType == "cwca");
    // The three parts of the key are passed one by one between the certificates and caType, in the
    // order the library call expects.
    PutLibraryOutcome(result, ZKDImportRSADoubleCertOnPrivate(pubCert, encCert, key.encKey, key.encEncPri,
                                                              key.encSessionKey, caType));
    return result;
}

// Uses the same library call as ImportRSACert, but reads no doriCntName from the page. The PIN
// step guards it in the same way.
jsonrpc::ValueMap WebSocketHandler::ImportSM2Cert(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importSM2Cert");
    const std::string data = RequiredString(params, "data");
    std::string pin = RequiredString(params, "pin");
    if (!CurrentTokenPinStep(params, pin, result)) return result;
    PutLibraryOutcome(result, ZKDImportCertFromWEB(data, ""));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::ImportSM2DoubleCert(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("importSM2DoubleCert");
    std::string sigCertData = RequiredString(params, "sigCertData");
    std::string encCertData = RequiredString(params, "encCertData");
    std::string envelopData = RequiredString(params, "envelopData");
    std::string pin = RequiredString(params, "pin");
    if (!CurrentTokenPinStep(params, pin, result)) return result;
    // Unlike the other imports, this one chooses the answer itself: success goes through
    // PutTableSuccess instead of PutLibraryOutcome, and failure through PutLibraryFailure.
    if (ZKDImportSM2DoubleCert(sigCertData, encCertData, envelopData))
        PutTableSuccess(result);
    else
        PutLibraryFailure(result);
    return result;
}
