/*
 * Gives tests plain strings to compare; a value goes through a JsonWriter and then the buffer
 * overload.
 */
#include "TextOf.h"

#include "jsonrpc/JsonWriter.h"

std::string TextOf(const jsonrpc::FormattedData& data) { return std::string(data.GetData(), data.GetSize()); }

std::string TextOf(const jsonrpc::Value& value) {
    jsonrpc::JsonWriter writer;
    value.Write(writer);
    return TextOf(*writer.GetData());
}
