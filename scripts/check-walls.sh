#!/usr/bin/env bash
# Fails naming each #include that crosses a wall: the service's libraries
# stand in the order foundation < cloud < jsonrpc < methods < server and a
# lower one includes no higher one; they see of the token library only its
# public header. The token library, the shared handles, the shared
# socket-table lookup (for the server and the assistant only) and the
# assistant are walls of their own. Tests are not checked: they include what they test.
#
# Usage: scripts/check-walls.sh [source-root]   (default: this repository)
set -euo pipefail

root=$(cd "${1:-"$(dirname "${BASH_SOURCE[0]}")/.."}" && pwd)
cd "$root"

# Where a quoted include is looked for after the including file's folder;
# corvane/Corvane stands for jsonrpc's include root and catches "server/..."
# written the same way.
roots=(corvane/Corvane/foundation corvane/Corvane/cloud corvane/Corvane/methods corvane/Corvane/server
  corvane/Corvane pellix/include pellix/src handles sockettable assistant)

# What each wall may include.
declare -A allowed=(
  [handles]="handles"
  [sockettable]="handles sockettable"
  [pellix]="handles pellix-api pellix"
  [foundation]="handles pellix-api foundation"
  [cloud]="handles pellix-api foundation cloud"
  [jsonrpc]="handles pellix-api foundation cloud jsonrpc"
  [methods]="handles pellix-api foundation cloud jsonrpc methods"
  [server]="handles sockettable pellix-api foundation cloud jsonrpc methods server"
  [assistant]="handles sockettable assistant"
)

# Sets `wall` to the wall of a path relative to the root.
wall_of() {
  case "$1" in
    handles/*) wall=handles ;;
    sockettable/tests/*) wall=tests ;;
    sockettable/*) wall=sockettable ;;
    pellix/include/*) wall=pellix-api ;;
    pellix/tests/*) wall=tests ;;
    pellix/*) wall=pellix ;;
    corvane/Corvane/*/*)
      wall=${1#corvane/Corvane/}
      wall=${wall%%/*}
      ;;
    assistant/tests/*) wall=tests ;;
    assistant/*) wall=assistant ;;
    *) wall=other ;;
  esac
}

# Sets `target` to the file an include names, relative to the root; empty
# when it is not one of ours (generated, or from a package).
resolve() {
  local from=$1 name=$2 candidate
  target=
  for candidate in "${from%/*}/$name" "${roots[@]/%//$name}"; do
    if [ -f "$candidate" ]; then
      target=$candidate
      [[ "$candidate" != *..* ]] || target=$(realpath -m --relative-to="$root" "$candidate")
      return
    fi
  done
}

crossings=0
while IFS=: read -r file line; do
  wall_of "$file"
  from_wall=$wall
  [ -n "${allowed[$from_wall]:-}" ] || continue
  name=${line#*\"}
  name=${name%%\"*}
  resolve "$file" "$name"
  [ -n "$target" ] || continue
  wall_of "$target"
  if [[ " ${allowed[$from_wall]} " != *" $wall "* ]]; then
    echo "$file includes \"$name\" ($wall), which $from_wall may not include" >&2
    crossings=$((crossings + 1))
  fi
done < <(find handles sockettable pellix corvane/Corvane assistant \( -name tests -prune \) -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')

if [ "$crossings" -gt 0 ]; then
  echo "$crossings include(s) cross a wall" >&2
  exit 1
fi
echo "Walls: no include crosses one"
