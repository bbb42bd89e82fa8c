#pragma once

#include <rapidjson/document.h>

namespace jsonrpc {

// Passes parse events on to a document, but stops the parse (as a
// termination error) once arrays and objects nest deeper than the limit,
// so no request can make the parse or the conversion recurse without bound.
// It also stops at a number too big for a double, which the parser itself
// lets through as infinity for some spellings (922700001e305) and which no
// writer could put back into JSON.
class DepthLimitedHandler {
public:
    DepthLimitedHandler(rapidjson::Document& document, unsigned maxDepth);

    bool Null();
    bool Bool(bool value);
    bool Int(int value);
    bool Uint(unsigned value);
    bool Int64(std::int64_t value);
    bool Uint64(std::uint64_t value);
    bool Double(double value);
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy);
    bool String(const char* text, rapidjson::SizeType length, bool copy);
    bool StartObject();
    bool Key(const char* text, rapidjson::SizeType length, bool copy);
    bool EndObject(rapidjson::SizeType memberCount);
    bool StartArray();
    bool EndArray(rapidjson::SizeType elementCount);

    bool NumberTooBig() const { return m_numberTooBig; }

private:
    bool Enter();

    rapidjson::Document& m_document;
    unsigned m_maxDepth;
    unsigned m_depth;
    bool m_numberTooBig;
};

}  // namespace jsonrpc
