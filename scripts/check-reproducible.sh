#!/usr/bin/env bash
# Builds the Debian package again from a copy of these sources in another
# folder and fails when it is not the same, byte for byte, as DEB, which
# scripts/package.sh built from this folder.
# Usage: check-reproducible.sh DEB
#
# The copy holds the files of the working tree that git tracks or would
# track (not the build folders); it is built with the date of DEB's
# changelog, the SOURCE_DATE_EPOCH of the first build. On a difference the
# files that differ are listed.
set -euo pipefail

deb=$(readlink -f "$1")
sources=$(cd "$(dirname "$0")/.." && pwd)
other=$(mktemp -d /tmp/corvane-rebuild.XXXXXX)
trap 'rm -rf "$other"' EXIT

git -C "$sources" ls-files -z --cached --others --exclude-standard |
  (cd "$sources" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
  tar -C "$sources" --null -T - -cf - | tar -C "$other" -xf -
changelog=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/corvane/changelog.gz | gunzip)
epoch=$(date -d "$(sed -n 's/^ -- .*>  //p' <<<"$changelog")" +%s)
again=$(SOURCE_DATE_EPOCH=$epoch "$other/scripts/package.sh")
if cmp -s "$deb" "$again"; then
  echo "Reproducible: the package built in $other is the same"
  exit 0
fi

echo "Not reproducible: the package built in $other differs from $deb; what differs:" >&2
for n in 1 2; do
  package=$deb
  [ $n = 2 ] && package=$again
  dpkg-deb -R "$package" "$other/unpacked$n"
  (cd "$other/unpacked$n" && find . -type f -print0 | sort -z | xargs -0 md5sum) >"$other/sums$n"
  dpkg-deb -c "$package" >"$other/list$n"
done
diff "$other/sums1" "$other/sums2" >&2 || true
diff "$other/list1" "$other/list2" >&2 || true
exit 1
