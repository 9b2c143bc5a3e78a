#pragma once
// The detached signature of an update package: Ed25519 over the package's
// bytes. The public key is the user setting "update_signing_key" (Base64 of
// the 32 raw key bytes, or a PEM "PUBLIC KEY"); when the setting is present
// every package must carry a valid signature, published beside it at the
// package's address followed by ".sig" as the Base64 of the 64 signature
// bytes.

#include <QByteArray>
#include <QString>

namespace updater {

enum class SignatureCheck {
    NotRequired,  // no key is set
    Valid,
    Invalid,      // missing, malformed, unreadable package, or does not verify
};

// The configured key text; empty when the setting is absent.
QString signingKeyText();

// Verifies `signatureText` (Base64, white space ignored) over the file at
// `packagePath` with the key in `keyText`. An unusable key verifies nothing.
bool verifyPackage(const QString& packagePath, const QByteArray& signatureText, const QString& keyText);

}  // namespace updater
