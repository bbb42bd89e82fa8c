#!/usr/bin/env bash
# Builds an optimised Corvane and runs it in the foreground against a demo
# software token. Ctrl-C stops it.
#
# Everything of the demo lives in one folder, CORVANE_DEMO_DIR (default
# ~/.local/share/corvane-demo), made on the first run and reused after:
#   store/               the software token store: one inserted RSA token
#                        with a certificate, device id DEMOTOKEN0000001, PIN 123456
#   app/                 the service's application directory:
#     Corvane            a link to the optimised build
#     corvane.json       its settings (mode 0600)
#     keys/pin-key.pem   private key for encrypted PINs (mode 0600)
#     keys/pin-key.pub.pem   its public key, for the web pages
#     Logs/              the service's and the token library's logs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
demo=${CORVANE_DEMO_DIR:-"$HOME/.local/share/corvane-demo"}
build="$root/build/release"
store="$demo/store"
app="$demo/app"
token_id=DEMOTOKEN0000001

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target Corvane pellix-token -j3

umask 077
mkdir -p "$app/keys" "$app/Logs"
tool=("$build/bin/pellix-token" --store "$store")

if [ ! -d "$store" ]; then
  "${tool[@]}" init
  "${tool[@]}" create --id "$token_id" --pin 123456 --alg rsa --cert --double --insert \
    --subject "/C=CN/ST=演示省/L=演示市/O=演示单位/OU=电子签章部/CN=演示用户@$token_id/serialNumber=91110000DEMO00001X"
fi

if [ ! -f "$app/keys/pin-key.pem" ]; then
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$app/keys/pin-key.pem" 2>/dev/null
  openssl pkey -in "$app/keys/pin-key.pem" -pubout -out "$app/keys/pin-key.pub.pem"
fi
chmod 600 "$app/keys/pin-key.pem"

cat >"$app/corvane.json" <<'JSON'
{
  "listenAddress": "127.0.0.1",
  "pinKeyFile": "keys/pin-key.pem"
}
JSON
chmod 600 "$app/corvane.json"

# The service takes its application directory from the path it is started by.
ln -sfn "$build/bin/Corvane" "$app/Corvane"

# The service takes the first of these ports that nothing listens on.
port=""
for candidate in 10086 10096 15331; do
  if ! lsof -i ":$candidate" 2>/dev/null | grep -q LISTEN; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  echo "Ports 10086, 10096 and 15331 are all taken: is Corvane already running?" >&2
  exit 1
fi

cat <<INFO
Corvane listens on ws://127.0.0.1:$port (the TLS endpoint is not started).
Logs:        $app/Logs (Corvane.log, Corvane_error.log, Pellix.log)
Token store: $store (token $token_id, PIN 123456)
Remove or insert the demo token while it runs:
  $build/bin/pellix-token --store $store remove $token_id
  $build/bin/pellix-token --store $store insert $token_id
Stop with Ctrl-C.

INFO

export PELLIX_STORE="$store"
export PELLIX_LOG_DIR="$app/Logs"
export CORVANE_CONFIG="$app/corvane.json"
exec "$app/Corvane"
