#include <benchmark/benchmark.h>

#include <string>

#include "Jsonrpc.h"
#include "jsonrpc/JsonFormatHandler.h"
#include "jsonrpc/MethodDirectory.h"
#include "jsonrpc/Server.h"

namespace {

class Handler {
public:
    jsonrpc::ValueMap VerifyPin(const jsonrpc::ValueMap& params) {
        return {{"method", "verifyPin"}, {"code", 0}, {"message", params.at("pin").AsString()}};
    }
};

// One small request with named parameters, from reading the text to writing the answer.
void HandleSmallRequest(benchmark::State& state) {
    jsonrpc::MethodDirectory<Handler> methods;
    methods.AddMethod("verifyPin", &Handler::VerifyPin);
    Handler handler;
    jsonrpc::JsonFormatHandler json;
    jsonrpc::Server server;
    server.RegisterFormatHandler(json);
    server.GetDispatcher().Refer(methods, handler);
    const std::string request =
        R"({"jsonrpc":"2.0","method":"verifyPin","id":1,"params":[{"deviceId":"D0001","pin":"123456"}]})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(server.HandleRequest(request, "application/json"));
    }
}
BENCHMARK(HandleSmallRequest);

// One "getVersion" message as the server handles it: a fresh `Jsonrpc`,
// the request read, the member called and the answer written.
void HandleGetVersionWithAFreshTable(benchmark::State& state) {
    const char* request = R"({"jsonrpc":"2.0","method":"getVersion","id":1})";
    for (auto _ : state) {
        Jsonrpc rpc;
        benchmark::DoNotOptimize(rpc.HandleRequest(request)->GetData());
    }
}
BENCHMARK(HandleGetVersionWithAFreshTable);

}  // namespace
