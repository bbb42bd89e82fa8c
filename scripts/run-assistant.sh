#!/usr/bin/env bash
# Builds an optimised Lumette and starts it on the desktop. It finds the
# service on its own (ports 10086, 10096, 15331): start scripts/run-demo.sh
# first, in another terminal. Its menu's log entry opens the demo service's
# log folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
demo=${CORVANE_DEMO_DIR:-"$HOME/.local/share/corvane-demo"}
build="$root/build/release"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop display: Lumette is a desktop application." >&2
  exit 1
fi

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target Lumette -j3

umask 077
mkdir -p "$demo/app/Logs"
cat >"$demo/lumette.json" <<JSON
{
  "logDir": "$demo/app/Logs"
}
JSON

export LUMETTE_CONFIG="$demo/lumette.json"
exec "$build/bin/Lumette"
