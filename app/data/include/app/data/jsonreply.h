#pragma once
// Reading the web service's JSON replies without ever letting a type
// mismatch escape as an exception: a member of the wrong type ("status":"1",
// an object where an array belongs) is reported, and the caller counts the
// reply as failed.

#include <QString>
#include <json/value.h>

namespace jsonreply {

// Parses the reply text (UTF-8 JSON). False for an empty text or anything
// that is not JSON.
bool parse(const QString& text, Json::Value& root);

enum class Field { Ok, Missing, Mismatch };

// Members of an object; a root that is not an object gives Mismatch.
Field intMember(const Json::Value& object, const char* key, int& out);
Field textMember(const Json::Value& object, const char* key, QString& out);
Field arrayMember(const Json::Value& object, const char* key, const Json::Value*& out);

// True when the reply is an object whose "status" is an integer equal to one
// of the wanted values.
bool statusIs(const Json::Value& root, std::initializer_list<int> wanted);

}  // namespace jsonreply
