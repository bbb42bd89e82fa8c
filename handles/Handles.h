#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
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
using X509NamePtr = Handle<X509_NAME, X509_NAME_free>;
using X509ReqPtr = Handle<X509_REQ, X509_REQ_free>;
using X509CrlPtr = Handle<X509_CRL, X509_CRL_free>;
using X509RevokedPtr = Handle<X509_REVOKED, X509_REVOKED_free>;
using CmsPtr = Handle<CMS_ContentInfo, CMS_ContentInfo_free>;
using CipherCtxPtr = Handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Asn1IntPtr = Handle<ASN1_INTEGER, ASN1_INTEGER_free>;
using BnPtr = Handle<BIGNUM, BN_free>;
using AkidPtr = Handle<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using OctetPtr = Handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using AiaPtr = Handle<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>;

// A buffer that OpenSSL allocated (i2d output, UTF-8 conversions);
// OPENSSL_free is a macro, so it gets a function object of its own.
struct OsslFree {
    void operator()(void* p) const { OPENSSL_free(p); }
};
using OsslBuf = std::unique_ptr<unsigned char, OsslFree>;
