#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built, and unpacks it.
# Usage: check-package.sh DEB ROOT
# Runs lintian on it, validates its desktop entries and its user unit, and
# unpacks it into ROOT (emptied first), where the preset of its first
# installation is applied as its postinst applies it. The unpacked layout
# is then started by the end-to-end test InstalledPackageTest
# (CORVANE_PACKAGE_ROOT=ROOT).
set -euo pipefail

deb=$1
root=$2

# Every warning fails, but those the package explains in its overrides.
lintian --fail-on error,warning --tag-display-limit 0 "$deb"

rm -rf "$root"
mkdir -p "$root"
root=$(cd "$root" && pwd)
dpkg-deb -x "$deb" "$root"

desktop-file-validate "$root/usr/share/applications/lumette.desktop" "$root/etc/xdg/autostart/lumette.desktop"
for size in 16 22 24 32 48 64 128 256; do
  test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/lumette.png"
done

# The unit as a user's service manager loads it, its program taken from the
# root (a user manager's checks take no other root).
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
sed "s|^ExecStart=|ExecStart=$root|" "$root/usr/lib/systemd/user/corvane.service" >"$check/corvane.service"
XDG_RUNTIME_DIR="$check" systemd-analyze --user verify "$check/corvane.service"
systemctl --root="$root" --global preset corvane.service
test -L "$root/etc/systemd/user/default.target.wants/corvane.service"
echo "Package checked and unpacked into $root"
