#!/usr/bin/env bash
# Fails naming each include that crosses a wall, and each include folder
# through which a library sees across one. Of the service's libraries
# foundation < cloud < methods < server, a lower one includes no higher one;
# jsonrpc includes nothing of ours, and only methods and server include it;
# they see of the token library only its public header. The token library,
# the shared handles, the shared socket-table lookup (for the server and the
# assistant only) and the assistant are walls of their own. Files in a
# tests/ folder are not checked, and no library may include them.
#
# Every file of the libraries' folders is read, whatever its name, except
# the CMake, QML, JSON, script, page, picture and font files; it is read as
# clang and GCC read it (scripts/include-directives.pl). Every form of
# include is read: quoted and angle-bracket names, spelt with comments or
# joined lines; a quoted name is looked for in the including file's folder
# first, both forms then in every include root, ours below and every
# include folder CMake adds. Our code needs no other form, so #include_next,
# #import and a name made by a macro are refused, and so is an include of
# one of our files that the check does not read.
#
# CMake's include folders are read from a configuration of the tree
# (scripts/cmake-include-folders.pl): each library may be compiled only with
# folders that hold nothing of ours but what it may include.
#
# Usage: scripts/check-walls.sh [source-root [cmake-folder]]
# cmake-folder: where the tree is configured, and kept for later runs on the
# same CMake files; a temporary folder by default.
set -euo pipefail

root=$(cd "${1:-"$(dirname "${BASH_SOURCE[0]}")/.."}" && pwd -P)
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
cmake_folder=${2:-}
cd "$root"

# The folders checked for links, and where an include is looked for besides
# CMake's include folders; corvane/Corvane stands for jsonrpc's include root and
# catches "server/..." written the same way.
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
  case "/$1/" in
    */tests/*)
      wall=tests
      return
      ;;
  esac
  case "$1" in
    handles/*) wall=handles ;;
    sockettable/*) wall=sockettable ;;
    pellix/include/*) wall=pellix-api ;;
    pellix/*) wall=pellix ;;
    corvane/Corvane/*/*)
      wall=${1#corvane/Corvane/}
      wall=${wall%%/*}
      ;;
    assistant/*) wall=assistant ;;
    *) wall=other ;;
  esac
}

# Whether a file holds something other than C or C++.
is_data() {
  case "${1##*/}" in
    CMakeLists.txt | *.cmake | *.qml | *.qrc | *.json | *.py | *.sh | *.js | *.html | *.md | *.png | *.svg | *.ttf)
      return 0
      ;;
  esac
  local start=
  { IFS= read -r -n 2 -d '' start || true; } <"$1"
  [ "$start" = '#!' ]
}

# Every file of the tree, relative to the root, but for build folders.
builds=()
while IFS= read -r -d '' cache; do
  builds+=(-o -path "${cache%/CMakeCache.txt}")
done < <(find . -name .git -prune -o -name CMakeCache.txt -print0)
# and the wall of each that holds C or C++.
declare -A wall_at=()
while IFS= read -r -d '' file; do
  wall_of "$file"
  is_data "$file" || wall_at[$file]=$wall
done < <(find . -mindepth 1 \( -name .git "${builds[@]}" \) -prune -o -type f -printf '%P\0')

# The files the check reads: those of the checked walls that hold C or C++.
sources() {
  local file
  for file in "${!wall_at[@]}"; do
    if [ -n "${allowed[${wall_at[$file]}]:-}" ]; then printf '%s\0' "$file"; fi
  done
}

