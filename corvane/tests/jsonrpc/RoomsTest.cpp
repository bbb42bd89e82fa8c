// Readers and writers start their stacks and texts in rooms of their own and
// move to the heap when a message outgrows them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TextOf.h"
#include "jsonrpc/JsonReader.h"
#include "jsonrpc/Rooms.h"

namespace {

// `elements` numbers and a string of `length` bytes, in the writer's order.
std::string Document(std::size_t elements, std::size_t length) {
    std::string text = R"({"a":[)";
    for (std::size_t i = 0; i < elements; ++i) text += (i == 0 ? "" : ",") + std::to_string(i);
    std::string letters(length, 'x');
    for (std::size_t i = 0; i < length; ++i) letters[i] = static_cast<char>('a' + i % 26);
    return text + R"(],"s":")" + letters + R"("})";
}

struct Sized {
    std::size_t elements;
    std::size_t length;
};

// Sizes around every room's edge and well past it, where the reader's
// stacks and the writer's text have moved to the heap.
class RoomEdgesTest : public ::testing::TestWithParam<Sized> {};

TEST_P(RoomEdgesTest, ReadAndWrittenBackWhole) {
    const std::string text = Document(GetParam().elements, GetParam().length);
    EXPECT_EQ(TextOf(jsonrpc::JsonReader(text).GetValue()), text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoomEdgesTest,
                         ::testing::Values(Sized{0, 0}, Sized{4, 150}, Sized{9, 159}, Sized{10, 160}, Sized{11, 176},
                                           Sized{12, 177}, Sized{20, 450}, Sized{30, 481}, Sized{100, 5000},
                                           Sized{20000, 200000}));

TEST(RoomStackAllocatorTest, RoomServesOneBlockAtATimeAndIsTakenAgainOnceFreed) {
    alignas(std::max_align_t) unsigned char room[128];
    jsonrpc::RoomStackAllocator allocator(room, sizeof room);

    void* first = allocator.Malloc(64);
    void* second = allocator.Malloc(64);
    EXPECT_GE(static_cast<unsigned char*>(first), room);
    EXPECT_LT(static_cast<unsigned char*>(first), room + sizeof room);
    EXPECT_TRUE(second < static_cast<void*>(room) || second >= static_cast<void*>(room + sizeof room));

    jsonrpc::RoomStackAllocator::Free(first);
    EXPECT_EQ(allocator.Malloc(32), first);
    jsonrpc::RoomStackAllocator::Free(first);
    jsonrpc::RoomStackAllocator::Free(second);
}

TEST(RoomStackAllocatorTest, BlockThatOutgrowsTheRoomKeepsItsBytes) {
    alignas(std::max_align_t) unsigned char room[64];
    jsonrpc::RoomStackAllocator allocator(room, sizeof room);

    auto* block = static_cast<char*>(allocator.Malloc(16));
    std::memcpy(block, "sixteen bytes...", 16);
    block = static_cast<char*>(allocator.Realloc(block, 16, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 16), "sixteen bytes...");
    block = static_cast<char*>(allocator.Realloc(block, 4096, 1 << 20));
    EXPECT_EQ(std::string(block, 16), "sixteen bytes...");
    jsonrpc::RoomStackAllocator::Free(block);
    // The room is free again once the block has left it.
    EXPECT_GE(static_cast<unsigned char*>(allocator.Malloc(16)), room);
}

}  // namespace
