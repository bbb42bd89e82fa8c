#!/usr/bin/env bash
# Applies the project's one C++ style (.clang-format) to every tracked C++
# file; with --check, changes nothing and fails naming each file that drifts.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = "--check" ]; then
  drift=()
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || drift+=("$f")
  done
  if [ ${#drift[@]} -gt 0 ]; then
    echo "These files do not follow .clang-format (run scripts/format.sh):" >&2
    printf '  %s\n' "${drift[@]}" >&2
    exit 1
  fi
  echo "C++ style: ${#files[@]} files follow .clang-format"
else
  clang-format -i "${files[@]}"
fi
