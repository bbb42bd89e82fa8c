/*
 * Runs single blocking HTTP transfers through libcurl. The public calls differ only in the
 * Transfer they fill in; Perform() opens a fresh handle for it, Prepare() sets the options and
 * stops at the first that fails, and the reply flows through OnBoundedWrite() into the caller's
 * string or byte array. Results are libcurl codes, 0 for success, and no option here makes an HTTP
 * error status a failure.
 */
#include "http.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "Settings.h"

namespace {

// libcurl fails a transfer when a write callback returns a count other than the one it was given.
// Zero would pass for an empty chunk, while no chunk is ever this large.
constexpr size_t kRefuse = std::numeric_limits<size_t>::max();

// libcurl's process-wide state: set up by the first handle, released after
// main returns.
class CurlGlobal {
public:
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

CURL* newEasy() {
    // Initialised once, even when several threads ask for their first handle together, and before
    // any handle exists.
    static const CurlGlobal global;
    return curl_easy_init();
}

long capped(long seconds) {
    const long cap = Settings::current().transferTimeoutCap;
    // A cap of zero or less means no cap. With a cap of 30, a limit of 120 seconds becomes 30 and
    // one of 8 stays 8.
    return cap > 0 ? std::min(seconds, cap) : seconds;
}

// Appends each line to `list`; false when libcurl runs out of memory.
bool appendAll(CurlSlistPtr& list, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        // On failure libcurl leaves the old list intact, and `list` still owns it.
        if (!grown) return false;
        // For a list that is not empty, append returns the same head that `list` already owns.
        // Without letting go first, reset would free the very list it is given.
        list.release();
        list.reset(grown);
    }
    return true;
}

}  // namespace

