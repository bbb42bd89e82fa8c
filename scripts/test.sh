#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers, runs a short
# fuzzing pass of the JSON-RPC reader, then every test.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/setup.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
cmake --build build/test -j"$jobs"
scripts/fuzz-smoke.sh build/fuzz
# Last, so that CTest's summary closes the output.
ctest --test-dir build/test --output-on-failure -j"$jobs"
