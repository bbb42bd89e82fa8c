// Value trees built on one thread and dropped on another must come through
// whole, and threads that only drop trees, or end, must not disturb the
// others.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TextOf.h"
#include "jsonrpc/Value.h"

using jsonrpc::Value;
using jsonrpc::ValueMap;

namespace {

constexpr int kTrees = 2000;

// Strings past the short-string room, nested maps and arrays: every kind of
// cell a value holds.
Value TreeNumber(int number) {
    const std::string tag = "tree number " + std::to_string(number) + " with a long text";
    ValueMap inner{{"tag", tag}, {"when", Value(std::tm{})}};
    return Value(ValueMap{
        {"number", number}, {"inner", Value(std::move(inner))}, {"list", Value(std::vector<Value>{tag, number})}});
}

// Hands trees from the threads that build them to the one that drops them.
class Handover {
public:
    void Put(Value tree) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_trees.push_back(std::move(tree));
        m_ready.notify_one();
    }

    Value Take() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_trees.empty(); });
        Value tree = std::move(m_trees.front());
        m_trees.pop_front();
        return tree;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Value> m_trees;
};

TEST(ValueThreadsTest, TreesBuiltOnOneThreadAreDroppedWholeOnAnother) {
    Handover handover;
    std::vector<std::thread> builders;
    for (int builder = 0; builder < 2; ++builder) {
        builders.emplace_back([&handover, builder] {
            for (int number = builder; number < kTrees; number += 2) handover.Put(TreeNumber(number));
        });
    }
    // The dropping thread also builds trees of its own between the drops, from
    // the blocks the others' trees left it.
    std::vector<std::string> mismatches;
    std::thread dropper([&] {
        for (int taken = 0; taken < kTrees; ++taken) {
            Value tree = handover.Take();
            const int number = tree.AsStruct().at("number").AsInteger32();
            if (TextOf(tree) != TextOf(TreeNumber(number))) mismatches.push_back(TextOf(tree));
        }
    });
    for (std::thread& builder : builders) builder.join();
    dropper.join();
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

TEST(ValueThreadsTest, ThreadThatEndsWithDroppedTreesLeavesOthersWhole) {
    for (int round = 0; round < 20; ++round) {
        std::vector<Value> trees;
        for (int number = 0; number < 100; ++number) trees.push_back(TreeNumber(number));
        std::thread([moved = std::move(trees)]() mutable { moved.clear(); }).join();
    }
    const Value kept = TreeNumber(7);
    EXPECT_EQ(TextOf(kept), TextOf(TreeNumber(7)));
}

}  // namespace
