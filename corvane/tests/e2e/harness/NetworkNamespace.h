#pragma once

#include <string>

namespace e2e {

// A network namespace of the test's own, entered by the calling thread and
// left when the object goes; processes started meanwhile stay in it. Its
// loopback is up, and `address`/24 sits on one end of a veth pair: an
// address of this machine that is not a loopback address.
class OwnNetworkNamespace {
public:
    explicit OwnNetworkNamespace(const std::string& address);
    ~OwnNetworkNamespace();
    OwnNetworkNamespace(const OwnNetworkNamespace&) = delete;
    OwnNetworkNamespace& operator=(const OwnNetworkNamespace&) = delete;

    // Why it could not be made and entered; empty when it was.
    const std::string& failure() const { return m_failure; }

private:
    int m_original = -1;
    std::string m_failure;
};

}  // namespace e2e
