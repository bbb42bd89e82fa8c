#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Works as root (CI) or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebsocketpp-dev libasio-dev rapidjson-dev
  libcurl4-openssl-dev libssl-dev openssl liblog4cplus-dev
  libcpp-httplib-dev libmimalloc-dev
  clang clang-format libclang-rt-14-dev
  qtbase5-dev qtdeclarative5-dev libqt5websockets5-dev qtquickcontrols2-5-dev
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-window2 qml-module-qtgraphicaleffects
  qml-module-qt-labs-platform qml-module-qttest qttranslations5-l10n
  xvfb xauth fonts-wqy-microhei python3-fonttools
  chromium
  pinentry-qt pinentry-curses strace xdotool iproute2
  dpkg-dev lintian desktop-file-utils systemd qtdeclarative5-dev-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
