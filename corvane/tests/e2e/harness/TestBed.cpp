#include "TestBed.h"

#include <stdexcept>

namespace e2e {

TestBed::TestBed() : m_tokens(m_root.path() + "/store") {}

std::unique_ptr<Service> TestBed::Launch(ServiceConfig config) const {
    return std::make_unique<Service>(root() + "/app", m_tokens.store(), std::move(config));
}

std::unique_ptr<Service> TestBed::Start(ServiceConfig config) const {
    auto service = Launch(std::move(config));
    if (!service->WaitListening(service->port()))
        throw std::runtime_error("the service does not listen on " + std::to_string(service->port()) + ":\n" +
                                 service->Output());
    return service;
}

}  // namespace e2e
