#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <curl/curl.h>
#include <rapidjson/reader.h>

#include "CResult.h"

// What is being signed together with the platform.
enum DocumentType { DOCUMENT_PDF = 0, DOCUMENT_OFD = 1, DOCUMENT_PDF_AND_OFD = 2 };

// Picks the members the service needs out of a signing-platform reply,
// whatever their nesting, without building a document. A reply without an
// unsigned "code" keeps the starting code, which reads as a failure.
struct MyHandler {
    static constexpr uint32_t kNoCode = 0xFFFFFFFFu;

    std::string m_currentKey;
    std::string m_message;
    std::string m_digest;
    std::string m_key;
    std::string m_keys;
    uint32_t m_code = kNoCode;
    uint32_t m_index = 0;
    bool m_flag = false;

    bool Null() { return true; }
    bool Bool(bool b);
    bool Int(int) { return true; }
    bool Uint(unsigned u);
    bool Int64(int64_t) { return true; }
    bool Uint64(uint64_t) { return true; }
    bool Double(double) { return true; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
    bool String(const char* str, rapidjson::SizeType length, bool copy);
    bool StartObject() { return true; }
    bool Key(const char* str, rapidjson::SizeType length, bool copy);
    bool EndObject(rapidjson::SizeType) { return true; }
    bool StartArray() { return true; }
    bool EndArray(rapidjson::SizeType) { return true; }
};

// The members a signing-platform reply holds; a reply that does not parse
// keeps what was read before the fault.
MyHandler readPlatformReply(const std::string& reply);

// The service's exchanges with the cloud: the signing platform, its gateway,
// the download server and the local USB-sharing agent. Host names, the TLS
// domain, the request-token salt and the agent's address come from the
// settings.
class CHttpClient {
public:
    CHttpClient() = delete;

    // Last label of the gateway's host name; replaced by "setURL".
    static std::string m_url;
    // "UKEYTOKEN:" and sha1(md5(body) + salt), in lowercase hexadecimal.
    static std::string MakeDoriToken(const std::string& body);

    // Signing platform; `service` is its base address.
    static CResult RequestDigest(std::string signBean, std::string doriNo, std::string base64CertData,
                                 const std::string& service, std::string& digest, std::string& key, std::string& keys,
                                 int& index, DocumentType type);
    static CResult ResponseSign(const std::string& base64SignedData, std::string& key, std::string& keys,
                                const std::string& service, std::string& digest, bool& flag, int& index);
    static CResult RequestDigestToIdentification(std::string signBean, std::string doriNo, std::string base64CertData,
                                                 const std::string& service, std::string& digest, std::string& key,
                                                 std::string& keys, int& index);
    static CResult ResponseSignToIdentification(const std::string& base64SignedData, std::string& key,
                                                std::string& keys, const std::string& service, std::string& digest,
                                                bool& flag, int& index);
    static CResult ResponseToFormVerify(const std::string& data, const std::string& sealId, const std::string& doriNo,
                                        const std::string& service, const std::string& userId);

    // Gateway: true only when it approves unlock task `value` for the token.
    static bool IsAuthorized(const std::string& doriNo, const std::string& value);

    // Local USB-sharing agent.
    static CResult ConnectDori(const std::string& usbserver_ip, const std::string& usbserver_port,
                               const std::string& usb_server_password, const std::string& usbweb_port,
                               const std::string& usb_port_number, const std::string& usb_port_password,
                               const std::string& usb_port_connected);
    static CResult HotplugDori(const std::string& usbserver_ip, const std::string& usbweb_port,
                               const std::string& usb_port_number, const std::string& power);

    // Downloads the TLS endpoint's certificate into its file; the stored one
    // is replaced only by a complete download of at most 64 KiB that holds a
    // certificate for the TLS domain, valid now, of the endpoint's key.
    static CResult GetTLSCert();
};
