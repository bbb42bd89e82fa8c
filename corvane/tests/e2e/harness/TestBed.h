#pragma once

#include <memory>
#include <string>

#include "Service.h"
#include "support/TempDir.h"
#include "TokenTool.h"

namespace e2e {

// One test's world: a temporary folder holding a token store and the
// application directory of a service started on it.
class TestBed {
public:
    TestBed();

    const std::string& root() const { return m_root.path(); }
    const TokenTool& tokens() const { return m_tokens; }

    // Starts the service and waits until it listens on its first port;
    // throws with the service's output when it does not.
    std::unique_ptr<Service> Start(ServiceConfig config = {}) const;
    // Starts it without waiting. A service of the other user gets the
    // whole folder handed to that user first.
    std::unique_ptr<Service> Launch(ServiceConfig config = {}) const;

    // Points the key-access library in this process at the store; its log
    // goes to a folder of its own.
    void PointLibraryAtStore() const;

    // The selected token's current certificate (Base64 DER), read from the
    // store through the key-access library in this process; "" without one.
    std::string CurrentCertificate() const;

private:
    pellix::test::TempDir m_root;
    TokenTool m_tokens;
};

}  // namespace e2e
