#pragma once
// Shared pieces of the updater's tests: packages built on the spot (zip
// archives, hand-made hostile ones), Ed25519 keys and signed manifests, and
// a wait that keeps the event loop turning.

#include "standin_web.h"
#include "temp_home.h"
#include "wait_until.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// Turns the event loop until a condition holds (the tests' one helper).
using testutil::waitUntil;

QString md5Upper(const QByteArray& bytes);

// Writes each (relative path, content) below `root`, folders as needed.
void writeTree(const QString& root, const QMap<QString, QByteArray>& files);
// Every file below `root` (hidden ones included) with its content; links
// show as "-> target".
QMap<QString, QByteArray> readTree(const QString& root);

// A zip of the folder's contents (its own name left out).
QByteArray zipOfFolder(const QString& folder, const QString& scratch);

// A zip written entry by entry as given, with nothing checked: names such
// as "../x" or "/x", and links (type 'l', content = link target).
struct RawEntry {
    std::string name;
    std::string content;
    char type = 'f';  // 'f' file, 'd' folder, 'l' link
    int perm = 0644;  // of a file
};
QByteArray rawZip(const std::vector<RawEntry>& entries, const QString& scratch);

// An Ed25519 key pair, made on the spot or read from a private key's PEM
// file: the public half as Base64 of its 32 raw bytes or as PEM, and
// detached signatures (Base64).
class SigningKey {
public:
    SigningKey();
    explicit SigningKey(const QString& privatePemPath);
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    bool usable() const { return key_ != nullptr; }
    QString publicBase64() const;
    QString publicPem() const;
    QByteArray signBase64(const QByteArray& bytes) const;

private:
    void* key_;
};

// The manifest the updater reads for `package` named `name`.
QByteArray manifestOf(const QString& name, const QString& version, const QByteArray& package);
// Serves `package` at `path` with its manifest and the manifest's signature
// by `key` beside it.
void publishSigned(standin::WebService& web, const std::string& path, const QByteArray& package,
                   const SigningKey& key, const QString& version = "3.0.5.2");

}  // namespace fixture
