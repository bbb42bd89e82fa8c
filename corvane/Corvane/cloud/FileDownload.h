#pragma once

#include <string>

#include <curl/curl.h>

#include "Handles.h"

// Downloads into a file of the caller's, at most as many bytes as it allows.
// Apart from HttpClient.h, which the libraries above cloud include: they see
// no handle types.
class FileDownload {
public:
    FileDownload() = delete;

    // Length announced for the download in progress; -1.0 when none.
    static double downloadFileLength;

    // Downloads `url` into `file` (closed on return), at most `maxBytes`;
    // 2 when the server announces no length, 63 when it announces more than
    // that. libcurl's code, 0 on success.
    static int GetsDownloadFile(const std::string& url, FilePtr file, void (*progress)(double), curl_off_t maxBytes);
    static double getDownloadFileLength(const std::string& url);
    static int progress_callback(void* context, curl_off_t downloadTotal, curl_off_t downloadNow,
                                 curl_off_t uploadTotal, curl_off_t uploadNow);
};
