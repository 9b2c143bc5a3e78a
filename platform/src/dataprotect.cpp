/*
 * Encrypts short texts with AES-256-GCM under a key kept in a file in the caller's key folder.
 * protectText creates that key on first use and returns the marker followed by base64 of nonce,
 * ciphertext and tag, in that order. unprotectText takes the same layout apart and never creates a
 * key. Both go through loadKey, which holds one process-wide mutex, and both feed the marker to
 * the cipher as additional authenticated data.
 */
#include "platform/dataprotect.h"

#include <QByteArray>
#include <cstring>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Serves both as the visible prefix and as authenticated data, so changing it makes values stored
// earlier unreadable.
const char* const kProtectedMarker = "orlane-dp1:";

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
const char kKeyFileName[] = "protect.key";

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// A function-local static is built on first use, so it is ready even for calls made during static
// initialisation.
std::mutex& keyMutex() {
    static std::mutex m;
    return m;
}

// Checks the opened descriptor and not the path, so the file examined is the file read. It must be
// a regular file of this user with exactly 32 bytes; access by group or others is taken away
// before the key is used. key is written only on success.
bool readKeyFile(const QByteArray& path, QByteArray* key) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size == kKeyBytes;
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0600) == 0;
    if (ok) {
        char buf[kKeyBytes];
        ok = ::read(fd, buf, kKeyBytes) == kKeyBytes;
        if (ok)
            *key = QByteArray(buf, kKeyBytes);
    }
    ::close(fd);
    return ok;
}

// The key file is written under a private name and linked into place, so a
// reader in another thread or process never sees a half-written key and two
// first uses agree on one key.
bool loadKey(const QString& keyFolder, QByteArray* key, bool create) {
    std::lock_guard<std::mutex> lock(keyMutex());
    if (create)
        QDir().mkpath(keyFolder);
    const QByteArray path = QFile::encodeName(keyFolder + QLatin1Char('/') + QLatin1String(kKeyFileName));
    if (readKeyFile(path, key))
        return true;
    if (!create || ::access(path.constData(), F_OK) == 0)
        return false;  // present but unusable: never overwrite a key that protects data

    unsigned char fresh[kKeyBytes];
    if (RAND_bytes(fresh, kKeyBytes) != 1)
        return false;
    // The process id keeps processes apart, and the mutex keeps threads of one process from using
    // the name together.
    const QByteArray tmp = path + ".tmp." + QByteArray::number(static_cast<qint64>(::getpid()));
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, fresh, kKeyBytes) == kKeyBytes && ::fsync(fd) == 0;
    ::close(fd);
    // link fails with EEXIST where a rename would replace the file. EEXIST means another process
    // placed its key first, which is accepted here.
    if (written && ::link(tmp.constData(), path.constData()) != 0 && errno != EEXIST) {
        ::unlink(tmp.constData());
        return false;
    }
    ::unlink(tmp.constData());
    // Reads the file back instead of returning fresh, so the loser of that race uses the winner's
    // key.
    return readKeyFile(path, key);
}

}  // namespace

// Looks at the prefix only; whether the value can be opened shows in unprotectText.
bool isProtectedText(const QString& value) {
    return value.startsWith(QLatin1String(kProtectedMarker));
}

// A null string reports failure. Empty input is no failure: it still yields the marker, nonce and
// tag. For "abc" the blob is 12 + 3 + 16 = 31 bytes, or 44 base64 characters after the marker.
QString protectText(const QString& clear, const QString& keyFolder) {
    QByteArray key;
    if (!loadKey(keyFolder, &key, true))
        return QString();
    const QByteArray plain = clear.toUtf8();
    // GCM loses its protection if a nonce repeats under one key, so each call draws a new one.
    // Equal texts therefore give different results.
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1)
        return QString();
    const QByteArray aad(kProtectedMarker);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    QByteArray out(plain.size() + kTagBytes, '\0');
    int len = 0, fin = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The order matters: cipher, nonce length, key and nonce, authenticated data (null output),
    // then the text. The tag exists only after the final step. The len from the authenticated data
    // is overwritten by the next update.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(plain.constData()), plain.size()) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + len + fin) != 1)
        return QString();
    out.resize(len + fin + kTagBytes);
    return QLatin1String(kProtectedMarker) + QString::fromLatin1((nonce + out).toBase64());
}

bool unprotectText(const QString& value, const QString& keyFolder, QString* clear) {
    if (!isProtectedText(value))
        return false;
    const QByteArray blob = QByteArray::fromBase64(value.mid(int(strlen(kProtectedMarker))).toLatin1());
    // 28 bytes is the blob of an empty text; anything shorter would make cipherBytes negative.
    if (blob.size() < kNonceBytes + kTagBytes)
        return false;
    QByteArray key;
    if (!loadKey(keyFolder, &key, false))  // without its key nothing can be opened
        return false;
    const QByteArray aad(kProtectedMarker);
    const int cipherBytes = blob.size() - kNonceBytes - kTagBytes;
    QByteArray tag = blob.right(kTagBytes);
    // The spare byte keeps the buffer non-empty when cipherBytes is 0; the resize below removes
    // it.
    QByteArray plain(cipherBytes + 1, '\0');
    int len = 0, fin = 0;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(blob.constData());
    const auto* c = reinterpret_cast<const unsigned char*>(blob.constData() + kNonceBytes);
    auto* p = reinterpret_cast<unsigned char*>(plain.data());
    // The tag is set before the final step, which compares it. Until that succeeds the decrypted
    // bytes are unverified, so clear is not touched on failure.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k, iv) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), p, &len, c, cipherBytes) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), p + len, &fin) != 1)
        return false;
    plain.resize(len + fin);
    *clear = QString::fromUtf8(plain);
    return true;
}

}  // namespace platform
