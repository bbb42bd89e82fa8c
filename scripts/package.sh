#!/usr/bin/env bash
# Builds the Debian package of Corvane, Lumette, libPellix and pellix-token
# from an optimised build in build/package, and prints its path.
#
# The layout comes from the install rules (packaging/CMakeLists.txt); the
# control file from packaging/debian with the dependencies that
# dpkg-shlibdeps finds for the linked libraries, and the packages of what
# the programs open at run time: libcurl, and the QML modules that the
# assistant's interface imports.
#
# The same sources give the same package, in whatever folder they lie: the
# build takes its dates from SOURCE_DATE_EPOCH (the last commit's, unless
# given) and sees the source folder as "."; the programs are linked with the
# installed library path at once, as rewriting the build's path at install
# leaves its length in the file.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/package"
work="$build/deb"
stage="$work/debian/corvane"
jobs=${PACKAGE_JOBS:-$(nproc)}

"$root/scripts/setup.sh" >&2
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}
# Qt's resource compiler stores each file's time unless told this one.
export QT_RCC_SOURCE_DATE_OVERRIDE=$SOURCE_DATE_EPOCH
# What was generated with another date (resources, the icon font) would not
# be made again: a build of another date starts afresh.
if [ "$(cat "$build/source-date-epoch" 2>/dev/null)" != "$SOURCE_DATE_EPOCH" ]; then
  rm -rf "$build"
  mkdir -p "$build"
  echo "$SOURCE_DATE_EPOCH" >"$build/source-date-epoch"
fi
# The distribution's hardening flags, all of them; run in the source folder,
# whose path its file-path fix then maps to ".".
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { (cd "$root" && dpkg-buildflags --get "$1"); }
map="-ffile-prefix-map=$root=."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BENCHMARKS=OFF \
  -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS) $map" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS) $map" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" -j"$jobs" --target Corvane Lumette Pellix pellix-token lumette_theme_icons >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)

rm -rf "$work"
mkdir -p "$stage"
DESTDIR="$stage" cmake --install "$build" --component runtime >/dev/null
strip --remove-section=.comment --remove-section=.note "$stage"/usr/lib/corvane/{Corvane,Lumette,pellix-token}
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage"/usr/lib/corvane/libPellix.so.*.*

doc="$stage/usr/share/doc/corvane"
install -d "$doc" "$stage/usr/share/man/man1" "$stage/usr/share/man/man5" "$stage/usr/share/lintian/overrides" \
  "$stage/DEBIAN"
install -m 644 "$root/packaging/debian/copyright" "$doc/copyright"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -R -u -d "@$SOURCE_DATE_EPOCH")/" \
  "$root/packaging/debian/changelog.in" >"$work/debian/changelog"
gzip -9n <"$work/debian/changelog" >"$doc/changelog.gz"
for page in "$root"/packaging/man/*.[15]; do
  gzip -9n <"$page" >"$stage/usr/share/man/man${page##*.}/$(basename "$page").gz"
done
install -m 644 "$root/packaging/debian/lintian-overrides" "$stage/usr/share/lintian/overrides/corvane"
install -m 644 "$root/packaging/debian/conffiles" "$stage/DEBIAN/conffiles"
install -m 755 "$root/packaging/debian/postinst" "$root/packaging/debian/prerm" "$root/packaging/debian/postrm" \
  "$stage/DEBIAN/"
chmod 644 "$doc"/*.json "$stage"/usr/share/man/man[15]/*.gz "$doc/changelog.gz"

# The package of each file that a program opens at run time.
owner() { dpkg-query -S "$1" | sed 's/:.*//' | head -1; }
qml=$(qmake -query QT_INSTALL_QML 2>/dev/null || /usr/lib/qt5/bin/qmake -query QT_INSTALL_QML)
runtime=("$(owner "$(readlink -f "$(gcc -print-file-name=libcurl.so.4)")")")
while read -r module; do
  runtime+=("$(owner "$module/qmldir")")
done < <(/usr/lib/qt5/bin/qmlimportscanner -rootPath "$root/assistant/qml" -importPath "$qml" |
  python3 -c 'import json, sys
for m in json.load(sys.stdin):
    if m.get("type") == "module" and m.get("path"): print(m["path"])' | sort -u)
runtime_depends=$(printf '%s\n' "${runtime[@]}" | sort -u | paste -sd, | sed 's/,/, /g')

cd "$work"
cp "$root/packaging/debian/control.in" debian/control
programs=("$stage"/usr/lib/corvane/{Corvane,Lumette,pellix-token} "$stage"/usr/lib/corvane/libPellix.so.*.*)
dpkg-shlibdeps -l"$stage/usr/lib/corvane" "${programs[@]}"
echo "runtime:Depends=$runtime_depends" >>debian/substvars
dpkg-gencontrol -pcorvane -P"$stage"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$stage/DEBIAN/md5sums"

deb="$build/corvane_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
