/*
 * Implements a tagged value that owns its payload. The type tag says which member of the cell is
 * live; arrays, structs, texts and dates sit on the heap behind a raw pointer, so tag and cell
 * must change together. Copies duplicate the payload, moves hand over the pointer and leave the
 * source NIL, and Write walks nested values recursively into a Writer.
 */
#include "jsonrpc/Value.h"

#include <utility>

#include "jsonrpc/Fault.h"
#include "jsonrpc/Writer.h"

namespace jsonrpc {

Value::Value() : m_type(Type::NIL), m_cell(), m_int32(0), m_int64(0) {}

Value::Value(bool value) : Value() {
    m_type = Type::BOOLEAN;
    m_cell.boolean = value;
}

Value::Value(std::int32_t value) : Value() {
    m_type = Type::INTEGER_32;
    SetInteger(value);
}

// Without this overload a string literal would convert to bool, since that standard conversion
// beats the one to std::string. The pointer must not be null.
Value::Value(const char* value) : Value(std::string(value)) {}

Value::Value(std::string value) : Value() {
    m_type = Type::STRING;
    m_cell.string = new std::string(std::move(value));
}

Value::Value(ValueMap value) : Value() {
    m_type = Type::STRUCT;
    m_cell.map = new ValueMap(std::move(value));
}

Value::Value(std::vector<Value> values) : Value() {
    m_type = Type::ARRAY;
    m_cell.array = new std::vector<Value>(std::move(values));
}

Value::Value(const std::tm& value) : Value() {
    m_type = Type::DATE_TIME;
    m_cell.dateTime = new std::tm(value);
}

Value Value::FromInteger64(std::int64_t value) {
    Value result;
    result.m_type = Type::INTEGER_64;
    result.SetInteger(value);
    return result;
}

Value Value::FromDouble(double value) {
    Value result;
    result.m_type = Type::DOUBLE;
    result.m_cell.number = value;
    return result;
}

// Stored just like a string with only the tag changed, which is why AsString accepts both kinds.
Value Value::FromBinary(std::string bytes) {
    Value result(std::move(bytes));
    result.m_type = Type::BINARY;
    return result;
}

// The initialisers copy the cell with its pointer, so for a moment both values name one payload,
// until CopyPayload puts a copy in its place. As this constructor does not delegate, a throw from
// there does not run the destructor, which would free the other value's payload.
Value::Value(const Value& other)
    : m_type(other.m_type), m_cell(other.m_cell), m_int32(other.m_int32), m_int64(other.m_int64) {
    CopyPayload(other);
}

Value::Value(Value&& other) noexcept : Value() { TakeOver(other); }

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy is made before the old payload goes: if copying throws, this value is
        // unchanged, and the source may even be an element of this value.
        Value copy(other);
        TakeOver(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        TakeOver(other);
    }
    return *this;
}

Value::~Value() { Reset(); }

void Value::Reset() {
    switch (m_type) {
        case Type::ARRAY:
            // Elements are released last to first; the delete after it then finds only NIL values.
            for (auto element = m_cell.array->rbegin(); element != m_cell.array->rend(); ++element) {
                element->Reset();
            }
            delete m_cell.array;
            break;
        case Type::BINARY:
        case Type::STRING:
            delete m_cell.string;
            break;
        case Type::DATE_TIME:
            delete m_cell.dateTime;
            break;
        case Type::STRUCT:
            delete m_cell.map;
            break;
        default:
            break;
    }
    // With the tag back at NIL a second Reset, or the destructor, frees nothing. The integer
    // fields keep old numbers, which the tag check in the accessors hides.
    m_type = Type::NIL;
    m_cell = Cell();
}

// Like the other accessors, this returns a reference into the value, good only until it is reset,
// assigned or destroyed.
const std::vector<Value>& Value::AsArray() const {
    if (m_type != Type::ARRAY) {
        throw InvalidParametersFault();
    }
    return *m_cell.array;
}

const bool& Value::AsBoolean() const {
    if (m_type != Type::BOOLEAN) {
        throw InvalidParametersFault();
    }
    return m_cell.boolean;
}

