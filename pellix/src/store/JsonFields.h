#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Reading and writing the members of the store's JSON files. A member that
// is missing or of another type makes the file unreadable ("异常错误").
namespace pellix::json {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Json = rapidjson::Value;

void put(Writer& w, const char* key, const std::string& value);
void putInt(Writer& w, const char* key, int64_t value);

const Json& member(const Json& obj, const char* key);
std::string str(const Json& obj, const char* key);
int64_t num(const Json& obj, const char* key);
const Json& array(const Json& obj, const char* key);

}  // namespace pellix::json
