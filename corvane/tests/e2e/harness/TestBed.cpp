/*
 * Ties a temporary folder, a token store and a service together for one test. Start builds on
 * Launch and adds the wait for the port; both use root()/app, so services started one after
 * another share its settings and logs.
 */
#include "TestBed.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "OtherUser.h"
#include "Pellix.h"

namespace e2e {

// The store lies inside the temporary folder, so m_root must be declared before m_tokens.
TestBed::TestBed() : m_tokens(m_root.path() + "/store") {}

std::unique_ptr<Service> TestBed::Launch(ServiceConfig config) const {
    if (config.asOtherUser) {
        // Made before the handover, so that these folders change hands with the rest.
        std::filesystem::create_directories(root() + "/app/Logs");
        GiveToOtherUser(root());
    }
    return std::make_unique<Service>(root() + "/app", m_tokens.store(), std::move(config));
}

std::unique_ptr<Service> TestBed::Start(ServiceConfig config) const {
    auto service = Launch(std::move(config));
    if (!service->WaitListening(service->port()))
        throw std::runtime_error("the service does not listen on " + std::to_string(service->port()) + ":\n" +
                                 service->Output());
    return service;
}

void TestBed::PointLibraryAtStore() const {
    ::setenv("PELLIX_STORE", m_tokens.store().c_str(), 1);
    ::setenv("PELLIX_LOG_DIR", (root() + "/test-logs").c_str(), 1);
}

std::string TestBed::CurrentCertificate() const {
    // This changes the environment of the whole test process, and the change outlasts the call.
    PointLibraryAtStore();
    std::string certificate;
    ZKDGetCertData(certificate);
    return certificate;
}

}  // namespace e2e
