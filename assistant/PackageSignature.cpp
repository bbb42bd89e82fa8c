#include "PackageSignature.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "Handles.h"

namespace {

// sk_X509_free is a macro: a function to take the address of. Frees the
// stack only, not the certificates it points to.
void freeX509Stack(STACK_OF(X509) * stack) { sk_X509_free(stack); }

using CmsPtr = Handle<CMS_ContentInfo, CMS_ContentInfo_free>;
using X509StackPtr = Handle<STACK_OF(X509), freeX509Stack>;

BioPtr memoryBio(const QByteArray& bytes) { return BioPtr(BIO_new_mem_buf(bytes.constData(), bytes.size())); }

QString lastOpensslError() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}

std::optional<QByteArray> fail(QString* error, const QString& reason) {
    if (error) *error = reason;
    return std::nullopt;
}

}  // namespace

std::optional<QByteArray> verifiedPackage(const QByteArray& signedData, const QByteArray& signerPem, QString* error) {
    BioPtr signerBio = memoryBio(signerPem);
    X509Ptr signer(PEM_read_bio_X509(signerBio.get(), nullptr, nullptr, nullptr));
    if (!signer) return fail(error, QStringLiteral("no expected signer certificate"));

    BioPtr in = memoryBio(signedData);
    CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return fail(error, QStringLiteral("not a CMS SignedData: ") + lastOpensslError());
    if (CMS_is_detached(cms.get())) return fail(error, QStringLiteral("the signed data holds no package"));

    // The expected signer is the whole trust: only it is searched for the
    // signers, and it is pinned rather than chained to a CA.
    X509StackPtr certs(sk_X509_new_null());
    if (!certs || !sk_X509_push(certs.get(), signer.get())) return fail(error, QStringLiteral("out of memory"));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (CMS_verify(cms.get(), certs.get(), nullptr, nullptr, out.get(),
                   CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
        return fail(error, QStringLiteral("signature check failed: ") + lastOpensslError());

    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}

bool isDebianPackage(const QByteArray& package) {
    static const QByteArray archive("!<arch>\n");
    static const QByteArray firstMember("debian-binary");
    // The member's name field: 16 bytes, padded with spaces, "/" ended by GNU ar.
    const QByteArray name = package.mid(archive.size(), 16);
    const QByteArray padding = name.mid(firstMember.size()).trimmed();
    return package.startsWith(archive) && name.size() == 16 && name.startsWith(firstMember) &&
           (padding.isEmpty() || padding == "/");
}
