#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built, and unpacks it.
# Usage: check-package.sh DEB ROOT
# Runs lintian on it, validates its desktop entries and its user unit,
# checks that its copyright file names every header-only library that the
# build (the folder holding DEB) compiled in, builds it again from a copy of
# the sources in another folder and compares the two packages byte for
# byte, and unpacks it into ROOT (emptied first), where the preset of its
# first installation is applied as its postinst applies it. The unpacked
# layout is then started by the end-to-end test InstalledPackageTest
# (CORVANE_PACKAGE_ROOT=ROOT).
#
# By hand, as Debian's piuparts installs, removes and purges it in a fresh
# chroot of the distribution and finds what is left (needs root, the
# package piuparts and the Debian archive; about ten minutes each):
#   sudo piuparts -d bookworm --no-upgrade-test DEB
# and with systemd in the chroot, where the postinst applies the preset; the
# folders that systemd's own installation makes are not the package's:
#   sudo piuparts -d bookworm --no-upgrade-test --extra-old-packages=systemd \
#     -I '/root/\.ssh/' -I '/var/(cache|lib|log)/private/' -I '/var/lib/systemd/(coredump|pstore)/' DEB
set -euo pipefail

deb=$1
root=$2
sources=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$(dirname "$deb")" && pwd)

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

# The unit as a user's service manager loads it, its program and the manual
# pages it names taken from the root (a user manager's checks take no other
# root).
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
sed "s|^ExecStart=|ExecStart=$root|" "$root/usr/lib/systemd/user/corvane.service" >"$check/corvane.service"
MANPATH="$root/usr/share/man:$(manpath -q)" XDG_RUNTIME_DIR="$check" \
  systemd-analyze --user verify "$check/corvane.service"
systemctl --root="$root" --global preset corvane.service
test -L "$root/etc/systemd/user/default.target.wants/corvane.service"

# Each header-only library compiled in is named in the copyright file.
"$sources/scripts/check-copyright.sh" "$root/usr/share/doc/corvane/copyright" "$build"

# The same sources in another folder, built with the same date, give the
# same package.
"$sources/scripts/check-reproducible.sh" "$deb"
echo "Package checked and unpacked into $root"
