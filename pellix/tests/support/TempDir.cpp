/*
 * Makes a uniquely named folder with mkdtemp and deletes the whole tree at the end.
 */
#include "support/TempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace pellix::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pellix-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With an error code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

}  // namespace pellix::test
