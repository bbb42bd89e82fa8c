#!/usr/bin/env bash
# Prints, one a line, the Debian packages of the header-only libraries that
# the build in folder BUILD compiled into its programs.
# Usage: header-libraries.sh BUILD
#
# They are the packages owning the system headers that the compiler read
# (its dependency files, *.o.d), less those that also ship a shared library
# (their code is linked, not compiled in, and its package carries its
# notice) and the kernel's interface headers (linux-libc-dev). A header that
# no package owns fails it.
set -euo pipefail

build=$1

find "$build" -name '*.o.d' -print0 | xargs -0 cat | tr ' \\' '\n\n' | grep '^/usr/' |
  xargs realpath -m -s -- | sort -u | xargs dpkg-query -S |
  sed -n 's/^\([^/]*\): \/.*/\1/p' | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u |
  while read -r package; do
    [ "$package" = linux-libc-dev ] && continue
    # The whole list is read first: grep -q would stop at its first match
    # and, under pipefail, dpkg-query's broken pipe would count as no match.
    files=$(dpkg-query -L "$package")
    grep -Eq '/lib[^/]*\.so(\.[0-9]+)*$' <<<"$files" && continue
    echo "$package"
  done
