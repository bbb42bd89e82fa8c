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

}  // namespace

QByteArray signedPackage(const QByteArray& content, const fakes::ServerCert& signer, bool detached)
{
    X509Ptr cert(PEM_read_X509(openPem(signer.certFile).get(), nullptr, nullptr, nullptr));
    EvpPkeyPtr key(PEM_read_PrivateKey(openPem(signer.keyFile).get(), nullptr, nullptr, nullptr));
    BioPtr in(BIO_new_mem_buf(content.constData(), content.size()));
    CmsPtr cms(CMS_sign(cert.get(), key.get(), nullptr, in.get(), CMS_BINARY | (detached ? CMS_DETACHED : 0)));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!cert || !key || !cms || i2d_CMS_bio(out.get(), cms.get()) != 1)
        throw std::runtime_error("cannot sign the test package");
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}
