// The TLS endpoint's context for each connection, its certificate file and
// the background refresh of a certificate that is missing or out of date.
#include <chrono>
#include <exception>
#include <iostream>

#include <openssl/ssl.h>

#include "ExitGate.h"
#include "HttpClient.h"
#include "Pellix.h"
#include "ServiceLog.h"
#include "Settings.h"
#include "WebSocketServer.h"
#include "utils.h"

namespace {

// TLS 1.2 only with forward secrecy and an AEAD cipher; TLS 1.3 offers
// nothing else anyway.
constexpr char kCipherList[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// A running refresh and one waiting behind it cover every connection that
// finds the certificate stale in the meantime.
constexpr int kMaxTlsCertRefreshes = 2;

std::string tls_certificate_path() {
    return getCurrentDir() + "TLSCertificates/" + Settings::current().tlsDomain + ".crt";
}

asio::const_buffer buffer_of(const ByteArray& bytes) {
    return asio::buffer(bytes.data(), static_cast<size_t>(bytes.length()));
}

// Refreshes run through it; exit closes it without waiting for a download.
ExitGate& refresh_gate() {
    static ExitGate& gate = ExitGate::Make();
    return gate;
}

}  // namespace

WebSocketServer::TlsContextPtr WebSocketServer::on_tls_init(tls_mode, websocketpp::connection_hdl hdl) {
    CORVANE_TRACE_SCOPE("========== on_tls_init() ==========");
    const void* connection = hdl.lock().get();
    CORVANE_LOG_DEBUG("========== on_tls_init called with hdl:" << connection);
    std::cout << "on_tls_init called with hdl: " << connection << std::endl;

    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::sslv23);
    try {
        context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3 | asio::ssl::context::single_dh_use);
        SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
        ByteArray certificate;
        {
            std::lock_guard<std::mutex> lock(m_certificate_lock);
            certificate = m_tls_certificate;
        }
        if (!checkCertIndate(certificate, nullptr, true)) start_tls_cert_refresh_unless_one_waits();

        // Only the first certificate of the file is presented; without one
        // the handshake fails until a refresh has brought a new file.
        asio::error_code ignored;
        context->use_certificate(buffer_of(certificate), asio::ssl::context::pem, ignored);
        const std::string& key = Settings::current().tlsKeyPem;
        context->use_rsa_private_key(asio::buffer(key), asio::ssl::context::pem);
        context->set_verify_mode(asio::ssl::verify_none);
        if (SSL_CTX_set_cipher_list(context->native_handle(), kCipherList) != 1) {
            ZKDWriteLog("Error setting cipher list");
            CORVANE_PRINT_ERROR("Error setting cipher list");
        }
    } catch (const std::exception& e) {
        CORVANE_PRINT_ERROR("Exception: " << e.what());
    }
    return context;
}

// Starts a refresh unless one is already waiting behind the running one.
void WebSocketServer::start_tls_cert_refresh_unless_one_waits() {
    if (m_tls_cert_refreshes.fetch_add(1) >= kMaxTlsCertRefreshes) {
        --m_tls_cert_refreshes;
        CORVANE_LOG_DEBUG("========== TLS certificate out of date: a refresh is already waiting ==========");
        return;
    }
    CORVANE_LOG_DEBUG("========== TLS certificate out of date: refresh started ==========");
    try {
        refresh_gate().Start([this] { tls_cert_refresh_thread(this); });
    } catch (...) {
        --m_tls_cert_refreshes;
        throw;
    }
}

bool WebSocketServer::stop_tls_cert_refreshes() { return refresh_gate().Close(std::chrono::milliseconds(0)); }

// The downloaded file is read a second after the download, without holding
// up the next download or the exit meanwhile.
void WebSocketServer::tls_cert_refresh_thread(WebSocketServer* server) {
    ExitGate& gate = refresh_gate();
    bool downloaded = false;
    gate.Pass([&] { downloaded = server->download_tls_cert_alone(); });
    if (downloaded) gate.Rest(std::chrono::seconds(1));
    gate.Pass([&] { server->end_tls_cert_refresh(downloaded); });
}

bool WebSocketServer::download_tls_cert_alone() {
    try {
        std::lock_guard<std::mutex> lock(m_cert_mutex);
        return download_tls_cert();
    } catch (const std::exception& e) {
        CORVANE_PRINT_ERROR("Exception: " << e.what());
        return false;
    }
}

// The file is replaced whole by a download (renamed into place), so it may
// be read while the next download runs.
void WebSocketServer::end_tls_cert_refresh(bool downloaded) {
    try {
        if (downloaded) restart();
    } catch (const std::exception& e) {
        CORVANE_PRINT_ERROR("Exception: " << e.what());
    }
    --m_tls_cert_refreshes;
}

void WebSocketServer::update_tls_certificate() {
    CORVANE_TRACE_SCOPE("========== update_tls_certificate() ==========");
    ByteArray certificate;
    readFile(tls_certificate_path(), certificate);
    {
        std::lock_guard<std::mutex> lock(m_certificate_lock);
        m_tls_certificate = certificate;
    }
    if (certificate.IsEmpty()) {
        std::cout << "========== 读取本地TLS证书失败 ==========" << std::endl;
        CORVANE_LOG_ERROR("========== 读取本地TLS证书失败 ==========");
    }
}

bool WebSocketServer::download_tls_cert() {
    CORVANE_TRACE_SCOPE("========== download_tls_cert() ==========");
    if (CHttpClient::GetTLSCert().ErrorCode() != 0) {
        std::cout << "========== 更新TLS证书失败 ==========" << std::endl;
        CORVANE_LOG_DEBUG("========== 更新TLS证书失败 ==========");
        return false;
    }
    return true;
}

void WebSocketServer::restart() { update_tls_certificate(); }
