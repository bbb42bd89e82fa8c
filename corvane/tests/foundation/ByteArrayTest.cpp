/*
 * Pins down how ByteArray owns and reports its bytes through construction, deep copy, append,
 * replacement, clearing and comparison. Contents are checked as length-counted strings, so zero
 * bytes count like others. Several tests turn on two kinds of empty buffer: one with a null
 * pointer, and one built from a pointer with length 0, which is empty but not null. Copying or
 * assigning either gives a null pointer, and the two compare equal.
 */
#include "ByteArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Null is mapped to an empty string first, since std::string must not be built from a null
// pointer; the explicit length keeps embedded zeros that a C-string read would cut off.
std::string bytesOf(const ByteArray& b) {
    return b.data() == nullptr ? std::string() : std::string(b.data(), static_cast<size_t>(b.length()));
}

TEST(ByteArray, ConstructorsHoldTheirBytesWithoutTerminator) {
    const ByteArray filled(4, 'x');
    EXPECT_EQ(bytesOf(filled), "xxxx");

    const char raw[] = {'a', '\0', 'b'};
    const ByteArray copied(raw, 3);
    EXPECT_EQ(copied.length(), 3);
    EXPECT_EQ(bytesOf(copied), std::string(raw, 3));
    EXPECT_NE(copied.data(), raw);
}

TEST(ByteArray, ZeroLengthFromPointerIsEmptyButNotNull) {
    const ByteArray zero("abc", 0);
    EXPECT_TRUE(zero.IsEmpty());
    EXPECT_NE(zero.data(), nullptr);
    EXPECT_TRUE(ByteArray().IsEmpty());
    EXPECT_EQ(ByteArray().data(), nullptr);
}

TEST(ByteArray, CopyIsDeep) {
    ByteArray original("hello", 5);
    ByteArray copy(original);
    ByteArray assigned;
    assigned = original;
    // Writing through the original exposes a shared buffer: with one, both copies would read
    // Jello.
    original.data()[0] = 'J';
    EXPECT_EQ(bytesOf(copy), "hello");
    EXPECT_EQ(bytesOf(assigned), "hello");
    EXPECT_NE(copy.data(), original.data());
}

TEST(ByteArray, EmptySourcesLeaveNullData) {
    const ByteArray sources[] = {ByteArray(), ByteArray("x", 0)};
    for (const ByteArray& source : sources) {
        const ByteArray copy(source);
        EXPECT_TRUE(copy.IsEmpty());
        EXPECT_EQ(copy.data(), nullptr);

        ByteArray target("filled", 6);
        target = source;
        EXPECT_EQ(target.length(), 0);
        EXPECT_EQ(target.data(), nullptr);
    }
}

TEST(ByteArray, SelfAssignmentKeepsTheBytes) {
    ByteArray b("same", 4);
    ByteArray& alias = b;
    // operator= gets its own object as the source, so releasing the old bytes before copying would
    // lose them.
    b = alias;
    EXPECT_EQ(bytesOf(b), "same");
}

TEST(ByteArray, AppendConcatenates) {
    // The last row joins two pieces with embedded zeros into four bytes; code that measured them
    // with strlen would see one byte and none.
    struct Case {
        std::string left, right, expected;
    } cases[] = {
        {"abc", "", "abc"},
        {"", "xyz", "xyz"},
        {"ab", "cd", "abcd"},
        {std::string("a\0", 2), std::string("\0b", 2), std::string("a\0\0b", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ByteArray left = c.left.empty() ? ByteArray() : ByteArray(c.left.data(), static_cast<int>(c.left.size()));
        const ByteArray right =
            c.right.empty() ? ByteArray() : ByteArray(c.right.data(), static_cast<int>(c.right.size()));
        left += right;
        EXPECT_EQ(left.length(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(bytesOf(left), c.expected);
    }
}

TEST(ByteArray, AppendingAnEmptyBufferLeavesANeverFilledBufferNull) {
    ByteArray b;
    b += ByteArray();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.length(), 0);
}

TEST(ByteArray, AppendToItselfDoublesTheBytes) {
    ByteArray b("ab", 2);
    // The source grows with the target, so the append has to work from the length and bytes before
    // the change.
    b += b;
    EXPECT_EQ(bytesOf(b), "abab");
}

TEST(ByteArray, CopyAndEmptyReplaceTheBytes) {
    ByteArray b("old", 3);
    b.Copy(reinterpret_cast<const unsigned char*>("newer"), 5);
    EXPECT_EQ(bytesOf(b), "newer");
    // Offset 2 of newer is wer, three bytes inside the buffer being replaced, so they must be read
    // before that buffer is freed.
    b.Copy(reinterpret_cast<const unsigned char*>(b.data() + 2), 3);  // from its own bytes
    EXPECT_EQ(bytesOf(b), "wer");
    b.Copy(reinterpret_cast<const unsigned char*>("x"), 0);
    EXPECT_EQ(b.data(), nullptr);
    ByteArray c("abc", 3);
    c.Empty();
    EXPECT_EQ(c.data(), nullptr);
    EXPECT_EQ(c.length(), 0);
}

TEST(ByteArray, Equality) {
    struct Case {
        ByteArray a, b;
        bool equal;
    } cases[] = {
        {ByteArray(), ByteArray(), true},
        {ByteArray(), ByteArray("x", 0), true},
        {ByteArray("ab", 2), ByteArray("ab", 2), true},
        {ByteArray("ab", 2), ByteArray("ac", 2), false},
        {ByteArray("ab", 2), ByteArray("abc", 3), false},
        {ByteArray("ab", 2), ByteArray(), false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal);
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal);
        // Requiring != to differ from the expected value makes it the exact inverse of ==.
        EXPECT_NE(cases[i].a != cases[i].b, cases[i].equal);
    }
}

}  // namespace
