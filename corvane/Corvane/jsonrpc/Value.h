/*
 * Declares the value type that requests and responses are made of. Implicit constructors let
 * handlers assign plain C++ values straight into a ValueMap; readers check GetType or call an
 * accessor, which throws on a kind it does not accept.
 */
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace jsonrpc {

class Value;
class Writer;

// Keys compare as unsigned bytes, so results go out in ascending byte order.
using ValueMap = std::map<std::string, Value>;

class Value {
public:
    enum class Type : std::int32_t {
        ARRAY = 0,
        BINARY = 1,
        BOOLEAN = 2,
        DATE_TIME = 3,
        DOUBLE = 4,
        INTEGER_32 = 5,
        INTEGER_64 = 6,
        NIL = 7,
        STRING = 8,
        STRUCT = 9,
    };

    Value();
    Value(bool value);
    Value(std::int32_t value);
    Value(const char* value);
    Value(std::string value);
    Value(ValueMap value);
    Value(std::vector<Value> values);
    explicit Value(const std::tm& value);

    // Makes an array from a vector of anything a Value can be built from. It starts with an empty
    // array and moves each element in, which is possible because the vector is taken by value.
    // std::vector<bool> does not fit, as its elements cannot bind to T&.
    template <typename T>
    Value(std::vector<T> values) : Value(std::vector<Value>()) {
        m_cell.array->reserve(values.size());
        for (T& element : values) {
            m_cell.array->emplace_back(std::move(element));
        }
    }

    // Only the reader makes these kinds.
    static Value FromInteger64(std::int64_t value);
    static Value FromDouble(double value);
    static Value FromBinary(std::string bytes);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    void Reset();
    Type GetType() const { return m_type; }

    const std::vector<Value>& AsArray() const;
    const bool& AsBoolean() const;
    const std::tm& AsDateTime() const;
    const std::int32_t& AsInteger32() const;
    const std::int64_t& AsInteger64() const;
    const std::string& AsString() const;
    const ValueMap& AsStruct() const;

    void Write(Writer& writer) const;

private:
    static void WriteStruct(const ValueMap& members, Writer& writer);
    void SetInteger(std::int64_t value);
    void CopyPayload(const Value& other);
    void TakeOver(Value& other);

    // Plain bits: copying a cell copies the pointer, not what it points to.
    union Cell {
        bool boolean;
        double number;
        std::vector<Value>* array;
        std::string* string;
        std::tm* dateTime;
        ValueMap* map;
    };

    Type m_type;
    Cell m_cell;
    // Kept outside the cell so that the integer accessors can return references to either width.
    std::int32_t m_int32;
    std::int64_t m_int64;
};

}  // namespace jsonrpc
