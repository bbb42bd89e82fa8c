/*
 * Gives C library handles unique_ptr ownership. The release function is part of the type, so the
 * deleter holds no data and no handle can be paired with the wrong call at run time.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// Owning pointers for the handles of C libraries, each released with its
// library's own call.
template <auto Release>
struct ReleaseWith {
    template <class T>
    void operator()(T* handle) const {
        // The result is dropped, so code that must know whether fclose succeeded has to release
        // the pointer and close it itself.
        Release(handle);
    }
};
template <class T, auto Release>
using Handle = std::unique_ptr<T, ReleaseWith<Release>>;

using FilePtr = Handle<FILE, ::fclose>;
using PipePtr = Handle<FILE, ::pclose>;
using MallocPtr = Handle<char, ::free>;

using BioPtr = Handle<BIO, BIO_free_all>;
using EvpPkeyPtr = Handle<EVP_PKEY, EVP_PKEY_free>;
using EvpPkeyCtxPtr = Handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EvpMdCtxPtr = Handle<EVP_MD_CTX, EVP_MD_CTX_free>;
using X509Ptr = Handle<X509, X509_free>;
using X509ExtensionPtr = Handle<X509_EXTENSION, X509_EXTENSION_free>;
using Asn1TimePtr = Handle<ASN1_TIME, ASN1_TIME_free>;
using Pkcs7Ptr = Handle<PKCS7, PKCS7_free>;
