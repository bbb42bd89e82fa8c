#!/usr/bin/env bash
# Runs scripts/check-copyright.sh on builds whose dependency files name one
# system header, against a copyright file, and expects it to pass or fail as
# the table says: a header that no package owns makes the library scan fail,
# which fails the check.
# Usage: scripts/tests/copyright-check.sh
set -euo pipefail

check=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/check-copyright.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# header read by the build | copyright file | outcome | what the output says
failures=0
while IFS='|' read -r header copyright outcome says; do
  rm -rf "$work/build"
  mkdir "$work/build"
  echo "main.o: main.cpp $header" >"$work/build/main.o.d"
  printf '%s\n' "$copyright" >"$work/copyright"
  if output=$("$check" "$work/copyright" "$work/build" 2>&1); then got=passes; else got=fails; fi
  if [ "$got" != "$outcome" ] || [[ $output != *"$says"* ]]; then
    printf 'with %s and "%s": %s, expected it %s saying "%s"\n%s\n' \
      "$header" "$copyright" "$got" "$outcome" "$says" "$output" >&2
    failures=$((failures + 1))
  fi
done <<'TABLE'
/usr/include/rapidjson/document.h|Comment: from the Debian package rapidjson-dev.|passes|
/usr/include/rapidjson/document.h|Comment: from the Debian package libssl-dev.|fails|names no paragraph for: rapidjson-dev
/usr/include/openssl/evp.h||passes|
/usr/include/corvane-no-package-owns-this.h|Comment: from the Debian package rapidjson-dev.|fails|corvane-no-package-owns-this.h
TABLE

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) of the copyright check went otherwise" >&2
  exit 1
fi
echo "The copyright check passes and fails as expected"
