#pragma once

#include <string>
#include <utility>
#include <vector>

#include "WsClient.h"

// Another client of the service, as a web page would be: its requests
// answered in order, the service's pushes in between skipped.
class OtherClient {
public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    // `pin`: the PIN of every token it verifies.
    OtherClient(int port, std::string pin) : m_client(port), m_pin(std::move(pin)) {}

    // The reply to `method`, whose request carries the named text parameters.
    std::string call(const std::string& method, const Params& params = {});
    std::string text(const std::string& method, const char* key, const Params& params = {});
    // Selects `id` and verifies its PIN, as a web page signing with it does.
    void selectAndVerify(const std::string& id);
    // How many seals the current token holds.
    int sealCount();

private:
    e2e::WsClient m_client;
    std::string m_pin;
};
