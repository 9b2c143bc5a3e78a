/*
 * Turns the text of a web reply into a Json::Value and reads typed members from it. Callers parse
 * first and then ask for members; a Field result tells an absent member (Missing) from one of the
 * wrong type (Mismatch). The out argument is written only on Ok, so a default set beforehand
 * survives.
 */
#include "app/data/jsonreply.h"

#include <json/reader.h>

#include <memory>

namespace jsonreply {

bool parse(const QString& text, Json::Value& root) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.trimmed().isEmpty()) return false;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value value;
    // jsoncpp throws on some input, such as nesting beyond its stack limit; that counts as
    // unparsable too.
    try {
        if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &value, &errors)) return false;
    } catch (const std::exception&) {
        return false;
    }
    // Swapped in only after a full parse, so a failure leaves the caller's root as it was.
    root.swap(value);
    return true;
}

Field intMember(const Json::Value& object, const char* key, int& out) {
    if (!object.isObject()) return Field::Mismatch;
    const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
    if (!v) return Field::Missing;
    // A number such as 1.0 passes and reads as 1; a quoted "1" does not.
    if (!v->isInt()) return Field::Mismatch;
    out = v->asInt();
    return Field::Ok;
}

Field textMember(const Json::Value& object, const char* key, QString& out) {
    if (!object.isObject()) return Field::Mismatch;
    const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
    if (!v) return Field::Missing;
    if (!v->isString()) return Field::Mismatch;
    const char* b = nullptr;
    const char* e = nullptr;
    v->getString(&b, &e);
    out = QString::fromUtf8(b, static_cast<int>(e - b));
    return Field::Ok;
}

Field arrayMember(const Json::Value& object, const char* key, const Json::Value*& out) {
    if (!object.isObject()) return Field::Mismatch;
    const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
    if (!v) return Field::Missing;
    if (!v->isArray()) return Field::Mismatch;
    // This points into object, so it is valid only while object lives unchanged.
    out = v;
    return Field::Ok;
}

bool statusIs(const Json::Value& root, std::initializer_list<int> wanted) {
    int status = 0;
    if (intMember(root, "status", status) != Field::Ok) return false;
    for (int w : wanted)
        if (status == w) return true;
    return false;
}

}  // namespace jsonreply
