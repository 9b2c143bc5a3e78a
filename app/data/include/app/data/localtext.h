#pragma once
// The program's local 8-bit code page (GBK) for the few texts that travel in
// it: the token header and the error-log upload.

#include <QByteArray>
#include <QString>

namespace localtext {
QByteArray fromUnicode(const QString& text);
QString toUnicode(const QByteArray& bytes);
}  // namespace localtext
