#include "PackageSigner.h"

#include <openssl/cms.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "Handles.h"

namespace {

using CmsPtr = Handle<CMS_ContentInfo, CMS_ContentInfo_free>;

FilePtr openPem(const std::string& path)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return file;
}

QByteArray bytesOf(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<int>(size));
}

// A SignedData holding the content and no SignerInfo; the PKCS#7 form is
// the same DER, and OpenSSL's CMS side will not write one.
QByteArray unsignedSignedData(const QByteArray& content)
{
    Pkcs7Ptr signedData(PKCS7_new());
    Pkcs7Ptr data(PKCS7_new());
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!signedData || !data || !out || PKCS7_set_type(signedData.get(), NID_pkcs7_signed) != 1 ||
        PKCS7_set_type(data.get(), NID_pkcs7_data) != 1 ||
        ASN1_OCTET_STRING_set(data->d.data, reinterpret_cast<const unsigned char*>(content.constData()),
                              content.size()) != 1 ||
        PKCS7_set_content(signedData.get(), data.get()) != 1)
        throw std::runtime_error("cannot build the unsigned test package");
    data.release();  // owned by signedData now
    if (i2d_PKCS7_bio(out.get(), signedData.get()) != 1)
        throw std::runtime_error("cannot write the unsigned test package");
    return bytesOf(out.get());
}

}  // namespace

QByteArray signedPackage(const QByteArray& content, const fakes::ServerCert& signer, Signing signing)
{
    if (signing == Signing::NoSigners)
        return unsignedSignedData(content);
    X509Ptr cert(PEM_read_X509(openPem(signer.certFile).get(), nullptr, nullptr, nullptr));
    EvpPkeyPtr key(PEM_read_PrivateKey(openPem(signer.keyFile).get(), nullptr, nullptr, nullptr));
    BioPtr in(BIO_new_mem_buf(content.constData(), content.size()));
    CmsPtr cms(CMS_sign(cert.get(), key.get(), nullptr, in.get(),
                        CMS_BINARY | (signing == Signing::Detached ? CMS_DETACHED : 0)));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!cert || !key || !cms || i2d_CMS_bio(out.get(), cms.get()) != 1)
        throw std::runtime_error("cannot sign the test package");
    return bytesOf(out.get());
}
