#!/usr/bin/env bash
# Starts the real service with software tokens and the assistant on a virtual
# 1280x1024 display, walks the assistant through its pages and dialogs, and
# saves a PNG of each into a folder.
#
# Usage: scripts/screenshots.sh [OUTPUT_DIR [BUILD_DIR]]
#   OUTPUT_DIR  default: screenshots (made if missing; printed at the end)
#   BUILD_DIR   a configured build tree, default: build/test; the tour
#               program is built there when missing
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-screenshots}")
build=$(realpath -m "${2:-$root/build/test}")
tour="$build/bin/lumette_screenshots"

if [ ! -x "$tour" ]; then
  cmake --build "$build" --target lumette_screenshots -j3
fi
mkdir -p "$out"

# Software rendering: the virtual display has no OpenGL. The sanitizer
# build's leak check would report Qt's platform objects held at exit.
export QT_QPA_PLATFORM=xcb
export QT_QUICK_BACKEND=software
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

xvfb-run -a -s "-screen 0 1280x1024x24" "$tour" "$out"
echo "Screenshots in $out"
