#!/usr/bin/env bash
# Starts the real service with software tokens and the assistant on a virtual
# display, walks the assistant through its pages and dialogs, and saves a PNG
# of each into a folder.
#
# Usage: scripts/screenshots.sh [OUTPUT_DIR [BUILD_DIR [SCREEN]]]
#   OUTPUT_DIR  default: screenshots (made if missing; printed at the end)
#   BUILD_DIR   a configured build tree, default: build/test; the tour
#               program is built there when missing
#   SCREEN      the virtual display's size, WIDTHxHEIGHT, default 1280x1024;
#               on a screen shorter than a page the tour also pictures the
#               page scrolled to its end
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-screenshots}")
build=$(realpath -m "${2:-$root/build/test}")
tour="$build/bin/lumette_screenshots"
screen=${3:-1280x1024}
if ! [[ $screen =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "SCREEN must be WIDTHxHEIGHT, not $screen" >&2
  exit 2
fi

if [ ! -x "$tour" ]; then
  cmake --build "$build" --target lumette_screenshots -j3
fi
mkdir -p "$out"

# Software rendering: the virtual display has no OpenGL. The sanitizer
# build's leak check would report Qt's platform objects held at exit.
export QT_QPA_PLATFORM=xcb
export QT_QUICK_BACKEND=software
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

xvfb-run -a -s "-screen 0 ${screen}x24" "$tour" "$out"
echo "Screenshots in $out"
