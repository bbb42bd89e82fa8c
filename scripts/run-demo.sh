#!/usr/bin/env bash
# Builds an optimised Corvane and runs it in the foreground against a demo
# software token. Ctrl-C stops it.
#
# Everything of the demo lives in one folder, CORVANE_DEMO_DIR (default
# ~/.local/share/corvane-demo), made on the first run and reused after:
#   store/               the software token store: one inserted RSA token
#                        with a certificate, device id DEMOTOKEN0000001, PIN 123456
#   token-admin-pin      its administrator PIN, made at random (mode 0600);
#                        unblocking a locked PIN asks for it
#   tls/demo-ca.pem      the demo certificate authority a browser is told to
#                        trust (limited to the demo domain), and its key
#   app/                 the service's application directory:
#     Corvane            a link to the optimised build
#     corvane.json       its settings (mode 0600)
#     keys/pin-key.pem   private key for encrypted PINs (mode 0600)
#     keys/pin-key.pub.pem   its public key, for the web pages
#     keys/tls-key.pem   private key of the TLS endpoint (mode 0600)
#     TLSCertificates/corvane.localhost.crt   its certificate, issued by the
#                        demo CA again whenever it has less than a day left
#     Logs/              the service's and the token library's logs
#
# The TLS endpoint listens on CORVANE_DEMO_TLS_PORT (default 10443).
# The sample signing page (scripts/signing-page) is served on
# http://127.0.0.1:CORVANE_DEMO_PAGE_PORT/ (default 10088), the one origin
# the demo's service lets in.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
demo=${CORVANE_DEMO_DIR:-"$HOME/.local/share/corvane-demo"}
build="$root/build/release"
store="$demo/store"
app="$demo/app"
token_id=DEMOTOKEN0000001
tls_domain=corvane.localhost
tls_port=${CORVANE_DEMO_TLS_PORT:-10443}
tls_ca="$demo/tls/demo-ca.pem"
tls_cert="$app/TLSCertificates/$tls_domain.crt"
page_port=${CORVANE_DEMO_PAGE_PORT:-10088}
page_origin="http://127.0.0.1:$page_port"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target Corvane pellix-token -j3

umask 077
mkdir -p "$app/keys" "$app/Logs" "$app/TLSCertificates" "$demo/tls"
tool=("$build/bin/pellix-token" --store "$store")

admin_pin_file="$demo/token-admin-pin"
# The tool prints an administrator PIN it made once: the demo keeps it.
keep_admin_pin() {
  local out
  out=$("$@")
  printf '%s\n' "$out" | grep -v '^admin PIN: ' || true
  printf '%s\n' "$out" | sed -n 's/^admin PIN: //p' >"$admin_pin_file"
}

if [ ! -d "$store" ]; then
  "${tool[@]}" init
  keep_admin_pin "${tool[@]}" create --id "$token_id" --pin 123456 --alg rsa --cert --double --insert \
    --subject "/C=CN/ST=演示省/L=演示市/O=演示单位/OU=电子签章部/CN=演示用户@$token_id/serialNumber=91110000DEMO00001X"
elif [ ! -s "$admin_pin_file" ]; then
  # A demo store made before tokens had an administrator PIN.
  keep_admin_pin "${tool[@]}" admin-pin "$token_id"
fi

if [ ! -f "$app/keys/pin-key.pem" ]; then
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$app/keys/pin-key.pem" 2>/dev/null
  openssl pkey -in "$app/keys/pin-key.pem" -pubout -out "$app/keys/pin-key.pub.pem"
fi
chmod 600 "$app/keys/pin-key.pem"

# The demo CA may vouch for the demo domain only, so trusting it in a
# browser opens nothing else to whoever reads its key.
if [ ! -f "$tls_ca" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Corvane demo CA" \
    -keyout "$demo/tls/demo-ca.key" -out "$tls_ca" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "nameConstraints=critical,permitted;DNS:$tls_domain" 2>/dev/null
fi
if [ ! -f "$app/keys/tls-key.pem" ]; then
  openssl genrsa -traditional -out "$app/keys/tls-key.pem" 2048 2>/dev/null
fi
chmod 600 "$demo/tls/demo-ca.key" "$app/keys/tls-key.pem"
chmod 644 "$tls_ca"
if ! openssl x509 -in "$tls_cert" -noout -checkend 86400 >/dev/null 2>&1; then
  extensions="$demo/tls/server.ext"
  cat >"$extensions" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:$tls_domain
EXT
  openssl req -new -key "$app/keys/tls-key.pem" -subj "/CN=$tls_domain" |
    openssl x509 -req -days 365 -CA "$tls_ca" -CAkey "$demo/tls/demo-ca.key" -CAcreateserial \
      -extfile "$extensions" -out "$tls_cert" 2>/dev/null
  chmod 644 "$tls_cert"
fi

# No download server serves the demo domain: every outbound transfer goes to
# a closed loopback port, so a certificate refresh fails at once and the
# certificate above stays.
cat >"$app/corvane.json" <<JSON
{
  "listenAddress": "127.0.0.1",
  "pinKeyFile": "keys/pin-key.pem",
  "tlsPort": $tls_port,
  "tlsDomain": "$tls_domain",
  "tlsKeyFile": "keys/tls-key.pem",
  "connectTo": ["::127.0.0.1:1"],
  "allowedOrigins": ["$page_origin"]
}
JSON
chmod 600 "$app/corvane.json"

# The service takes its application directory from the path it is started by.
ln -sfn "$build/bin/Corvane" "$app/Corvane"

# Whether a socket of any user listens on the TCP port, as the service's own
# free-port test sees it (the kernel's socket table).
listening() { [ -n "$(ss -Hltn "sport = :$1")" ]; }

# The service takes the first of these ports that nothing listens on.
port=""
for candidate in 10086 10096 15331; do
  if ! listening "$candidate"; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  echo "Ports 10086, 10096 and 15331 are all taken: is Corvane already running?" >&2
  exit 1
fi

if listening "$tls_port"; then
  echo "Port $tls_port is taken: the TLS endpoint will not start (choose another with CORVANE_DEMO_TLS_PORT)." >&2
fi
if listening "$page_port"; then
  echo "Port $page_port is taken: choose another for the signing page with CORVANE_DEMO_PAGE_PORT." >&2
  exit 1
fi

cat <<INFO
Corvane listens on ws://127.0.0.1:$port and wss://$tls_domain:$tls_port
(a browser trusts the TLS endpoint once it trusts $tls_ca:
see README.md, "The demo's TLS endpoint").
Logs:        $app/Logs (Corvane.log, Corvane_error.log, Pellix.log)
Token store: $store (token $token_id, PIN 123456, administrator PIN $(cat "$admin_pin_file"))
Sample signing page: $page_origin/ (open it in a browser on this machine;
  PIN 123456, then type a text and sign it)
Remove or insert the demo token while it runs:
  $build/bin/pellix-token --store $store remove $token_id
  $build/bin/pellix-token --store $store insert $token_id
Stop with Ctrl-C.

INFO

export PELLIX_STORE="$store"
export PELLIX_LOG_DIR="$app/Logs"
export CORVANE_CONFIG="$app/corvane.json"
python3 -m http.server --bind 127.0.0.1 --directory "$root/scripts/signing-page" "$page_port" \
  >"$app/Logs/signing-page.log" 2>&1 &
page_server=$!
trap 'kill "$page_server" 2>/dev/null' EXIT
"$app/Corvane"
