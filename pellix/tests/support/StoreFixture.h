#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace pellix::test {

// The administrator PIN of the tokens that makeToken makes.
inline constexpr char kAdminPin[] = "87654321";

// A fresh token store and log folder per test, named through PELLIX_STORE
// and PELLIX_LOG_DIR; tokens are made by running the token tool.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Runs pellix-token on this store; gives its exit status.
    int tool(const std::vector<std::string>& args);
    // Runs it and gives what it printed on standard output.
    std::string toolOutput(const std::vector<std::string>& args);
    // Runs it and fails the test unless it succeeds.
    void mustTool(const std::vector<std::string>& args);
    // init, then a token with a certificate and the administrator PIN
    // kAdminPin, inserted.
    void makeToken(const std::string& id, const std::string& alg = "rsa", const std::vector<std::string>& extra = {});
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    const std::string& storeDir() const { return store_; }
    const std::string& logDir() const { return logs_; }

private:
    TempDir dir_;
    std::string root_;
    std::string store_;
    std::string logs_;
};

// Runs a program with arguments, without a shell; gives its exit status.
// With outFile (errFile), its standard output (error) goes there.
int runProgram(const std::vector<std::string>& argv, const std::string& outFile = "", const std::string& errFile = "");

// Writes a small PNG-signed file usable as a seal image.
void writeSealImage(const std::string& file);

}  // namespace pellix::test
