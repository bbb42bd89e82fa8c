/*
 * Owns one malloc block and its length, and copies the bytes whenever a buffer is copied or
 * assigned. Every change of content goes through malloc, realloc and free, so the block must never
 * come from new. Empty brings a buffer back to the null, zero-length state, which assignment and
 * Copy pass through before they take a new block.
 */
#include "ByteArray.h"

#include <cstdlib>
#include <cstring>

namespace {

char* duplicate(const char* p, int len) {
    char* block = static_cast<char*>(malloc(static_cast<size_t>(len)));
    memcpy(block, p, static_cast<size_t>(len));
    return block;
}

}  // namespace

ByteArray::ByteArray() : m_length(0), m_data(nullptr) {}

ByteArray::ByteArray(int size, char fill)
    : m_length(size), m_data(static_cast<char*>(malloc(static_cast<size_t>(size)))) {
    memset(m_data, fill, static_cast<size_t>(size));
}

// A zero length still gets a real (one-byte) block: such a buffer is empty
// but not null.
ByteArray::ByteArray(const char* p, int len)
    : m_length(len), m_data(static_cast<char*>(malloc(len > 0 ? static_cast<size_t>(len) : 1))) {
    if (len > 0) memcpy(m_data, p, static_cast<size_t>(len));
}

// A source without bytes gives a null block here, even where the source itself held a one-byte
// one.
ByteArray::ByteArray(const ByteArray& other) : m_length(0), m_data(nullptr) {
    if (other.m_length >= 1 && other.m_data != nullptr) {
        m_data = duplicate(other.m_data, other.m_length);
        m_length = other.m_length;
    }
}

ByteArray::~ByteArray() { free(m_data); }

int ByteArray::length() const { return m_length; }

char* ByteArray::data() const { return m_data; }

bool ByteArray::IsEmpty() const { return m_data == nullptr || m_length == 0; }

ByteArray& ByteArray::operator=(const ByteArray& other) {
    // Without this test, Empty would free the very bytes about to be copied.
    if (this == &other) return *this;
    Empty();
    if (other.m_data != nullptr && other.m_length != 0) {
        m_data = duplicate(other.m_data, other.m_length);
        m_length = other.m_length;
    }
    return *this;
}

ByteArray& ByteArray::operator+=(const ByteArray& other) {
    const int added = other.m_length;
    if (added == 0) return *this;
    // Appending a buffer to itself: its bytes move with the realloc.
    const bool self = (this == &other);
    // realloc on a null block acts as malloc, so appending to an empty buffer needs no case of its
    // own.
    char* grown = static_cast<char*>(realloc(m_data, static_cast<size_t>(m_length) + added));
    // For a self-append the source is read from the new block, as the old address may be gone:
    // "ab" becomes "abab".
    memcpy(grown + m_length, self ? grown : other.m_data, static_cast<size_t>(added));
    m_data = grown;
    m_length += added;
    return *this;
}

void ByteArray::Copy(const unsigned char* p, int size) {
    // Copy before freeing, so that `p` may point into this buffer.
    char* block = size >= 1 ? duplicate(reinterpret_cast<const char*>(p), size) : nullptr;
    Empty();
    if (block != nullptr) {
        m_data = block;
        m_length = size;
    }
}

void ByteArray::Empty() {
    free(m_data);
    m_data = nullptr;
    m_length = 0;
}

// Null and zero-length buffers count as equal; memcmp runs only when the lengths match and both
// blocks exist.
bool ByteArray::operator==(const ByteArray& other) const {
    if (m_data == nullptr && other.m_data == nullptr) return true;
    if (m_length != other.m_length) return false;
    return m_length == 0 || (m_data != nullptr && other.m_data != nullptr &&
                             memcmp(m_data, other.m_data, static_cast<size_t>(m_length)) == 0);
}

bool ByteArray::operator!=(const ByteArray& other) const { return !(*this == other); }
