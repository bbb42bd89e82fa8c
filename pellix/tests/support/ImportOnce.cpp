// Verifies the PIN of the selected token, then imports one pending order
// by reference: the import as one process does it, for tests that kill
// that process part way.
#include <cstdio>

#include "Pellix.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pellix-import-once DEVICE PIN ORDER\n");
        return 2;
    }
    if (ZKDVerifyPin(argv[2], argv[1]) != -1 || !ZKDImportCertFromJava(argv[3], "")) {
        std::fprintf(stderr, "%s\n", ZKDGetLastError().c_str());
        return 1;
    }
    return 0;
}
