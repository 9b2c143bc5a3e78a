/*
 * Builds the packages the updater's tests serve and reads back what an update left on disk. The
 * usual path runs from writeTree() through zipOfFolder() to publishSigned(), which derives the
 * manifest and its signature from the same bytes that it serves. rawZip() writes archives through
 * libarchive instead, for entries that can't come from a folder. Both zip builders use a fixed
 * file name in the scratch folder and return the bytes, so a later call may overwrite the file
 * without harm to earlier results.
 */
#include "updater_fixture.h"

#include "zlibwrap/zlibwrap.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace fixture {

QString md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

void writeTree(const QString& root, const QMap<QString, QByteArray>& files) {
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = root + "/" + it.key();
        // Opening a file for writing does not create its folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(it.value());
    }
}

QMap<QString, QByteArray> readTree(const QString& root) {
    QMap<QString, QByteArray> out;
    // The iterator lists links but does not enter them, as FollowSymlinks is not set. QDir::System
    // is needed to see links whose target is missing.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(root).relativeFilePath(path);
        // Has to come before isDir(), which looks through a link and would show a link to a folder
        // as a plain folder.
        if (info.isSymLink()) {
            out[rel] = "-> " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            // The trailing slash keeps an empty folder "lib/" apart from an empty file "lib".
            out[rel + "/"] = QByteArray();
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            out[rel] = f.readAll();
        }
    }
    return out;
}

QByteArray zipOfFolder(const QString& folder, const QString& scratch) {
    const QString archive = scratch + "/built.zip";
    // Removes the archive of the call before, so that it can't be mixed into this one or read in
    // its place.
    QFile::remove(archive);
    if (!ZipCompress(folder.toStdU16String().c_str(), archive.toStdU16String().c_str(), 0)) return {};
    QFile f(archive);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QByteArray rawZip(const std::vector<RawEntry>& entries, const QString& scratch) {
    const QByteArray path = QFile::encodeName(scratch + "/raw.zip");
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, path.constData());
    for (const RawEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        if (e.type == 'd') {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
        } else if (e.type == 'l') {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.content.c_str());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, static_cast<mode_t>(e.perm));
            // libarchive needs the size before the header is written. A link has no data; its
            // target is part of the entry.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        }
        archive_write_header(a, entry);
        if (e.type == 'f') archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, so the file is complete only after this and must
    // not be read earlier.
    archive_write_close(a);
    archive_write_free(a);
    QFile f(QFile::decodeName(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

SigningKey::SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

// If the file can't be opened or holds no readable key, key_ stays null. The constructor reports
// nothing; callers ask usable().
SigningKey::SigningKey(const QString& privatePemPath) : key_(nullptr) {
    QFile f(privatePemPath);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray pem = f.readAll();
    // The BIO reads from `pem` without copying it, so `pem` has to live until the BIO is freed.
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    key_ = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
}
// EVP_PKEY_free() accepts null, so an unusable key needs no special case.
SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

QString SigningKey::publicBase64() const {
    unsigned char raw[32];
    // Goes in as the size of the buffer and comes back as the number of bytes written. For Ed25519
    // that is 32, which gives 44 Base64 characters.
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &len);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(len)).toBase64());
}

QString SigningKey::publicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(key_));
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the text is copied into the string before the
    // BIO is freed.
    const long n = BIO_get_mem_data(bio, &data);
    const QString pem = QString::fromLatin1(data, static_cast<int>(n));
    BIO_free(bio);
    return pem;
}

QByteArray SigningKey::signBase64(const QByteArray& bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    // No digest is named because Ed25519 does its own hashing. For the same reason the bytes are
    // signed in one call and not fed in pieces.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.constData()),
                   static_cast<size_t>(bytes.size()));
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<const char*>(sig), static_cast<int>(len)).toBase64();
}

QByteArray manifestOf(const QString& name, const QString& version, const QByteArray& package) {
    return "name=" + name.toUtf8() + "\nversion=" + version.toLatin1() + "\nsha256=" +
           QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + "\n";
}

void publishSigned(standin::WebService& web, const std::string& path, const QByteArray& package,
                   const SigningKey& key, const QString& version) {
    // The part after the last slash: "/download1/inc.zip" gives "inc.zip". The same package
    // therefore has the same manifest at either address.
    const QString name = QString::fromStdString(path.substr(path.rfind('/') + 1));
    const QByteArray manifest = manifestOf(name, version, package);
    web.script(path, standin::WebReply::package(package.toStdString()));
    web.script(path + ".manifest", standin::WebReply::package(manifest.toStdString()));
    // Only the manifest is signed. It vouches for the package through the SHA-256 inside it.
    web.script(path + ".manifest.sig", standin::WebReply::package(key.signBase64(manifest).toStdString()));
}

}  // namespace fixture
