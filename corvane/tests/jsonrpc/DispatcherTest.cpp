#include <gtest/gtest.h>

#include <stdexcept>

#include "TextOf.h"
#include "jsonrpc/Dispatcher.h"

using jsonrpc::Parameters;
using jsonrpc::Value;

namespace {

Value First(const Parameters&) { return Value("first"); }
Value Second(const Parameters&) { return Value("second"); }

TEST(DispatcherTest, DuplicateNameKeepsFirstMethod) {
    jsonrpc::Dispatcher dispatcher;
    dispatcher.AddMethod("same", First);
    try {
        dispatcher.AddMethod("same", Second);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "same: method already added");
    }
    EXPECT_EQ(TextOf(dispatcher.Invoke("same", {}, Value()).GetResult()), R"("first")");
}

TEST(DispatcherTest, GenericMethodSeesParametersAndIdIsCopied) {
    jsonrpc::Dispatcher dispatcher;
    dispatcher.AddMethod(
        "count", [](const Parameters& parameters) { return Value(static_cast<std::int32_t>(parameters.size())); });
    const jsonrpc::Response response = dispatcher.Invoke("count", {Value(1), Value()}, Value("id"));
    EXPECT_EQ(response.GetResult().AsInteger32(), 2);
    EXPECT_EQ(response.GetId().AsString(), "id");
}

}  // namespace
