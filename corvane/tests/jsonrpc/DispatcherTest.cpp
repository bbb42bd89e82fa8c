/*
 * Checks how a Dispatcher finds a method by name and calls it on an object. A MethodDirectory is
 * filled with names and member functions first; Refer then ties it to an instance, so one
 * directory can serve several dispatchers. The tests tell the calls apart by the text the methods
 * return.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "TextOf.h"
#include "jsonrpc/Dispatcher.h"

using jsonrpc::Value;
using jsonrpc::ValueMap;

namespace {

// Answers with its own name, so that a test sees which one was called.
class Named {
public:
    explicit Named(const char* name) : m_name(name) {}
    ValueMap First() { return {{"first", m_name}}; }
    ValueMap Second() { return {{"second", m_name}}; }

private:
    // Only the pointer is kept, so the name has to outlive the object, as string literals do.
    const char* m_name;
};

TEST(DispatcherTest, DuplicateNameKeepsFirstMethod) {
    jsonrpc::MethodDirectory<Named> directory;
    directory.AddMethod("same", &Named::First);
    try {
        directory.AddMethod("same", &Named::Second);
        // Reached only if the second addition is accepted. The call further down then shows that
        // the refused addition left the first entry in place.
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "same: method already added");
    }
    Named instance("a");
    jsonrpc::Dispatcher dispatcher;
    dispatcher.Refer(directory, instance);
    EXPECT_EQ(TextOf(dispatcher.Invoke("same", {}, Value()).GetResult()), R"({"first":"a"})");
}

TEST(DispatcherTest, EachTableCallsTheSharedDirectoryOnItsOwnInstanceAndCopiesTheId) {
    jsonrpc::MethodDirectory<Named> directory;
    directory.AddMethod("first", &Named::First);
    Named a("a");
    Named b("b");
    jsonrpc::Dispatcher first;
    jsonrpc::Dispatcher second;
    first.Refer(directory, a);
    second.Refer(directory, b);
    const jsonrpc::Response response = second.Invoke("first", {}, Value("id"));
    EXPECT_EQ(TextOf(response.GetResult()), R"({"first":"b"})");
    EXPECT_EQ(response.GetId().AsString(), "id");
    EXPECT_EQ(TextOf(first.Invoke("first", {}, Value()).GetResult()), R"({"first":"a"})");
}

// An unknown name comes back as a fault response, not as an exception, with the JSON-RPC code for
// a missing method.
TEST(DispatcherTest, TableWithoutDirectoryFindsNoMethod) {
    const jsonrpc::Response response = jsonrpc::Dispatcher().Invoke("first", {}, Value(1));
    EXPECT_TRUE(response.IsFault());
    EXPECT_EQ(response.GetFaultCode(), -32601);
    EXPECT_EQ(response.GetFaultString(), "Method not found: first");
}

}  // namespace