const std::tm& Value::AsDateTime() const {
    if (m_type != Type::DATE_TIME) {
        throw InvalidParametersFault();
    }
    return *m_cell.dateTime;
}

const std::int32_t& Value::AsInteger32() const {
    // A 64-bit value passes when its low half is the whole number: 5 does, while 4294967297 has
    // the low half 1 and throws.
    const bool fits = m_type == Type::INTEGER_32 || (m_type == Type::INTEGER_64 && m_int64 == m_int32);
    if (!fits) {
        throw InvalidParametersFault();
    }
    return m_int32;
}

const std::int64_t& Value::AsInteger64() const {
    // A 32-bit integer needs no widening here, since SetInteger fills both fields.
    if (m_type != Type::INTEGER_32 && m_type != Type::INTEGER_64) {
        throw InvalidParametersFault();
    }
    return m_int64;
}

const std::string& Value::AsString() const {
    if (m_type != Type::STRING && m_type != Type::BINARY) {
        throw InvalidParametersFault();
    }
    return *m_cell.string;
}

const ValueMap& Value::AsStruct() const {
    if (m_type != Type::STRUCT) {
        throw InvalidParametersFault();
    }
    return *m_cell.map;
}

void Value::Write(Writer& writer) const {
    // There is no default, so a new Type needs a case here, and in Reset and CopyPayload too if it
    // owns heap memory.
    switch (m_type) {
        case Type::ARRAY:
            writer.StartArray();
            for (const Value& element : *m_cell.array) {
                element.Write(writer);
            }
            writer.EndArray();
            break;
        case Type::BINARY:
            writer.WriteBinary(m_cell.string->data(), m_cell.string->size());
            break;
        case Type::BOOLEAN:
            writer.Write(m_cell.boolean);
            break;
        case Type::DATE_TIME:
            writer.Write(*m_cell.dateTime);
            break;
        case Type::DOUBLE:
            writer.Write(m_cell.number);
            break;
        case Type::INTEGER_32:
            writer.Write(static_cast<int>(m_int32));
            break;
        case Type::INTEGER_64:
            // The cast picks the overload: where std::int64_t is long, the call would be
            // ambiguous.
            writer.Write(static_cast<long long>(m_int64));
            break;
        case Type::NIL:
            writer.WriteNull();
            break;
        case Type::STRING:
            writer.Write(*m_cell.string);
            break;
        case Type::STRUCT:
            WriteStruct(*m_cell.map, writer);
            break;
    }
}

void Value::WriteStruct(const ValueMap& members, Writer& writer) {
    writer.StartStruct();
    for (const auto& [name, value] : members) {
        writer.StartStructElement(name);
        value.Write(writer);
        writer.EndStructElement();
    }
    writer.EndStruct();
}

// The cell keeps the number as a double too, and the 32-bit field its low half.
void Value::SetInteger(std::int64_t value) {
    m_cell.number = static_cast<double>(value);
    m_int32 = static_cast<std::int32_t>(value);
    m_int64 = value;
}

void Value::CopyPayload(const Value& other) {
    // The tag was already copied from the other value; kinds without a heap payload came over
    // whole with the cell.
    switch (m_type) {
        case Type::ARRAY:
            m_cell.array = new std::vector<Value>(*other.m_cell.array);
            break;
        case Type::BINARY:
        case Type::STRING:
            m_cell.string = new std::string(*other.m_cell.string);
            break;
        case Type::DATE_TIME:
            m_cell.dateTime = new std::tm(*other.m_cell.dateTime);
            break;
        case Type::STRUCT:
            m_cell.map = new ValueMap(*other.m_cell.map);
            break;
        default:
            break;
    }
}

void Value::TakeOver(Value& other) {
    Reset();
    m_type = other.m_type;
    m_cell = other.m_cell;
    m_int32 = other.m_int32;
    m_int64 = other.m_int64;
    // Leaves one owner for the payload. The other value must not be this one, which both
    // assignments check first.
    other.m_type = Type::NIL;
    other.m_cell = Cell();
}

}  // namespace jsonrpc
