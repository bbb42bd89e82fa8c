/*
 * Builds DER-encoded SignedData packages in memory from given content and from certificates and
 * keys read from PEM files. Signed packages go through OpenSSL's CMS functions and the signerless
 * one through its PKCS#7 functions, and both are written to a memory BIO and copied out. OpenSSL
 * objects live in owning handles, so they are also freed when a failed step throws.
 */
#include "PackageSigner.h"

#include <openssl/cms.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "Handles.h"

namespace {

using CmsPtr = Handle<CMS_ContentInfo, CMS_ContentInfo_free>;

FilePtr openPem(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot read " + path);
    return file;
}

// The BIO keeps its buffer, so the bytes are copied to outlive it.
QByteArray bytesOf(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(size));
}

// A SignedData holding the content and no SignerInfo; the PKCS#7 form is
// the same DER, and OpenSSL's CMS side will not write one.
QByteArray unsignedSignedData(const QByteArray& content) {
    // Each type is set before its content, since setting it allocates the inner structure that is
    // then filled.
    Pkcs7Ptr signedData(PKCS7_new());
    Pkcs7Ptr data(PKCS7_new());
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!signedData || !data || !out || PKCS7_set_type(signedData.get(), NID_pkcs7_signed) != 1 ||
        PKCS7_set_type(data.get(), NID_pkcs7_data) != 1 ||
        ASN1_OCTET_STRING_set(data->d.data, reinterpret_cast<const unsigned char*>(content.constData()),
                              content.size()) != 1 ||
        PKCS7_set_content(signedData.get(), data.get()) != 1)
        throw std::runtime_error("cannot build the unsigned test package");
    // PKCS7_set_content keeps the pointer itself, so two owners would free it twice. It is the
    // last condition above: if any step fails, the handle still owns the data.
    data.release();  // owned by signedData now
    if (i2d_PKCS7_bio(out.get(), signedData.get()) != 1)
        throw std::runtime_error("cannot write the unsigned test package");
    return bytesOf(out.get());
}

struct Signer {
    X509Ptr cert;
    EvpPkeyPtr key;
};

Signer signerOf(const fakes::ServerCert& files) {
    // Each file stays open until its PEM block has been read, then closes with its temporary
    // handle.
    Signer signer{X509Ptr(PEM_read_X509(openPem(files.certFile).get(), nullptr, nullptr, nullptr)),
                  EvpPkeyPtr(PEM_read_PrivateKey(openPem(files.keyFile).get(), nullptr, nullptr, nullptr))};
    if (!signer.cert || !signer.key) throw std::runtime_error("cannot read the test signer " + files.certFile);
    return signer;
}

QByteArray derOf(CMS_ContentInfo* cms) {
    BioPtr out(BIO_new(BIO_s_mem()));
    // Also catches a null result of CMS_sign, which signedPackage passes on unchecked.
    if (!cms || i2d_CMS_bio(out.get(), cms) != 1) throw std::runtime_error("cannot sign the test package");
    return bytesOf(out.get());
}

}  // namespace

QByteArray signedPackage(const QByteArray& content, const fakes::ServerCert& signer, Signing signing) {
    if (signing == Signing::NoSigners) return unsignedSignedData(content);
    const Signer s = signerOf(signer);
    // This BIO reads the caller's bytes in place, so content must stay unchanged until signing is
    // done.
    BioPtr in(BIO_new_mem_buf(content.constData(), content.size()));
    // CMS_BINARY keeps the content byte for byte; otherwise line ends would be converted to CR LF
    // and the signature would cover different bytes. A detached signature still covers the content
    // but leaves it out of the package.
    CmsPtr cms(CMS_sign(s.cert.get(), s.key.get(), nullptr, in.get(),
                        CMS_BINARY | (signing == Signing::Detached ? CMS_DETACHED : 0)));
    return derOf(cms.get());
}

QByteArray doublySignedPackage(const QByteArray& content, const fakes::ServerCert& first,
                               const fakes::ServerCert& second) {
    const Signer a = signerOf(first);
    const Signer b = signerOf(second);
    BioPtr in(BIO_new_mem_buf(content.constData(), content.size()));
    // CMS_PARTIAL leaves the structure open, so a second signer can be added before CMS_final
    // reads the content and completes both signatures. The content is therefore not passed here.
    CmsPtr cms(CMS_sign(a.cert.get(), a.key.get(), nullptr, nullptr, CMS_BINARY | CMS_PARTIAL));
    if (!cms || !CMS_add1_signer(cms.get(), b.cert.get(), b.key.get(), nullptr, CMS_BINARY) ||
        CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY) != 1)
        throw std::runtime_error("cannot sign the test package twice");
    return derOf(cms.get());
}