size_t OnWriteData(char* data, size_t size, size_t count, void* target) {
    if (!data || !target) return kRefuse;
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t OnWriteByteArray(char* data, size_t size, size_t count, void* target) {
    if (!data || !target) return kRefuse;
    *static_cast<ByteArray*>(target) += ByteArray(data, static_cast<int>(size * count));
    return size * count;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void*) {
    static const char* const kPrefixes[] = {"[TEXT]", "[HEADER_IN]", "[HEADER_OUT]", "[DATA_IN]", "[DATA_OUT]"};
    // The prefixes are indexed by libcurl's type numbers, 0 for text up to 4 for outgoing data;
    // the TLS data types above them are left out.
    if (type < CURLINFO_TEXT || type > CURLINFO_DATA_OUT) return 0;
    std::cout << kPrefixes[type];
    std::cout.write(data, static_cast<std::streamsize>(size));
    std::cout << '\n';
    return 0;
}

CurlHandle::CurlHandle() : m_easy(newEasy()) {}

CURLcode CurlHandle::setHeaders(const std::vector<std::string>& lines) {
    if (lines.empty()) return CURLE_OK;
    if (!appendAll(m_headers, lines)) return CURLE_OUT_OF_MEMORY;
    // libcurl keeps the pointer and does not copy the list, so the handle object owns it until the
    // transfer is over.
    return curl_easy_setopt(get(), CURLOPT_HTTPHEADER, m_headers.get());
}

CURLcode CurlHandle::verifyPeer() {
    const CURLcode rc = curl_easy_setopt(get(), CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host; verifying the peer alone checks only its
    // chain.
    return rc == CURLE_OK ? curl_easy_setopt(get(), CURLOPT_SSL_VERIFYHOST, 2L) : rc;
}

CURLcode CurlHandle::setPeerSettings(const char* caPath, long connectSeconds, long totalSeconds) {
    const Settings& settings = Settings::current();
    // A path given by the caller wins over the configured bundle; with neither, libcurl's built-in
    // default stays.
    if (!caPath && !settings.caBundle.empty()) caPath = settings.caBundle.c_str();
    // Clients choose some addresses: nothing but HTTP(S), redirects included,
    // so no "file:" or other scheme ever reaches a local resource.
    CURLcode rc = curl_easy_setopt(get(), CURLOPT_PROTOCOLS_STR, "http,https");
    if (rc == CURLE_OK) rc = curl_easy_setopt(get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (rc == CURLE_OK && caPath) rc = curl_easy_setopt(get(), CURLOPT_CAINFO, caPath);
    if (rc == CURLE_OK && !settings.connectTo.empty()) {
        rc = appendAll(m_connectTo, settings.connectTo) ? curl_easy_setopt(get(), CURLOPT_CONNECT_TO, m_connectTo.get())
                                                        : CURLE_OUT_OF_MEMORY;
    }
    if (rc == CURLE_OK) rc = curl_easy_setopt(get(), CURLOPT_CONNECTTIMEOUT, capped(connectSeconds));
    if (rc == CURLE_OK) rc = curl_easy_setopt(get(), CURLOPT_TIMEOUT, capped(totalSeconds));
    return rc;
}

struct CHttp::Transfer {
    // The references and pointers here own nothing. They stay valid because Perform() returns only
    // after the transfer, while the caller's arguments still live.
    const std::string& url;
    const std::vector<std::string>& headers;
    const char* body;  // null: no POST
    long bodySize;
    curl_write_callback write;
    void* target;
    bool verify;           // TLS options of the wrapper's own
    long announcedLength;  // printed on standard output; -1: nothing
    const char* caPath;
    long connectSeconds;
    long totalSeconds;
};

// A reply handed on to the operation's own write callback while it stays
// within the configured bound; past it the transfer fails, so a peer cannot
// make the service hold an answer of any size.
struct CHttp::BoundedReply {
    curl_write_callback write;
    void* target;
    long long left;
};

size_t CHttp::OnBoundedWrite(char* data, size_t size, size_t count, void* sink) {
    auto* reply = static_cast<BoundedReply*>(sink);
    const size_t bytes = size * count;
    // With 10 bytes left, a chunk of 6 is passed on and leaves 4; a second chunk of 6 is refused
    // whole, though the first is already in the caller's buffer.
    if (bytes > static_cast<unsigned long long>(reply->left)) return kRefuse;
    reply->left -= static_cast<long long>(bytes);
    return reply->write(data, size, count, reply->target);
}

CHttp::CHttp() : m_debug(false) {}

int CHttp::Posts(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                 std::string& reply, const char* caPath) {
    return Perform({url, headers, body.c_str(), static_cast<long>(body.size()), OnWriteData, &reply, true,
                    static_cast<long>(body.size()), caPath, 60, 120});
}

int CHttp::Gets(const std::string& url, const std::vector<std::string>& headers, std::string& reply,
                const char* caPath) {
    return Perform({url, headers, nullptr, -1, OnWriteData, &reply, true, -1, caPath, 8, 10});
}

int CHttp::Post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                std::string& reply) {
    return Perform(
        {url, headers, body.c_str(), static_cast<long>(body.size()), OnWriteData, &reply, false, -1, nullptr, 8, 10});
}

int CHttp::Get(const std::string& url, const std::vector<std::string>& headers, std::string& reply) {
    return Perform({url, headers, nullptr, -1, OnWriteData, &reply, false, -1, nullptr, 8, 10});
}

int CHttp::Posts(const std::string& url, const std::vector<std::string>& headers, const ByteArray& body,
                 ByteArray& reply, const char* caPath) {
    // A null body in Transfer means no POST, so an empty array is replaced by "" and still goes
    // out as a POST of length 0.
    return Perform({url, headers, body.data() ? body.data() : "", body.length(), OnWriteByteArray, &reply, true, -1,
                    caPath, 100000, 10});
}

int CHttp::Perform(const Transfer& t) {
    CurlHandle handle;
    if (!handle) return CURLE_FAILED_INIT;
    if (m_debug) {
        curl_easy_setopt(handle.get(), CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle.get(), CURLOPT_DEBUGFUNCTION, OnDebug);
    }
    // libcurl gets the address of this local, so it must live until curl_easy_perform returns.
    BoundedReply reply{t.write, t.target, Settings::current().maxReplyBytes};
    const CURLcode rc = Prepare(handle, t, reply);
    return rc == CURLE_OK ? curl_easy_perform(handle.get()) : rc;
}

CURLcode CHttp::Prepare(CurlHandle& handle, const Transfer& t, BoundedReply& reply) {
    CURL* easy = handle.get();
    CURLcode rc = curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    if (rc == CURLE_OK) rc = handle.setHeaders(t.headers);
    if (rc == CURLE_OK && t.body) rc = SetBody(easy, t);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_READFUNCTION, nullptr);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBoundedWrite);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    // A reply announced larger than the bound is refused before it is read.
    if (rc == CURLE_OK)
        rc = curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                              static_cast<curl_off_t>(Settings::current().maxReplyBytes));
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with several
    // threads.
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (rc == CURLE_OK && t.verify) rc = handle.verifyPeer();
    if (rc == CURLE_OK) rc = handle.setPeerSettings(t.caPath, t.connectSeconds, t.totalSeconds);
    return rc;
}

CURLcode CHttp::SetBody(CURL* easy, const Transfer& t) {
    // Always with its length: a body is never cut at a NUL byte.
    CURLcode rc = curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, t.bodySize);
    // POSTFIELDS stores only the pointer, so the body must stay unchanged until the transfer ends.
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body);
    if (t.announcedLength >= 0) std::cout << t.announcedLength << '\n';
    return rc;
}
