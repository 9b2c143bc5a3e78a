#include "app/data/localtext.h"

#include <QTextCodec>

namespace localtext {

namespace {
QTextCodec* gbk() {
    static QTextCodec* codec = QTextCodec::codecForName("GBK");
    return codec;
}
}  // namespace

QByteArray fromUnicode(const QString& text) { return gbk() ? gbk()->fromUnicode(text) : text.toLocal8Bit(); }
QString toUnicode(const QByteArray& bytes) { return gbk() ? gbk()->toUnicode(bytes) : QString::fromLocal8Bit(bytes); }

}  // namespace localtext
