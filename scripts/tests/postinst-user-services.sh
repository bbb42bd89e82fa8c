#!/usr/bin/env bash
# Runs the package's postinst, on a first installation and on an upgrade,
# against a fake systemctl (fake-systemd/) whose running user managers are
# those of the table, and expects what the table says each manager got and
# what the upgrade's output says. The system is made to look booted with
# systemd in a mount namespace of its own, so the test needs root; without
# it, it is skipped (status 77).
# Usage: scripts/tests/postinst-user-services.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
postinst=$here/../../packaging/debian/postinst
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "needs root and mount namespaces" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One running user manager a line: uid | name | its service's LoadState |
# ActiveState | why its manager refuses a restart ("" when it does not) |
# what it gets on an upgrade | what it gets on a first installation.
users='1001|alice|loaded|active|Job for corvane.service failed because the control process exited with error code.\nSee "systemctl --user status corvane.service" for details.|reloaded|reloaded
1002|bob|loaded|active||reloaded restarted|reloaded
1003|carol|loaded|inactive||reloaded|reloaded
1004|dave|masked|active||reloaded|reloaded
1005|erin|masked|inactive||reloaded|reloaded
1006|frank|loaded|failed||reloaded|reloaded'

# Runs postinst with `configure` and the version given, in a namespace where
# /run/systemd/system exists; its standard error goes to $work/stderr.
run_postinst() {
  unshare --mount sh -c 'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec "$@"' sh \
    env -u DPKG_ROOT PATH="$here/fake-systemd:$PATH" FAKE_SYSTEMD="$work" \
    "$postinst" configure "$@" 2>"$work/stderr"
}

# The effects that column `column` of the table expects, "UID what" a line,
# and the system manager's ones given after it.
expected_effects() {
  local column=$1 uid what
  shift
  while IFS='|' read -r -a user; do
    uid=${user[0]}
    for what in ${user[$column]}; do echo "$uid $what"; done
  done <<<"$users"
  [ $# -eq 0 ] || printf '%s\n' "$@"
}

# A fresh set of running managers as the table says.
set_up_managers() {
  rm -rf "$work/users" "$work/effects"
  mkdir "$work/users"
  touch "$work/effects"
  while IFS='|' read -r uid name load active refusal _; do
    printf 'name=%s\nload=%s\nactive=%s\nrefusal=%s\n' "$name" "$load" "$active" "$refusal" >"$work/users/$uid"
  done <<<"$users"
}

failures=0
# case | old version ("" on a first installation) | table column |
# the system manager's effects | the upgrade's output: its line count and
# what each line says
while IFS='|' read -r case old column global lines says; do
  set_up_managers
  status=0
  run_postinst ${old:+"$old"} || status=$?
  expected=$(expected_effects "$column" ${global:+"$global"} | sort)
  got=$(sort "$work/effects")
  output=$(cat "$work/stderr")
  if [ "$status" -ne 0 ] || [ "$got" != "$expected" ] || [ "$(grep -c . "$work/stderr")" -ne "$lines" ] ||
    [[ $output != *"$says"* ]]; then
    printf '%s: status %s\nthe managers got:\n%s\nexpected:\n%s\noutput:\n%s\nexpected %s line(s) saying "%s"\n' \
      "$case" "$status" "$got" "$expected" "$output" "$lines" "$says" >&2
    failures=$((failures + 1))
  fi
done <<'TABLE'
upgrade|0.9.0|5||1|user alice (uid 1001): Job for corvane.service failed because the control process exited with error code. See "systemctl --user status corvane.service" for details.
first installation||6|global preset|0|
TABLE

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) of postinst went otherwise" >&2
  exit 1
fi
echo "postinst reloads every running user manager and restarts each running service on its own"
