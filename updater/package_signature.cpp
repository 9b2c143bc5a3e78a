#include "updater/package_signature.h"

#include "app/data/webaddress.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace updater {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

QByteArray strictBase64(const QByteArray& text) {
    QByteArray compact;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact += c;
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

Pkey loadKey(const QString& keyText) {
    const QByteArray text = keyText.trimmed().toLatin1();
    if (text.startsWith("-----BEGIN")) {
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.constData(), text.size()));
        if (!bio) return nullptr;
        Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
        if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
        return key;
    }
    const QByteArray raw = strictBase64(text);
    if (raw.size() != 32) return nullptr;
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.constData()),
                                            static_cast<size_t>(raw.size())));
}

}  // namespace

QString signingKeyText() { return webaddr::updateSigningKey().trimmed(); }

bool verifyPackage(const QString& packagePath, const QByteArray& signatureText, const QString& keyText) {
    const Pkey key = loadKey(keyText);
    if (!key) return false;
    const QByteArray signature = strictBase64(signatureText.trimmed());
    if (signature.size() != 64) return false;
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Ed25519 signs the whole message in one pass; mapping the file keeps
    // a large package out of the heap.
    const qint64 size = file.size();
    static const unsigned char kEmpty = 0;
    const unsigned char* bytes = size > 0 ? file.map(0, size) : &kEmpty;
    if (!bytes) return false;
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                     static_cast<size_t>(signature.size()), bytes, static_cast<size_t>(size)) == 1;
    if (size > 0) file.unmap(const_cast<unsigned char*>(bytes));
    return ok;
}

}  // namespace updater
