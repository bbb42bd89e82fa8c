// Certificate requests placed by the key-access library; the service hands
// the texts on in the library's order and answers only whether it worked.
#include <string>

#include "HandlerFrame.h"
#include "Pellix.h"
#include "WebSocketHandler.h"

using namespace handler_frame;

namespace {

using SingleRequest = bool (*)(std::string, std::string, std::string, std::string, std::string, std::string,
                               std::string, std::string, std::string);

// "requestCert" and "personalRequestCert": the same parameters, another
// library call. The seventh text is always empty.
jsonrpc::ValueMap RequestSingle(const std::string& method, SingleRequest request, const jsonrpc::ValueMap& params) {
    // Shared body of the two single requests: `request` is the library function to call and
    // `method` the name the reply carries. Which keys are required is therefore the same for both.
    jsonrpc::ValueMap result = NewResult(method);
    // The required texts are read before the library is called, so a missing or wrongly typed one
    // ends the request before any certificate is asked for.
    const std::string name = RequiredString(params, "name");
    const std::string docId = RequiredString(params, "docId");
    const std::string telephone = RequiredString(params, "telephone");
    const std::string email = RequiredString(params, "e_mail");
    const std::string validity = RequiredString(params, "validity");
    // An absent optional parameter reaches the library as an empty text, so it cannot be told
    // apart there from one that was sent empty.
    const std::string orderId = OptionalString(params, "orderId");
    const std::string platformName = OptionalString(params, "platformName");
    const std::string customerId = OptionalString(params, "customerId");
    // Every argument is a string, so the compiler does not notice two that change places; the
    // empty text must stay between orderId and platformName. On failure the helper reads the
    // library's last error text, so no other library call belongs between the request and the
    // helper.
    PutLibraryOutcome(result, request(name, docId, telephone, email, validity, orderId, "", platformName, customerId));
    return result;
}

}  // namespace

jsonrpc::ValueMap WebSocketHandler::RequestCert(const jsonrpc::ValueMap& params) {
    return RequestSingle("requestCert", ZKDRequestCert, params);
}

jsonrpc::ValueMap WebSocketHandler::PersonalRequestCert(const jsonrpc::ValueMap& params) {
    return RequestSingle("personalRequestCert", ZKDPersonalRequestCert, params);
}

jsonrpc::ValueMap WebSocketHandler::RequestDoubleCert(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("requestDoubleCert");
    const std::string name = RequiredString(params, "name");
    const std::string organizationUnit = OptionalString(params, "organizationUnit");
    const std::string docId = RequiredString(params, "docId");
    // Required here, while the single requests also accept a call without orderId. The one
    // optional text of this method is organizationUnit.
    const std::string orderId = RequiredString(params, "orderId");
    PutLibraryOutcome(result, ZKDRequestDoubleCert(name, organizationUnit, docId, orderId));
    return result;
}

jsonrpc::ValueMap WebSocketHandler::RequestCertOnGW(const jsonrpc::ValueMap& params) {
    jsonrpc::ValueMap result = NewResult("requestCertOnGW");
    std::string name = RequiredString(params, "name");
    std::string docId = RequiredString(params, "docId");
    std::string tenantType = RequiredString(params, "tenantType");
    std::string customerId = RequiredString(params, "customerId");
    std::string caType = RequiredString(params, "caType");
    std::string validity = RequiredString(params, "validity");
    std::string orderId = RequiredString(params, "orderId");
    std::string contact = RequiredString(params, "contact");
    std::string doriOrderCertId = RequiredString(params, "doriOrderCertId");
    const std::string certAlg = RequiredString(params, "certAlg");
    // An absent source goes out as an empty text. It is read after certAlg but passed before it,
    // as the tenth of eleven arguments.
    std::string source = OptionalString(params, "source");
    PutLibraryOutcome(result, ZKDRequestCertOnGW(name, docId, tenantType, customerId, caType, validity, orderId,
                                                 contact, doriOrderCertId, source, certAlg));
    return result;
}
