// The libcurl entry points the service calls, defined here and forwarded to
// libcurl opened on first use. Linked directly, libcurl brings its TLS,
// LDAP, Kerberos, SSH and compression libraries into every process, about
// 4 MiB resident from start-up, although most runs never reach a peer.
//
// When libcurl cannot be opened, set-up fails (CURLE_FAILED_INIT, no easy
// handle), so each transfer fails as a refused one does; the reason goes to
// standard error and the error log once.
#include <dlfcn.h>

#include <cstdarg>
#include <iostream>
#include <mutex>

#include <curl/curl.h>

#include "ServiceLog.h"

// curl.h wraps these two in type-checking macros; here are the functions.
#undef curl_easy_setopt
#undef curl_easy_getinfo

// curl.h puts an enum before the variable arguments of both, as libcurl's
// own definitions take it; its values all fit an int, so it is passed as one.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace {

// The run-time name of libcurl's ABI, unchanged since version 7.16.
constexpr char kLibcurl[] = "libcurl.so.4";

struct CurlFunctions {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_global_cleanup) global_cleanup = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

    bool complete() const {
        return global_init && global_cleanup && easy_init && easy_cleanup && easy_setopt && easy_perform &&
               easy_getinfo && slist_append && slist_free_all;
    }
};

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

// Opened once and never closed: handles and lists may outlive any caller.
CurlFunctions openLibcurl() {
    CurlFunctions f;
    void* library = ::dlopen(kLibcurl, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        std::cerr << "cannot open " << kLibcurl << ": " << why << std::endl;
        CORVANE_LOG_ERROR("cannot open " << kLibcurl << ": " << why);
        return f;
    }
    resolve(library, "curl_global_init", f.global_init);
    resolve(library, "curl_global_cleanup", f.global_cleanup);
    resolve(library, "curl_easy_init", f.easy_init);
    resolve(library, "curl_easy_cleanup", f.easy_cleanup);
    resolve(library, "curl_easy_setopt", f.easy_setopt);
    resolve(library, "curl_easy_perform", f.easy_perform);
    resolve(library, "curl_easy_getinfo", f.easy_getinfo);
    resolve(library, "curl_slist_append", f.slist_append);
    resolve(library, "curl_slist_free_all", f.slist_free_all);
    if (!f.complete()) {
        std::cerr << kLibcurl << " lacks an entry point the service needs" << std::endl;
        CORVANE_LOG_ERROR(kLibcurl << " lacks an entry point the service needs");
        return CurlFunctions{};
    }
    return f;
}

const CurlFunctions& libcurl() {
    static const CurlFunctions functions = openLibcurl();
    return functions;
}

// The option's argument as libcurl reads it: its type follows from the
// option's number range.
CURLcode setOption(CURL* handle, CURLoption option, va_list args) {
    const auto set = libcurl().easy_setopt;
    if (option < CURLOPTTYPE_OBJECTPOINT) return set(handle, option, va_arg(args, long));
    if (option < CURLOPTTYPE_FUNCTIONPOINT) return set(handle, option, va_arg(args, void*));
    if (option < CURLOPTTYPE_OFF_T) return set(handle, option, va_arg(args, void (*)()));
    if (option < CURLOPTTYPE_BLOB) return set(handle, option, va_arg(args, curl_off_t));
    return set(handle, option, va_arg(args, void*));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const auto init = libcurl().global_init;
    return init ? init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
    if (const auto cleanup = libcurl().global_cleanup) cleanup();
}

CURL* curl_easy_init() {
    const auto init = libcurl().easy_init;
    return init ? init() : nullptr;
}

// The calls below take what only the library gave, so it is open.
void curl_easy_cleanup(CURL* handle) { libcurl().easy_cleanup(handle); }

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    va_list args;
    va_start(args, option);
    const CURLcode rc = setOption(handle, option, args);
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return libcurl().easy_perform(handle); }

// Every information item is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    va_list args;
    va_start(args, info);
    void* target = va_arg(args, void*);
    va_end(args);
    return libcurl().easy_getinfo(handle, info, target);
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    const auto append = libcurl().slist_append;
    return append ? append(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (const auto freeAll = libcurl().slist_free_all) freeAll(list);
}

}  // extern "C"
