#!/usr/bin/env bash
# Fails unless the copyright file COPYRIGHT has a paragraph naming each
# header-only library that the build in folder BUILD compiled in
# (scripts/header-libraries.sh), or when that list cannot be made.
# Usage: check-copyright.sh COPYRIGHT BUILD
set -euo pipefail

copyright=$(tr -s ' \n' '  ' <"$1")
libraries=$("$(dirname "$0")/header-libraries.sh" "$2")
missing=()
for library in $libraries; do
  [[ $copyright == *"Debian package $library"[\ .,\;]* ]] || missing+=("$library")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "$1 names no paragraph for: ${missing[*]}" >&2
  exit 1
fi
