#!/usr/bin/env bash
# Short fuzzing run of the JSON-RPC reader and server, cheap enough for CI.
#
# Usage: scripts/fuzz-smoke.sh [build-dir]   (default: build/fuzz in the repository)
#
# To fuzz longer, run the fuzzer built here on a working corpus of your own,
# seeded from the one in the test tree, for example:
#   mkdir -p /tmp/jsonrpc-corpus
#   build/fuzz/bin/corvane_jsonrpc_fuzzer -max_total_time=3600 -jobs=4 -workers=4 \
#     /tmp/jsonrpc-corpus corvane/tests/jsonrpc/fuzz/corpus
# Exits non-zero when the fuzzer finds a crash; the input is left in the build dir.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-"$root/build/fuzz"}
seeds="$root/corvane/tests/jsonrpc/fuzz/corpus"

CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_SANITIZE=ON -DCORVANE_BENCHMARKS=OFF
cmake --build "$build_dir" --target corvane_jsonrpc_fuzzer -j "${FUZZ_JOBS:-3}"

# New inputs go to a scratch corpus so the seeds in the tree stay as they are.
# A fixed seed and a fixed number of runs make the smoke run the same on every
# machine, so CI fails only on a change of the code; the time limit is a
# guard for a very slow machine. Exploring belongs to the longer run above.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$build_dir/bin/corvane_jsonrpc_fuzzer" -seed=1 -runs=400000 -max_total_time=120 \
  -artifact_prefix="$build_dir/" "$corpus" "$seeds"
