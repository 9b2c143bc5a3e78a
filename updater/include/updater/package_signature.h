#pragma once
// An update package is trusted through a small signed manifest published
// beside it: at the package's address followed by ".manifest", three lines,
// each ended by "\n",
//   name=<the package's file name, the last segment of its address>
//   version=<the release it brings, dotted decimal: 3.0.5.2>
//   sha256=<the package's SHA-256, 64 lower-case hexadecimal digits>
// and at the address followed by ".manifest.sig" the Ed25519 signature of
// the manifest's exact bytes, as Base64. The key that verifies it is the
// release key the program was built with (ORLANE_RELEASE_KEY at configure
// time); a build without one installs no update. scripts/sign-update.sh
// writes both files.

#include <QByteArray>
#include <QString>

namespace updater {

enum class Refusal {
    None,
    NoKey,         // this build has no release key
    NoManifest,    // the manifest or its signature could not be fetched
    BadSignature,  // the signature does not verify with the release key
    OtherPackage,  // the manifest names another file or digest, or is malformed
    NotNewer,      // the manifest's version is not newer than the running one
};

struct Verdict {
    Refusal reason = Refusal::None;
    QString version;  // the manifest's, once its signature verified
};

// The release key: Base64 of the public key's DER form (the body of its PEM
// file) or of its 32 raw bytes. The program sets the one it was built with;
// empty means none.
void setReleaseKey(const QString& key);
QString releaseKey();

// Verifies `signatureText` (Base64, white space ignored) over `message`
// with `keyText` (as setReleaseKey takes it, or a PEM "PUBLIC KEY"). An
// unusable key verifies nothing.
bool verifySignature(const QByteArray& message, const QByteArray& signatureText, const QString& keyText);

// Dotted decimal versions of one to six parts; false when either is not one.
bool isNewerVersion(const QString& candidate, const QString& running);

// The whole check of a downloaded package against its manifest.
Verdict checkPackage(const QString& packagePath, const QByteArray& manifest, const QByteArray& signatureText,
                     const QString& keyText, const QString& runningVersion);

// What the updater's window and log say for a refusal (empty for None).
QString refusalText(const Verdict& verdict, const QString& runningVersion);

}  // namespace updater
