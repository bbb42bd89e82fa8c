#pragma once

#include <cstdint>

// An owned block of raw bytes. The bytes carry no terminating NUL; copies
// are deep, so two buffers never share a block.
class ByteArray {
public:
    ByteArray();
    ByteArray(int size, char fill);
    ByteArray(const char* p, int len);
    ByteArray(const ByteArray& other);
    virtual ~ByteArray();

    int length() const;
    // Writable: readers fill a buffer of the right size through it.
    char* data() const;
    bool IsEmpty() const;

    ByteArray& operator=(const ByteArray& other);
    ByteArray& operator+=(const ByteArray& other);
    void Copy(const unsigned char* p, int size);
    void Empty();

    // Any two zero-length buffers compare equal.
    bool operator==(const ByteArray& other) const;
    bool operator!=(const ByteArray& other) const;

private:
    int32_t m_length;
    char* m_data;
};
