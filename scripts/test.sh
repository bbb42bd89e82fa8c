#!/usr/bin/env bash
# Installs what is missing, builds everything with clang and the sanitizers,
# runs a short fuzzing pass of the JSON-RPC reader and the thread tests under
# ThreadSanitizer (built with GCC), builds and checks the Debian package (GCC,
# as Debian builds it), then every test (InstalledPackageTest starts the
# service from the unpacked package).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scripts/setup.sh
scripts/format.sh --check
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/test -j"$jobs"
scripts/fuzz-smoke.sh build/fuzz
# The tests that run threads against each other, again under ThreadSanitizer;
# only what they need is built.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE_THREAD=ON -DCORVANE_BENCHMARKS=OFF
cmake --build build/tsan -j"$jobs" --target corvane_thread_tests corvane_jsonrpc_thread_tests pellix_thread_tests
ctest --test-dir build/tsan -L threads --output-on-failure -j"$jobs"
deb=$(scripts/package.sh)
scripts/check-package.sh "$deb" build/test/package-root
export CORVANE_PACKAGE_ROOT="$PWD/build/test/package-root"
# Last, so that CTest's summary closes the output.
ctest --test-dir build/test --output-on-failure -j"$jobs"