# Sets `targets` to the paths given that are files of ours, relative to the
# root.
ours() {
  local candidate
  targets=()
  for candidate; do
    [ -f "$candidate" ] || continue
    [[ $candidate != /* && /$candidate/ != */./* && /$candidate/ != */../* ]] ||
      candidate=$(realpath --relative-to="$root" "$candidate")
    if [[ $candidate != ../* ]]; then targets+=("$candidate"); fi
  done
}

# Sets `targets` to the files of ours that an include may name, relative to
# the root: the one in the including file's folder for a quoted name, else
# every one in an include root (which the compiler takes depends on the
# target's include path, so each must be allowed). Empty when none is ours
# (generated, or from a package).
declare -A resolved=()
resolve() {
  local from=$1 form=$2 name=$3 IFS=$'\t'
  if [ "$form" = quoted ] && [[ $name != /* ]] && [ -f "${from%/*}/$name" ]; then
    ours "${from%/*}/$name"
    return
  fi
  if [ -z "${resolved[$name]+set}" ]; then
    if [[ $name == /* ]]; then
      ours "$name"
    else
      ours "${roots[@]/%//$name}"
    fi
    resolved[$name]="${targets[*]}"
  fi
  read -r -a targets <<<"${resolved[$name]}"
}

# Sets `seen` to the walls of the files of ours that an include folder
# reaches (folders and files relative to the root, "." for all of it). A
# tests/ folder inside one is left to the include check, which refuses any
# include of it.
declare -A seen_in=()
walls_seen_through() {
  local reached=$1 reach prefix file walls=" "
  local -a reaches
  if [[ -z ${seen_in[x$reached]+set} ]]; then
    IFS=$'\x1f' read -r -a reaches <<<"$reached"
    for reach in "${reaches[@]}"; do
      if [ "$reach" = . ]; then
        prefix=
      elif [ -d "$reach" ]; then
        prefix=$reach/
      else
        prefix=$reach
      fi
      for file in "${!wall_at[@]}"; do
        [[ $file == "$prefix"* && /${file#"$prefix"} != */tests/* ]] || continue
        [[ $walls == *" ${wall_at[$file]} "* ]] || walls+="${wall_at[$file]} "
      done
    done
    seen_in[x$reached]=$walls
  fi
  seen=${seen_in[x$reached]}
}

# A path names its wall only where no link leads elsewhere.
links=$(find "${checked[@]}" -type l)
if [ -n "$links" ]; then
  echo "The sources hold symbolic links, which the wall check cannot follow: $links" >&2
  exit 1
fi

# CMake's view of the tree.
if [ -z "$cmake_folder" ]; then
  cmake_folder=$(mktemp -d)
  trap 'rm -rf "$cmake_folder"' EXIT
fi
if ! compgen -G "$cmake_folder/.cmake/api/v1/reply/index-*.json" >/dev/null; then
  mkdir -p "$cmake_folder/.cmake/api/v1/query"
  touch "$cmake_folder/.cmake/api/v1/query/codemodel-v2"
  if ! configured=$(cmake -S "$root" -B "$cmake_folder" 2>&1); then
    printf 'CMake could not configure the tree:\n%s\n' "$configured" >&2
    exit 1
  fi
fi
include_folders=$("$scripts/cmake-include-folders.pl" "$cmake_folder" "$root")

crossings=0
refuse() {
  echo "$1" >&2
  crossings=$((crossings + 1))
}

# Each library is compiled with only the include folders it may see; every
# folder that holds files of ours is an include root.
declare -A checked_view=() is_root=()
for folder in "${roots[@]}"; do is_root[$folder]=1; done
while IFS=$'\t' read -r target source folder place reached; do
  walls_seen_through "$reached"
  if [ "$seen" != " " ] && [ -z "${is_root[$folder]:-}" ]; then
    is_root[$folder]=1
    roots+=("$folder")
  fi
  wall_of "$source"
  from_wall=$wall
  [ -n "${allowed[$from_wall]:-}" ] && [ -z "${checked_view[$target $from_wall $folder]:-}" ] || continue
  checked_view[$target $from_wall $folder]=1
  for wall in $seen; do
    [[ " ${allowed[$from_wall]} " == *" $wall "* ]] ||
      refuse "$target ($from_wall) sees $folder ($wall) through the include folder added at $place, which $from_wall may not include"
  done
done <<<"$include_folders"

found=$(sources | xargs -0 -r "$scripts/include-directives.pl")

while IFS=$'\t' read -r file directive operand; do
  [ -n "$file" ] || continue
  wall_of "$file"
  from_wall=$wall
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
    if is_data "$target"; then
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
