#pragma once

#include <string>
#include <vector>

namespace e2e {

// The software token tool on one token store.
class TokenTool {
public:
    // Initialises the store.
    explicit TokenTool(std::string storeDir);

    const std::string& store() const { return m_store; }

    // Runs one command ("create", "--id", "A", ...); its output, or a
    // std::runtime_error holding it when the command fails.
    std::string Run(const std::vector<std::string>& args) const;
    void Insert(const std::string& id) const;
    void Remove(const std::string& id) const;

private:
    std::string m_store;
};

}  // namespace e2e
