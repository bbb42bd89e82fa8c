/*
 * Reads and writes single members of the store's JSON. str, num and array look a value up through
 * member and then check its type, so a wrong shape ends as a Failure instead of a RapidJSON
 * assertion.
 */
#include "store/JsonFields.h"

#include "common/Failure.h"
#include "common/Texts.h"

namespace pellix::json {

void put(Writer& w, const char* key, const std::string& value) {
    w.Key(key);
    // The explicit length keeps a NUL inside the value, which str reads back by length too.
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void putInt(Writer& w, const char* key, int64_t value) {
    w.Key(key);
    w.Int64(value);
}

const Json& member(const Json& obj, const char* key) {
    if (!obj.IsObject()) throw Failure(text::kInternal);
    const auto it = obj.FindMember(key);
    if (it == obj.MemberEnd()) throw Failure(text::kInternal);
    return it->value;
}

std::string str(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    if (!v.IsString()) throw Failure(text::kInternal);
    return std::string(v.GetString(), v.GetStringLength());
}

int64_t num(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    // Whole numbers within int64_t only: 5 passes, while 5.0 and 9223372036854775808 are refused.
    if (!v.IsInt64()) throw Failure(text::kInternal);
    return v.GetInt64();
}

const Json& array(const Json& obj, const char* key) {
    const Json& v = member(obj, key);
    if (!v.IsArray()) throw Failure(text::kInternal);
    return v;
}

}  // namespace pellix::json
