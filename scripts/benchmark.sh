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
# BENCH_SERVICE_BUILD_B names a second build measured in the same run (B,
# the first being A): their rounds interleave and each row shows both,
# each against the same floor.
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

# The servers (each build and the floor) share one CPU and the load client
# has another, so that no server gains from a faster core or from sharing the client's; the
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

# Starts the Corvane of build folder $2 in $work/$1 with a token store of
# its own, so that a push to one build never wakes the other, and adds its
# options to service_args.
service_args=()
start_service() {
  local name=$1 dir
  dir=$(cd "$2" && pwd)
  local store="$work/$name/store" app="$work/$name/app" port pid
  local tool=("$dir/bin/pellix-token" --store "$store")
  "${tool[@]}" init >/dev/null
  "${tool[@]}" create --id BENCHRSA --pin 123456 --alg rsa --cert --insert >/dev/null
  "${tool[@]}" create --id BENCHSM2 --pin 123456 --alg sm2 --cert --insert >/dev/null
  "${tool[@]}" create --id BENCHPUSH --pin 123456 --alg rsa --insert >/dev/null
  # The floor signs with the tokens' own keys.
  "$build/bin/pellix-token" --store "$store" signing-key BENCHRSA >"$work/$name/rsa.pem"
  "$build/bin/pellix-token" --store "$store" signing-key BENCHSM2 >"$work/$name/sm2.pem"
  port=$(free_port)
  mkdir -p "$app/Logs"
  cat >"$app/corvane.json" <<JSON
{
  "listenAddress": "127.0.0.1",
  "plainPorts": [$port],
  "maxConnections": 20000
}
JSON
  ln -s "$dir/bin/Corvane" "$app/Corvane"
  # The service's standard output goes to a file, as under a service manager.
  PELLIX_STORE="$store" PELLIX_LOG_DIR="$app/Logs" CORVANE_CONFIG="$app/corvane.json" \
    "${server_pin[@]}" "$app/Corvane" >"$work/$name/service.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  ports+=("$port")
  echo "$name: $dir/bin/Corvane (pid $pid)" >&2
  service_args+=(--service-port "$port" --service-pid "$pid" --service-marker "$store/inserted/BENCHPUSH"
    --rsa-key "$work/$name/rsa.pem" --sm2-key "$work/$name/sm2.pem")
}

ports=()
start_service A "$service_build"
if [ -n "${BENCH_SERVICE_BUILD_B:-}" ]; then
  start_service B "$BENCH_SERVICE_BUILD_B"
fi

floor_port=$(free_port)
mkdir -p "$work/floor-watched"
touch "$work/floor-watched/marker"
"${server_pin[@]}" "$build/bin/corvane_echo_floor" "$floor_port" "$work/floor-watched" >"$work/floor.out" 2>&1 &
floor_pid=$!
pids+=("$floor_pid")
ports+=("$floor_port")

for port in "${ports[@]}"; do
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
done

echo "floor: echo server (pid $floor_pid)" >&2
"${client_pin[@]}" "$build/bin/corvane_loadbench" "${service_args[@]}" \
  --floor-port "$floor_port" --floor-pid "$floor_pid" --floor-marker "$work/floor-watched/marker" \
  --rsa-token BENCHRSA --sm2-token BENCHSM2 --pin 123456 \
  --sign-cpu "$sign_cpu" --rounds "$rounds"
