#pragma once

#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "ByteArray.h"
#include "Handles.h"

// Write callbacks: append size*count bytes to the std::string (OnWriteData)
// or ByteArray (OnWriteByteArray) at `target`. A null pointer answers a
// count libcurl does not expect, which fails the transfer.
size_t OnWriteData(char* data, size_t size, size_t count, void* target);
size_t OnWriteByteArray(char* data, size_t size, size_t count, void* target);
// Verbose trace: one "[TYPE]" line on standard output per text, header or
// data event; TLS data is not printed.
int OnDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* context);

using CurlSlistPtr = Handle<curl_slist, curl_slist_free_all>;

// One easy handle and the lists it points to, freed together (handle
// first). libcurl's global state is set up once, on the first handle, and
// released at process exit, so no transfer ever runs while it is torn down.
class CurlHandle {
public:
    CurlHandle();

    CURL* get() const { return m_easy.get(); }
    explicit operator bool() const { return m_easy != nullptr; }

    // The lines in order; CURLOPT_HTTPHEADER only when there is at least one.
    CURLcode setHeaders(const std::vector<std::string>& lines);
    // Certificate chain and host name checked.
    CURLcode verifyPeer();
    // What applies to every transfer: HTTP and HTTPS only (redirects too),
    // the CA bundle (`caPath`, else the configured one, else libcurl's
    // default), the configured connect-to entries, and the time-outs in
    // seconds held to the configured cap.
    CURLcode setPeerSettings(const char* caPath, long connectSeconds, long totalSeconds);

private:
    CurlSlistPtr m_headers;
    CurlSlistPtr m_connectTo;
    Handle<CURL, curl_easy_cleanup> m_easy;
};

// Blocking HTTP(S) transfers, one fresh easy handle each. Results are
// libcurl's codes: 0 when the transfer completed, whatever the HTTP status.
// Bodies are sent with their length, NUL bytes included; a reply longer
// than the configured bound fails the transfer (CURLE_WRITE_ERROR, or
// CURLE_FILESIZE_EXCEEDED when its announced length is already too long).
class CHttp {
public:
    CHttp();

    // 60 s to connect, 120 s in all; prints the body's length.
    int Posts(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
              std::string& reply, const char* caPath);
    // 8 s to connect, 10 s in all.
    int Gets(const std::string& url, const std::vector<std::string>& headers, std::string& reply, const char* caPath);
    // As Posts and Gets without the TLS options of their own; 8 s and 10 s.
    int Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
             std::string& reply);
    int Get(const std::string& url, const std::vector<std::string>& headers, std::string& reply);
    // Binary body with its explicit length; reply appended to `reply`.
    int Posts(const std::string& url, const std::vector<std::string>& headers, const ByteArray& body, ByteArray& reply,
              const char* caPath);

    bool m_debug;

private:
    struct Transfer;
    struct BoundedReply;
    int Perform(const Transfer& transfer);
    static size_t OnBoundedWrite(char* data, size_t size, size_t count, void* reply);
    static CURLcode Prepare(CurlHandle& handle, const Transfer& transfer, BoundedReply& reply);
    static CURLcode SetBody(CURL* easy, const Transfer& transfer);
};
