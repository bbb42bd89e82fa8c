/*
 * Fetches a URL into an open file within a byte limit, in two transfers. GetsDownloadFile first
 * probes for the announced length and refuses a download that has none or too much. It then runs
 * the real transfer, in which OnWriteToFile stores the data and counts down the room left.
 * progress_callback reports the share done against the probe's length, which is held in the static
 * downloadFileLength, so downloads must run one at a time.
 */
#include "FileDownload.h"

#include <cstdio>
#include <functional>
#include <limits>

#include <unistd.h>

#include "http.h"

double FileDownload::downloadFileLength = -1.0;

namespace {

// The length probe must not hold the certificate refresh (and the server's
// mutex with it) for ever on a silent server.
constexpr long kProbeConnectSeconds = 10;
constexpr long kProbeTotalSeconds = 30;
constexpr long kDownloadConnectSeconds = 10;
constexpr long kDownloadTotalSeconds = 3600;

// Where a download goes, and how many bytes it may still bring.
struct DownloadSink {
    FILE* file;
    curl_off_t room;
};

// A download that outgrows its room fails here, whatever length the server
// announced.
size_t OnWriteToFile(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<DownloadSink*>(target);
    // A count that differs from the block's length makes libcurl stop with a write error; the
    // largest size_t cannot be mistaken for a real length.
    if (!data || !sink || !sink->file) return std::numeric_limits<size_t>::max();
    const size_t length = size * count;
    // With 100 bytes of room, a block of 60 leaves 40; a following block of 50 returns 0 and ends
    // the transfer.
    if (static_cast<curl_off_t>(length) > sink->room) return 0;
    sink->room -= static_cast<curl_off_t>(length);
    const size_t written = std::fwrite(data, 1, length, sink->file);
    std::fflush(sink->file);
    return written;
}

// Reports every byte as taken, so the headers that CURLOPT_HEADER sends here are dropped; without
// it libcurl would write them to standard output.
size_t nousecb(char*, size_t size, size_t count, void*) { return size * count; }

struct DownloadContext {
    CURL* handle;
    std::function<void(double)> progress;
};

CURLcode setProbeOptions(CurlHandle& handle, const std::string& url) {
    CURL* easy = handle.get();
    CURLcode rc = curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_HEADER, 1L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, nousecb);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (rc == CURLE_OK) rc = handle.verifyPeer();
    if (rc == CURLE_OK) rc = handle.setPeerSettings(nullptr, kProbeConnectSeconds, kProbeTotalSeconds);
    return rc;
}

// Signals are no time-out tool in a threaded service, and an error page
// must never be stored as the file.
CURLcode setDownloadOptions(CurlHandle& handle, const std::string& url, DownloadSink& sink, DownloadContext& context) {
    CURL* easy = handle.get();
    CURLcode rc = curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWriteToFile);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    if (rc == CURLE_OK) rc = handle.verifyPeer();
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, FileDownload::progress_callback);
    // libcurl leaves progress calls off by default; without this the callback would not run.
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &context);
    if (rc == CURLE_OK) rc = handle.setPeerSettings(nullptr, kDownloadConnectSeconds, kDownloadTotalSeconds);
    return rc;
}

}  // namespace

int FileDownload::GetsDownloadFile(const std::string& url, FilePtr file, void (*progress)(double),
                                   curl_off_t maxBytes) {
    downloadFileLength = getDownloadFileLength(url);
    CurlHandle handle;
    if (downloadFileLength < 0 || !handle) return CURLE_FAILED_INIT;
    // An announced 1200 bytes against a limit of 1000 stops here, before the body is requested;
    // exactly 1000 goes on.
    if (downloadFileLength > static_cast<double>(maxBytes)) return CURLE_FILESIZE_EXCEEDED;
    DownloadContext context{handle.get(), progress ? std::function<void(double)>(progress) : nullptr};
    DownloadSink sink{file.get(), maxBytes};
    CURLcode rc = setDownloadOptions(handle, url, sink, context);
    if (rc == CURLE_OK) rc = curl_easy_perform(handle.get());
    // A file that does not reach the disk whole is no download.
    const bool flushed = std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0;
    // release() gives up ownership so that the file is closed once and the result of fclose can be
    // checked; file is empty afterwards.
    const bool closed = std::fclose(file.release()) == 0;
    return rc == CURLE_OK && !(flushed && closed) ? CURLE_WRITE_ERROR : rc;
}

double FileDownload::getDownloadFileLength(const std::string& url) {
    CurlHandle handle;
    if (!handle || setProbeOptions(handle, url) != CURLE_OK || curl_easy_perform(handle.get()) != CURLE_OK) return -1.0;
    // libcurl also reports -1 for an unknown length, so the caller sees the same -1.0 as after a
    // failed probe.
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1.0;
    return static_cast<double>(length);
}

int FileDownload::progress_callback(void* context, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t,
                                    curl_off_t) {
    auto* download = static_cast<DownloadContext*>(context);
    curl_off_t speed = 0;
    curl_easy_getinfo(download->handle, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    // 250 bytes of an announced 1000 give 0.25; while the total or the speed is still zero the
    // value is 0.0.
    const double progress =
        downloadTotal != 0 && speed != 0 ? static_cast<double>(downloadNow) / downloadFileLength : 0.0;
    if (download->progress) download->progress(progress);
    // Zero lets the transfer go on; a value such as 1 would make libcurl abort it.
    return 0;
}
