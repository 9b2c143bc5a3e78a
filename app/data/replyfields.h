#pragma once
// Members of the web service's JSON objects for the printer and follow
// models: an absent or null member keeps the caller's default, a member of
// another type makes the read fail (the reply then counts as failed).

#include "app/core/textconv.h"
#include "app/data/jsonreply.h"

#include <QString>
#include <json/value.h>

#include <string>

namespace replyfields {

inline bool isNull(const Json::Value& object, const char* key) {
    const Json::Value* v = object.isObject() ? object.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    return v && v->isNull();
}

inline bool text(const Json::Value& object, const char* key, QString& out) {
    if (isNull(object, key)) return true;
    return jsonreply::textMember(object, key, out) != jsonreply::Field::Mismatch;
}

// The member converted to the local code page.
inline bool localText(const Json::Value& object, const char* key, std::string& out) {
    QString v;
    if (isNull(object, key)) return true;
    const jsonreply::Field f = jsonreply::textMember(object, key, v);
    if (f == jsonreply::Field::Mismatch) return false;
    if (f == jsonreply::Field::Ok) out = utf8ToLocal(v.toStdString());
    return true;
}

inline bool integer(const Json::Value& object, const char* key, int& out) {
    if (isNull(object, key)) return true;
    return jsonreply::intMember(object, key, out) != jsonreply::Field::Mismatch;
}

// An object member; absent or null gives an empty object.
inline bool object(const Json::Value& parent, const char* key, Json::Value& out) {
    out = Json::Value(Json::objectValue);
    if (!parent.isObject()) return false;
    const Json::Value* v = parent.find(key, key + std::char_traits<char>::length(key));
    if (!v || v->isNull()) return true;
    if (!v->isObject()) return false;
    out = *v;
    return true;
}

}  // namespace replyfields
