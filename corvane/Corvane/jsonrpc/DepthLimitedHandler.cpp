/*
 * Sits between rapidjson's reader and a document, forwarding parse events and returning false to
 * stop the parse. Enter counts each array or object before it opens and the End methods count it
 * back, so m_depth is the number open at the moment. The document sees a Start event only after
 * Enter has accepted it.
 */
#include "jsonrpc/DepthLimitedHandler.h"

#include <cmath>

namespace jsonrpc {

DepthLimitedHandler::DepthLimitedHandler(rapidjson::Document& document, unsigned maxDepth)
    : m_document(document), m_maxDepth(maxDepth), m_depth(0), m_numberTooBig(false) {}

bool DepthLimitedHandler::Null() { return m_document.Null(); }

bool DepthLimitedHandler::Bool(bool value) { return m_document.Bool(value); }

bool DepthLimitedHandler::Int(int value) { return m_document.Int(value); }

bool DepthLimitedHandler::Uint(unsigned value) { return m_document.Uint(value); }

bool DepthLimitedHandler::Int64(std::int64_t value) { return m_document.Int64(value); }

bool DepthLimitedHandler::Uint64(std::uint64_t value) { return m_document.Uint64(value); }

bool DepthLimitedHandler::Double(double value) {
    // Each double overwrites the flag, yet a true stays: returning false ends the parse, so no
    // later number can reset it. JsonReader reads it afterwards to tell this stop from one for
    // depth.
    m_numberTooBig = !std::isfinite(value);
    return !m_numberTooBig && m_document.Double(value);
}

bool DepthLimitedHandler::RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return m_document.RawNumber(text, length, copy);
}

bool DepthLimitedHandler::String(const char* text, rapidjson::SizeType length, bool copy) {
    return m_document.String(text, length, copy);
}

bool DepthLimitedHandler::StartObject() { return Enter() && m_document.StartObject(); }

bool DepthLimitedHandler::Key(const char* text, rapidjson::SizeType length, bool copy) {
    return m_document.Key(text, length, copy);
}

bool DepthLimitedHandler::EndObject(rapidjson::SizeType memberCount) {
    --m_depth;
    return m_document.EndObject(memberCount);
}

bool DepthLimitedHandler::StartArray() { return Enter() && m_document.StartArray(); }

bool DepthLimitedHandler::EndArray(rapidjson::SizeType elementCount) {
    --m_depth;
    return m_document.EndArray(elementCount);
}

// Counts first, then compares, so the limit itself is allowed: with a limit of 64 the 64th open
// level passes and the 65th stops the parse. A refused level stays counted, which is harmless as
// no events follow.
bool DepthLimitedHandler::Enter() { return ++m_depth <= m_maxDepth; }

}  // namespace jsonrpc
