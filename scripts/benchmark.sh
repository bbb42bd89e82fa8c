#!/usr/bin/env bash
# Measures the service against its floors in one run and prints the table of
# ratios (medians of interleaved rounds): "signDigest" against OpenSSL
# signing with the token's own key, "getVersion" and 50-connection
# throughput against a bare echo server on the same WebSocket packages,
# pushes to 1,000 connections and memory with 10,000 idle connections
# against that echo server. Loopback only; every wait is bounded.
#
#   scripts/benchmark.sh [ROUNDS]          (default 5 rounds)
#
# It builds an optimised build in build/release (BENCH_BUILD moves it).
# BENCH_SERVICE_BUILD names another build folder whose Corvane and
# pellix-token are measured instead, e.g. a build of an older commit.
# Not part of scripts/test.sh: it asserts nothing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
build=${BENCH_BUILD:-"$root/build/release"}
service_build=${BENCH_SERVICE_BUILD:-"$build"}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j3 --target corvane_loadbench corvane_echo_floor Corvane pellix-token

# 10,000 connections on each side of the loopback.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" -lt 10100 ]; then
  echo "benchmark: needs at least 10100 open files (ulimit -Hn is $(ulimit -Hn))" >&2
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

store="$work/store"
tool=("$service_build/bin/pellix-token" --store "$store")
"${tool[@]}" init >/dev/null
"${tool[@]}" create --id BENCHRSA --pin 123456 --alg rsa --cert --insert >/dev/null
"${tool[@]}" create --id BENCHSM2 --pin 123456 --alg sm2 --cert --insert >/dev/null
"${tool[@]}" create --id BENCHPUSH --pin 123456 --alg rsa --insert >/dev/null
# The floor signs with the tokens' own keys.
"$build/bin/pellix-token" --store "$store" signing-key BENCHRSA >"$work/rsa.pem"
"$build/bin/pellix-token" --store "$store" signing-key BENCHSM2 >"$work/sm2.pem"

# Both servers share one CPU and the load client has another, so that
# neither server gains from a faster core or from sharing the client's; the
# raw signatures run on the servers' CPU too. With one CPU nothing is pinned.
read -r -a cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
server_pin=()
client_pin=()
sign_cpu=-1
if [ "${#cpus[@]}" -ge 2 ]; then
  server_pin=(taskset -c "${cpus[0]}")
  client_pin=(taskset -c "${cpus[1]}")
  sign_cpu=${cpus[0]}
fi

service_port=$(free_port)
floor_port=$(free_port)
mkdir -p "$work/app/Logs" "$work/floor-watched"
touch "$work/floor-watched/marker"
cat >"$work/app/corvane.json" <<JSON
{
  "listenAddress": "127.0.0.1",
  "plainPorts": [$service_port],
  "maxConnections": 20000
}
JSON
ln -s "$service_build/bin/Corvane" "$work/app/Corvane"

# The service's standard output goes to a file, as under a service manager.
PELLIX_STORE="$store" PELLIX_LOG_DIR="$work/app/Logs" CORVANE_CONFIG="$work/app/corvane.json" \
  "${server_pin[@]}" "$work/app/Corvane" >"$work/service.out" 2>&1 &
service_pid=$!
pids+=("$service_pid")
"${server_pin[@]}" "$build/bin/corvane_echo_floor" "$floor_port" "$work/floor-watched" >"$work/floor.out" 2>&1 &
floor_pid=$!
pids+=("$floor_pid")

for port in "$service_port" "$floor_port"; do
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
done

echo "service: $service_build/bin/Corvane (pid $service_pid); floor: echo server (pid $floor_pid)" >&2
"${client_pin[@]}" "$build/bin/corvane_loadbench" \
  --service-port "$service_port" --service-pid "$service_pid" \
  --floor-port "$floor_port" --floor-pid "$floor_pid" \
  --rsa-key "$work/rsa.pem" --sm2-key "$work/sm2.pem" --rsa-token BENCHRSA --sm2-token BENCHSM2 --pin 123456 \
  --service-marker "$store/inserted/BENCHPUSH" --floor-marker "$work/floor-watched/marker" \
  --sign-cpu "$sign_cpu" --rounds "$rounds"
