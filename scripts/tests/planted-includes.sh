#!/usr/bin/env bash
# Plants, one at a time, an include that crosses a wall (each form the
# compiler would follow) in a copy of the sources, and expects
# scripts/check-walls.sh to refuse it with the message given.
# Usage: scripts/tests/planted-includes.sh [source-root]
set -euo pipefail

sources=$(cd "${1:-"$(dirname "${BASH_SOURCE[0]}")/../.."}" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir "$copy/corvane"
cp -r "$sources/handles" "$sources/sockettable" "$sources/pellix" "$sources/assistant" "$sources/scripts" "$copy"
cp -r "$sources/corvane/Corvane" "$sources/corvane/CMakeLists.txt" "$copy/corvane"
"$copy/scripts/check-walls.sh" >/dev/null

# file | planted lines (printf %b) | what the refusal says
failures=0
while IFS='|' read -r file planted refusal; do
  cp "$copy/$file" "$copy/original"
  printf '%b\n' "$planted" >>"$copy/$file"
  if output=$("$copy/scripts/check-walls.sh" 2>&1); then
    echo "not refused: $planted in $file" >&2
    failures=$((failures + 1))
  elif [[ $output != *"$file $refusal"* ]]; then
    printf 'refused otherwise than "%s": %s in %s\n%s\n' "$refusal" "$planted" "$file" "$output" >&2
    failures=$((failures + 1))
  fi
  mv "$copy/original" "$copy/$file"
done <<'TABLE'
corvane/Corvane/methods/PinMethods.cpp|#include "server/Jsonrpc.h"|includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include <../server/DialogBacklog.h>|includes <../server/DialogBacklog.h> (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include "../server/DialogBacklog.h"|includes "../server/DialogBacklog.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include <DialogBacklog.h>|includes <DialogBacklog.h> (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|# /* a comment */ include "server/Jsonrpc.h"|includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include \\\n"server/Jsonrpc.h"|includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|%:include "server/Jsonrpc.h"|includes "server/Jsonrpc.h" (server), which methods may not include
corvane/Corvane/methods/PinMethods.cpp|#include_next "server/Jsonrpc.h"|has #include_next "server/Jsonrpc.h", a form the walls do not allow
corvane/Corvane/methods/PinMethods.cpp|#import "server/Jsonrpc.h"|has #import "server/Jsonrpc.h", a form the walls do not allow
corvane/Corvane/methods/PinMethods.cpp|#define PEER "server/Jsonrpc.h"\n#include PEER|has #include PEER, a form the walls do not allow
corvane/Corvane/methods/PinMethods.cpp|#include "../../CMakeLists.txt"|includes "../../CMakeLists.txt" (corvane/CMakeLists.txt), a file the wall check does not read
corvane/Corvane/jsonrpc/Value.cpp|#include "Settings.h"|includes "Settings.h" (foundation), which jsonrpc may not include
corvane/Corvane/jsonrpc/Value.cpp|#include <ByteArray.h>|includes <ByteArray.h> (foundation), which jsonrpc may not include
corvane/Corvane/cloud/http.cpp|#include "jsonrpc/Value.h"|includes "jsonrpc/Value.h" (jsonrpc), which cloud may not include
corvane/Corvane/foundation/Settings.cpp|#include <HttpClient.h>|includes <HttpClient.h> (cloud), which foundation may not include
pellix/include/Pellix.h|#include "common/Failure.h"|includes "common/Failure.h" (pellix), which pellix-api may not include
assistant/Desktop.cpp|#include <../corvane/Corvane/foundation/Settings.h>|includes <../corvane/Corvane/foundation/Settings.h> (foundation), which assistant may not include
sockettable/TcpEnd.cpp|#include "Handles.h"|includes "Handles.h" (handles), which sockettable may not include
TABLE

if [ "$failures" -gt 0 ]; then
  echo "$failures planted include(s) not refused as expected" >&2
  exit 1
fi
echo "Every planted include refused"
