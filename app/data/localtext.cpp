/*
 * Converts text between QString and byte arrays in the local encoding, through std::string.
 */
#include "app/data/localtext.h"

#include "app/core/textconv.h"

namespace localtext {

QByteArray fromUnicode(const QString& text) { return QByteArray::fromStdString(toLocal(text)); }
QString toUnicode(const QByteArray& bytes) { return fromLocal(bytes.toStdString()); }

}  // namespace localtext
