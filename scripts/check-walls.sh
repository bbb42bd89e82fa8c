#!/usr/bin/env bash
# Fails naming each include that crosses a wall. Of the service's libraries
# foundation < cloud < methods < server, a lower one includes no higher one;
# jsonrpc includes nothing of ours, and only methods and server include it;
# they see of the token library only its public header. The token library,
# the shared handles, the shared socket-table lookup (for the server and the
# assistant only) and the assistant are walls of their own. Tests are not
# checked: they include what they test.
#
# Every form is read: quoted and angle-bracket names, spelt with comments or
# continued lines; a quoted name is looked for in the including file's folder
# first, both forms then in every include root. Our code needs no other
# form, so #include_next, #import and a name made by a macro are refused,
# and so is an include of one of our files that the check does not read.
#
# Usage: scripts/check-walls.sh [source-root]   (default: this repository)
set -euo pipefail

root=$(cd "${1:-"$(dirname "${BASH_SOURCE[0]}")/.."}" && pwd -P)
cd "$root"

# The folders checked, and where an include is looked for; corvane/Corvane
# stands for jsonrpc's include root and catches "server/..." written the
# same way.
checked=(handles sockettable pellix corvane/Corvane assistant)
roots=(corvane/Corvane/foundation corvane/Corvane/cloud corvane/Corvane/methods corvane/Corvane/server
  corvane/Corvane pellix/include pellix/src handles sockettable assistant)

# What each wall may include: what it needs, no more.
declare -A allowed=(
  [handles]="handles"
  [sockettable]="sockettable"
  [pellix-api]="pellix-api"
  [pellix]="handles pellix-api pellix"
  [foundation]="handles pellix-api foundation"
  [jsonrpc]="jsonrpc"
  [cloud]="handles pellix-api foundation cloud"
  [methods]="pellix-api foundation cloud jsonrpc methods"
  [server]="sockettable pellix-api foundation cloud jsonrpc methods server"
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

# The files the check reads.
sources() {
  find "${checked[@]}" \( -name tests -prune \) -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0
}

# Prints "file<TAB>directive<TAB>operand" for each #include, #include_next
# and #import (or %: for #), continued lines joined and comments taken out
# as the preprocessor does before it reads a directive.
directives() {
  sources | xargs -0 perl -0777 -ne '
    s/\\\r?\n//g;
    s{("(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)|/\*.*?\*/|//[^\n]*}{defined $1 ? $1 : " "}gse;
    for (split /\n/) {
      print "$ARGV\t$1\t$2\n" if /^\s*(?:#|%:)\s*(include|include_next|import)\b\s*(.*?)\s*$/;
    }'
}

# Sets `targets` to the files of ours that an include may name, relative to
# the root: the one in the including file's folder for a quoted name, else
# every one in an include root (which the compiler takes depends on the
# target's include path, so each must be allowed). Empty when none is ours
# (generated, or from a package).
resolve() {
  local from=$1 form=$2 name=$3 candidate
  local -a candidates=("${roots[@]/%//$name}")
  targets=()
  if [[ $name == /* ]]; then
    candidates=("$name")
  elif [ "$form" = quoted ] && [ -f "${from%/*}/$name" ]; then
    candidates=("${from%/*}/$name")
  fi
  for candidate in "${candidates[@]}"; do
    [ -f "$candidate" ] || continue
    [[ $candidate != /* && /$candidate/ != */./* && /$candidate/ != */../* ]] ||
      candidate=$(realpath --relative-to="$root" "$candidate")
    targets+=("$candidate")
  done
}

# A path names its wall only where no link leads elsewhere.
links=$(find "${checked[@]}" -type l)
if [ -n "$links" ]; then
  echo "The sources hold symbolic links, which the wall check cannot follow: $links" >&2
  exit 1
fi

found=$(directives)
crossings=0
refuse() {
  echo "$1" >&2
  crossings=$((crossings + 1))
}

while IFS=$'\t' read -r file directive operand; do
  wall_of "$file"
  from_wall=$wall
  [ -n "${allowed[$from_wall]:-}" ] || continue
  if [ "$directive" = include ] && [[ $operand =~ ^\"([^\"]+)\"$ ]]; then
    resolve "$file" quoted "${BASH_REMATCH[1]}"
  elif [ "$directive" = include ] && [[ $operand =~ ^\<([^\>]+)\>$ ]]; then
    resolve "$file" angle "${BASH_REMATCH[1]}"
  else
    refuse "$file has #$directive $operand, a form the walls do not allow"
    continue
  fi
  for target in "${targets[@]}"; do
    wall_of "$target"
    if [[ $target != *.h && $target != *.cpp ]]; then
      refuse "$file includes $operand ($target), a file the wall check does not read"
    elif [[ " ${allowed[$from_wall]} " != *" $wall "* ]]; then
      refuse "$file includes $operand ($wall), which $from_wall may not include"
    fi
  done
done <<<"$found"

if [ "$crossings" -gt 0 ]; then
  echo "$crossings include(s) cross a wall" >&2
  exit 1
fi
echo "Walls: no include crosses one"
