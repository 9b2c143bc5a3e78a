#pragma once

#include <QString>

namespace platform {

// Protection of small secrets at rest (the remembered password), bound to
// the user: AES-256-GCM with a random key kept in a 0600 file in keyFolder,
// made on first use. Protected values are text beginning with the marker.
extern const char* const kProtectedMarker;

bool isProtectedText(const QString& value);

// Empty when the key cannot be made or read: a secret is never returned in
// clear.
QString protectText(const QString& clear, const QString& keyFolder);

// False for a value that is not protected, was altered or whose key is gone.
bool unprotectText(const QString& value, const QString& keyFolder, QString* clear);

}  // namespace platform
