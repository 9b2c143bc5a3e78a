/*
 * Decides whether a downloaded package may be installed, using a manifest signed with an Ed25519
 * key. checkPackage stops at the first refusal: no key, no manifest or signature, a signature that
 * does not fit the manifest's bytes, another file name or hash, a version that is not newer. The
 * manifest is parsed only once its signature has verified, so nothing it says counts before that.
 * Helpers report failure as false, empty or null, which their callers turn into a refusal.
 */
#include "updater/package_signature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace updater {
namespace {

QString g_releaseKey;

// Deleters for unique_ptr, so that each early return below frees the OpenSSL objects it holds.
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

// White space goes first because the strict decoder would abort on it; line-wrapped Base64
// therefore still decodes. An error and an empty text both give an empty array, so callers test
// the length.
QByteArray strictBase64(const QByteArray& text) {
    QByteArray compact;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') compact += c;
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// Takes ownership: a key of another type is freed here and the caller gets null.
Pkey ed25519Only(Pkey key) {
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
    return key;
}

Pkey loadKey(const QString& keyText) {
    const QByteArray text = keyText.trimmed().toLatin1();
    if (text.startsWith("-----BEGIN")) {
        // The BIO reads the buffer of `text` without copying it, so `text` has to outlive it;
        // declared earlier, it does.
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.constData(), text.size()));
        if (!bio) return nullptr;
        return ed25519Only(Pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr)));
    }
    const QByteArray raw = strictBase64(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    // The length tells the two forms apart: a raw Ed25519 key has 32 bytes, its DER form 44.
    if (raw.size() == 32)
        return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes, static_cast<size_t>(raw.size())));
    if (raw.isEmpty()) return nullptr;
    const unsigned char* p = bytes;
    Pkey key(d2i_PUBKEY(nullptr, &p, raw.size()));
    // The whole text is the key: nothing may follow it.
    if (p != bytes + raw.size()) return nullptr;
    return ed25519Only(std::move(key));
}

// Up to six dotted parts of at most five digits, missing parts 0.
bool versionParts(const QString& text, QList<int>& parts) {
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.isEmpty() || pieces.size() > 6) return false;
    parts.clear();
    for (const QString& piece : pieces) {
        // Five digits at most (99999) keep toInt in range. An empty piece, as in "3..5" or an
        // empty text, is refused.
        if (piece.isEmpty() || piece.size() > 5) return false;
        for (QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        parts << piece.toInt();
    }
    while (parts.size() < 6) parts << 0;
    return true;
}

struct Manifest {
    QString name, version;
    QByteArray sha256;
};

// Exactly the three lines, in their order, each ended by "\n".
bool parseManifest(const QByteArray& text, Manifest& out) {
    if (!text.endsWith('\n')) return false;
    // A blank fourth line makes the count wrong, and with "\r\n" endings the "\r" stays in the
    // values, where the version check fails.
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    static const char* const kKeys[] = {"name=", "version=", "sha256="};
    if (lines.size() != 3) return false;
    QByteArray values[3];
    for (int i = 0; i < 3; ++i) {
        if (!lines[i].startsWith(kKeys[i])) return false;
        values[i] = lines[i].mid(static_cast<int>(qstrlen(kKeys[i])));
    }
    out.name = QString::fromUtf8(values[0]);
    out.version = QString::fromLatin1(values[1]);
    out.sha256 = values[2];
    QList<int> parts;
    if (out.name.isEmpty() || !versionParts(out.version, parts) || out.sha256.size() != 64) return false;
    for (char c : out.sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Lower-case digits, as parseManifest demands of the manifest. A read error gives an empty result,
// which cannot equal the 64 digits required there.
QByteArray fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return QByteArray();
    return hash.result().toHex();
}

}  // namespace

void setReleaseKey(const QString& key) { g_releaseKey = key.trimmed(); }
QString releaseKey() { return g_releaseKey; }

bool verifySignature(const QByteArray& message, const QByteArray& signatureText, const QString& keyText) {
    const Pkey key = loadKey(keyText);
    if (!key) return false;
    const QByteArray signature = strictBase64(signatureText.trimmed());
    if (signature.size() != 64) return false;
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
    // call. Errors can come back as negative values, hence the comparison with 1.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

bool isNewerVersion(const QString& candidate, const QString& running) {
    QList<int> a, b;
    return versionParts(candidate, a) && versionParts(running, b) && a > b;
}

Verdict checkPackage(const QString& packagePath, const QByteArray& manifest, const QByteArray& signatureText,
                     const QString& keyText, const QString& runningVersion) {
    Verdict v;
    if (keyText.trimmed().isEmpty()) {
        v.reason = Refusal::NoKey;
    } else if (manifest.isEmpty() || signatureText.trimmed().isEmpty()) {
        v.reason = Refusal::NoManifest;
    } else if (!verifySignature(manifest, signatureText, keyText)) {
        v.reason = Refusal::BadSignature;
    } else {
        Manifest m;
        if (!parseManifest(manifest, m) || m.name != QFileInfo(packagePath).fileName() ||
            fileSha256(packagePath) != m.sha256) {
            v.reason = Refusal::OtherPackage;
        } else {
            // Set before the comparison because refusalText quotes it for NotNewer. A malformed
            // running version also ends as NotNewer.
            v.version = m.version;
            if (!isNewerVersion(m.version, runningVersion)) v.reason = Refusal::NotNewer;
        }
    }
    return v;
}

QString refusalText(const Verdict& verdict, const QString& runningVersion) {
    switch (verdict.reason) {
    case Refusal::None:
        return QString();
    case Refusal::NoKey:
        return QStringLiteral("本程序没有内置发布公钥，无法验证更新包，不安装更新");
    case Refusal::NoManifest:
        return QStringLiteral("更新包没有签名清单，不安装");
    case Refusal::BadSignature:
        return QStringLiteral("更新包的签名验证失败，不安装");
    case Refusal::OtherPackage:
        return QStringLiteral("更新包与签名清单不符，不安装");
    case Refusal::NotNewer:
        return QStringLiteral("更新包的版本%1不比当前版本%2新，不安装").arg(verdict.version, runningVersion);
    }
    return QString();
}

}  // namespace updater
