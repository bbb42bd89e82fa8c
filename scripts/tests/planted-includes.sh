#!/usr/bin/env bash
# Plants, one at a time, an include that crosses a wall (each form the
# compiler would follow) in a copy of the tree, and expects
# scripts/check-walls.sh to refuse it with the message given. A case planted
# in a CMake file is checked on a configuration of its own; the others share
# one.
# Usage: scripts/tests/planted-includes.sh [source-root]
set -euo pipefail

sources=$(cd "${1:-"$(dirname "${BASH_SOURCE[0]}")/../.."}" && pwd)
copy=$(mktemp -d)
configured=$(mktemp -d)
saved=$(mktemp -d)
trap 'rm -rf "$copy" "$configured" "$saved"' EXIT
tar -C "$sources" --exclude=.git --exclude-tag-all=CMakeCache.txt -cf - . | tar -xf - -C "$copy"
"$copy/scripts/check-walls.sh" "$copy" "$configured" >/dev/null

# Appends printf %b lines to a file of the copy, made if missing; `unplant`
# puts every planted file back as it was.
planted=()
plant() {
  if [ -e "$copy/$1" ]; then
    cp "$copy/$1" "$saved/${#planted[@]}"
  fi
  mkdir -p "$(dirname "$copy/$1")"
  printf '%b\n' "$2" >>"$copy/$1"
  planted+=("$1")
}
unplant() {
  local i
  for i in "${!planted[@]}"; do
    if [ -e "$saved/$i" ]; then
      mv "$saved/$i" "$copy/${planted[$i]}"
    else
      rm "$copy/${planted[$i]}"
    fi
  done
  planted=()
}

# file | planted lines | what the refusal says | a file planted with it: path=lines
failures=0
while IFS='|' read -r file lines refusal companion; do
  plant "$file" "$lines"
  if [ -n "$companion" ]; then
    plant "${companion%%=*}" "${companion#*=}"
  fi
  case "$file" in
    *CMakeLists.txt | *.cmake) check=("$copy/scripts/check-walls.sh" "$copy") ;;
    *) check=("$copy/scripts/check-walls.sh" "$copy" "$configured") ;;
  esac
  if output=$("${check[@]}" 2>&1); then
    echo "not refused: $lines in $file" >&2
    failures=$((failures + 1))
  elif [[ $output != *"$refusal"* ]]; then
    printf 'refused otherwise than "%s": %s in %s\n%s\n' "$refusal" "$lines" "$file" "$output" >&2
    failures=$((failures + 1))
  fi
  unplant
done <<'TABLE'
corvane/Corvane/methods/PinMethods.cpp|#include "server/Jsonrpc.h"|PinMethods.cpp includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include <../server/DialogBacklog.h>|PinMethods.cpp includes <../server/DialogBacklog.h> (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include "../server/DialogBacklog.h"|PinMethods.cpp includes "../server/DialogBacklog.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include <DialogBacklog.h>|PinMethods.cpp includes <DialogBacklog.h> (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|# /* a comment */ include "server/Jsonrpc.h"|PinMethods.cpp includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include \\\n"server/Jsonrpc.h"|PinMethods.cpp includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include \\ \n"server/Jsonrpc.h"|PinMethods.cpp includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|%:include "server/Jsonrpc.h"|PinMethods.cpp includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|const char* const kBridge = R"x(" /* )x";\n#include "server/Jsonrpc.h"\n// */|PinMethods.cpp includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|// a comment\r#include "server/Jsonrpc.h"|PinMethods.cpp includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include "tests/Bridge.h"|PinMethods.cpp includes "tests/Bridge.h" (tests), which methods may not include|corvane/Corvane/methods/tests/Bridge.h=#include "../../server/Jsonrpc.h"
corvane/Corvane/methods/Bridge.cc|#include "../server/DialogBacklog.h"|Bridge.cc includes "../server/DialogBacklog.h" (server), which methods may not include
corvane/Corvane/methods/Bridge.h|\xef\xbb\xbf#include "server/Jsonrpc.h"|Bridge.h includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/HandlerFrame.h|#include "support/TempDir.h"|HandlerFrame.h includes "support/TempDir.h" (tests), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include_next "server/Jsonrpc.h"|PinMethods.cpp has #include_next "server/Jsonrpc.h", a form the walls do not allow
corvane/Corvane/methods/PinMethods.cpp|#import "server/Jsonrpc.h"|PinMethods.cpp has #import "server/Jsonrpc.h", a form the walls do not allow
corvane/Corvane/methods/PinMethods.cpp|#define PEER "server/Jsonrpc.h"\n#include PEER|PinMethods.cpp has #include PEER, a form the walls do not allow
corvane/Corvane/methods/PinMethods.cpp|#include "../../CMakeLists.txt"|PinMethods.cpp includes "../../CMakeLists.txt" (corvane/CMakeLists.txt), a file the wall check does not read
corvane/Corvane/jsonrpc/Value.cpp|#include "Settings.h"|Value.cpp includes "Settings.h" (foundation), which jsonrpc may not include
corvane/Corvane/jsonrpc/Value.cpp|#include <ByteArray.h>|Value.cpp includes <ByteArray.h> (foundation), which jsonrpc may not include
corvane/Corvane/cloud/http.cpp|#include "jsonrpc/Value.h"|http.cpp includes "jsonrpc/Value.h" (jsonrpc), which cloud may not include
corvane/Corvane/foundation/Settings.cpp|#include <HttpClient.h>|Settings.cpp includes <HttpClient.h> (cloud), which foundation may not include
pellix/include/Pellix.h|#include "common/Failure.h"|Pellix.h includes "common/Failure.h" (pellix), which pellix-api may not include
assistant/Desktop.cpp|#include <../corvane/Corvane/foundation/Settings.h>|Desktop.cpp includes <../corvane/Corvane/foundation/Settings.h> (foundation), which assistant may not include
sockettable/TcpEnd.cpp|#include "Handles.h"|TcpEnd.cpp includes "Handles.h" (handles), which sockettable may not include
corvane/CMakeLists.txt|target_include_directories(corvane_methods PRIVATE ${PROJECT_SOURCE_DIR}/handles)|corvane_methods (methods) sees handles (handles) through the include folder added at corvane/CMakeLists.txt:
corvane/CMakeLists.txt|target_link_libraries(corvane_foundation PUBLIC ossl_handles)|corvane_methods (methods) sees handles (handles) through the include folder added at corvane/CMakeLists.txt:
TABLE

if [ "$failures" -gt 0 ]; then
  echo "$failures planted include(s) not refused as expected" >&2
  exit 1
fi
echo "Every planted include refused"
